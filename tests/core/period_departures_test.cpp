// The check across periods on the shipped table and on copies of it with
// one typing error each: a digit of c6 (the copy in docs/) and the sign of
// c3, both in the row of 1 s; and the coefficient check's findings of them
// and of a number beyond the 32-bit range.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/internal.h"
#include "support/program_run.h"
#include "vesk/check.h"
#include "vesk/coefficients.h"

namespace {

vesk::CoefficientTable table_of(const std::string& text) {
  auto table = vesk::read_coefficients(text);
  EXPECT_TRUE(table);
  return *table;
}

std::string with_replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(PeriodDepartures, TheShippedTableIsSmooth) {
  EXPECT_TRUE(vesk::departures_across_periods(table_of(shipped_file("VESK_COEFS.TXT"))).empty());
}

TEST(PeriodDepartures, OneTypingErrorIsFoundInItsRowAlone) {
  const std::string shipped = shipped_file("VESK_COEFS.TXT");
  struct Case {
    const char* name;
    std::string text;
    double at_least;
  };
  const Case cases[] = {
      {"c6 8.200 typed 6.200", read_file(std::string(VESK_DATA_DIR) + "/../docs/VESK_COEFS_TYPO.TXT"), 0.12},
      {"c3 -0.5300 typed 0.5300",
       with_replaced(shipped, " 1.000  -8.3230 1.4300 -0.4000 -0.5300", " 1.000  -8.3230 1.4300 -0.4000  0.5300"), 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = vesk::departures_across_periods(table_of(c.text));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].row, 14u);
    EXPECT_EQ(found[0].T, 1.0f);
    EXPECT_EQ(found[0].before, 13u);
    EXPECT_EQ(found[0].after, 15u);
    EXPECT_GE(std::fabs(found[0].departure), c.at_least);
  }
}

TEST(PeriodDepartures, TheCheckWarnsOfTheRowAndFaultsANumberThatReadsAsInfinity) {
  const std::string shipped = shipped_file("VESK_COEFS.TXT");
  EXPECT_TRUE(vesk::check_coefficients(shipped).findings.empty());

  const vesk::CoefficientCheck typo = vesk::check_coefficients(
      with_replaced(shipped, " 1.000  -8.3230 1.4300 -0.4000 -0.5300", " 1.000  -8.3230 1.4300 -0.4000  0.5300"));
  ASSERT_EQ(typo.findings.size(), 1u);
  const vesk::CheckFinding& warning = typo.findings[0];
  EXPECT_EQ(warning.severity, vesk::CheckSeverity::warning);
  EXPECT_EQ(warning.rule, "period_departure");
  EXPECT_EQ(warning.line, 19u);
  EXPECT_EQ(warning.row, 14u);
  EXPECT_EQ(
      warning.message,
      "row 14 (period 1): ln Y departs by +0.54 from the line in log period through rows 13 and 15 at Mw 7, Rrup 50 "
      "km, Vs30 300 m/s (more than 0.1)");

  // Row 2's c2 (line 7): "-0.3414" becomes "-1E39", which reads as minus infinity.
  const vesk::CoefficientCheck overflow =
      vesk::check_coefficients(with_replaced(shipped, " 0.7456 -0.3414", " 0.7456 -1E39  "));
  ASSERT_FALSE(overflow.findings.empty());
  const vesk::CheckFinding& fault = overflow.findings[0];
  EXPECT_EQ(fault.severity, vesk::CheckSeverity::fault);
  EXPECT_EQ(fault.rule, "coefficient_overflow");
  EXPECT_EQ(fault.line, 7u);
  EXPECT_EQ(fault.position, 24u);
  EXPECT_EQ(fault.message, "row 2, c2: the number reads as minus infinity");
}

}  // namespace
