// The coefficient-file check: one small file per fault and warning, with
// the finding it must give.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "support/coefficient_files.h"
#include "vesk/check.h"

using namespace vesk;

namespace {

struct CheckCase {
  const char* name;
  std::string file;
  std::string_view rule;     // of the finding looked for; empty: a clean file
  std::uint32_t line;        // its line
  std::string message_has;   // in its message
  std::string hint_has;      // in its hint
  std::size_t findings = 1;  // in all
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

std::string table_text(const std::function<void(CoefficientTable&)>& change) {
  CoefficientTable table = example_table();
  change(table);
  return coefficient_file_text(table);
}

std::size_t line_start(const std::string& text, std::size_t nth) {
  std::size_t start = 0;
  for (std::size_t i = 1; i < nth; ++i) start = text.find("\r\n", start) + 2;
  return start;
}

// The text up to the blank after the `count`th number of the `nth` line.
std::string cut_after_numbers(const std::string& text, std::size_t nth, std::size_t count) {
  std::size_t at = line_start(text, nth);
  for (std::size_t i = 0; i < count; ++i) at = text.find(' ', at + 1);
  return text.substr(0, at);
}

// The text with the `nth` line (from 1) changed.
std::string with_line(std::string text, std::size_t nth, const std::function<void(std::string&)>& change) {
  std::size_t start = 0;
  for (std::size_t i = 1; i < nth; ++i) start = text.find("\r\n", start) + 2;
  std::size_t end = text.find("\r\n", start);
  std::string line = text.substr(start, end - start);
  change(line);
  return text.replace(start, end - start, line);
}

std::vector<CheckCase> cases() {
  const std::string good = coefficient_file_text(example_table());
  std::string lf_only;
  for (char c : good) {
    if (c != '\r') lf_only += c;
  }
  auto replace_first = [](std::string& line, const std::string& from, const std::string& to) {
    line.replace(line.find(from), from.size(), to);
  };
  return {
      {"Clean", good, "", 0, "", "", 0},
      {"LineFeedsOnly", lf_only, "reader_fault", 3, "The file ended before all its data was read", "lines must end in CR LF"},
      {"EndsEarly", cut_after_numbers(good, 10, 6), "reader_fault", 11,
       "The file ended", "the file ended in row 5 before column 7 (c5)"},
      {"FewerThanFiveLines", "one\r\ntwo\r\nthree\r\n", "reader_fault", 5, "The file ended", "the file has 3 lines"},
      {"BadSeparator", with_line(good, 8, [&](std::string& l) { replace_first(l, " 0.5 ", " 0.5x "); }), "reader_fault", 8,
       "followed by a character", "found 'x'"},
      {"NotANumber", with_line(good, 9, [&](std::string& l) { replace_first(l, " 0.5 ", " abc "); }), "reader_fault", 9,
       "not a well-formed number", "found 'a'"},
      {"ZeroRepeat", with_line(good, 6, [&](std::string& l) { replace_first(l, " 0.5 ", " 0*0.5 "); }), "reader_fault", 6,
       "repeat", "r of 1 or more"},
      {"RowsSortedByPeriod", table_text([](CoefficientTable& t) { std::swap(t.rows[0], t.rows[21]); }), "rock_row_not_pga", 27,
       "row 22 has period 0.01, not 0", "the row with period 0 is row 1"},
      {"PeriodTwice", table_text([](CoefficientTable& t) { t.rows[1].T = 0.01f; }), "duplicate_period", 7,
       "period 0.01 is in row 1 and again in row 2", "only the first row"},
      {"GridPeriodMissing", table_text([](CoefficientTable& t) { t.rows[example_row_index(3.0f)].T = 3.5f; }),
       "missing_grid_period", 0, "no row has period 3,", "'*'"},
      {"ExtraNumberOnALine", with_line(good, 12, [](std::string& l) { l += " 7"; }), "number_count", 12,
       "this line of row 7 holds 25 numbers where the rows around it hold 24", "exactly 24 numbers a row"},
      {"DecimalComma", with_line(good, 10, [&](std::string& l) { replace_first(l, " 5 ", " 5,0 "); }), "decimal_comma", 10,
       "\"5,0\" looks like a number with a decimal comma", "two numbers", 2},
      {"SiteSigmaAboveItsSigma", table_text([](CoefficientTable& t) { t.rows[4].SigLnAF = 0.625f; }),
       "site_sigma_exceeds_sigma", 10, "row 5 (period 0.15): SigLnAF 0.625 exceeds its own SigLnY", "error 22"},
      {"SiteSigmaAboveRockSigma", table_text([](CoefficientTable& t) { t.rows[23].SigLnAF = 0.509f; }),
       "site_sigma_exceeds_sigma", 29, "row 24 (period -2): SigLnAF 0.509 exceeds row 22's SigLnY", "error 22"},
      {"NegativeDeviation", table_text([](CoefficientTable& t) { t.rows[3].TauLnY = -0.25f; }),
       "negative_standard_deviation", 9, "row 4 (period 0.1): TauLnY is -0.25, a negative standard deviation", ""},
  };
}

class Check : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Check, GivesItsFinding) {
  const CheckCase& c = GetParam();
  CoefficientCheck check = check_coefficients(c.file);
  std::string all;
  for (const CheckFinding& f : check.findings) all += std::string(f.rule) + " line " + std::to_string(f.line) + ": " + f.message + " / " + f.hint + "\n";
  EXPECT_EQ(check.findings.size(), c.findings) << all;
  if (c.rule.empty()) {
    EXPECT_TRUE(check.table.has_value());
    ASSERT_EQ(check.rows.size(), 24u);
    EXPECT_EQ(check.rows[21].kind, RowKind::pga);
    EXPECT_EQ(check.rows[21].line, 27u);
    return;
  }
  auto found = std::find_if(check.findings.begin(), check.findings.end(), [&](const CheckFinding& f) { return f.rule == c.rule; });
  ASSERT_NE(found, check.findings.end()) << all;
  EXPECT_EQ(found->severity, c.rule == "reader_fault" ? CheckSeverity::fault : CheckSeverity::warning);
  EXPECT_EQ(found->line, c.line) << all;
  EXPECT_NE(found->message.find(c.message_has), std::string::npos) << all;
  EXPECT_NE(found->hint.find(c.hint_has), std::string::npos) << all;
  EXPECT_EQ(check.table.has_value(), c.rule != "reader_fault");
}

INSTANTIATE_TEST_SUITE_P(Core, Check, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

}  // namespace
