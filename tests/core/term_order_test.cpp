// The order in which the model adds its terms, as results' bits show it:
// exchanging two neighbouring terms of ln Y, ln A1100 or Sigma's argument
// moves a sum by an ulp, which changes a 32-bit result only in rare
// scenarios. tools/term_order finds such scenarios in the model's range and
// writes them, with the results' bits, to tests/fixtures/term_order_witnesses.txt.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "vesk/coefficients.h"
#include "vesk/model.h"

using namespace vesk;

namespace {

CoefficientTable shipped_table() {
  auto table = read_coefficient_file(std::string(VESK_DATA_DIR) + "/VESK_COEFS.TXT");
  EXPECT_TRUE(table);
  return *table;
}

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// ln Y = fmag + fdis + fflt + fhng + fsite + fsed, in that order: with the
// site term added before the hanging-wall term, Y would be 0x3c9bc029.
TEST(TermOrder, TheSiteTermIsAddedAfterTheHangingWallTerm) {
  const CoefficientTable table = shipped_table();
  const Scenario s{7.2f, 181.21101f, 0.0f, 0.0f, 0.0f, 5.0f, 80.0f, 1080.2631f, 2.0f, 1.0f};
  auto r = evaluate(table, s);
  ASSERT_TRUE(r);
  EXPECT_EQ(bits(r->Y), 0x3c9bc02au);
}

float real(const std::string& text) {
  float value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
  return value;
}

TEST(TermOrder, EachExchangesWitnessesGiveTheirBits) {
  const CoefficientTable table = shipped_table();
  std::ifstream file(std::string(VESK_FIXTURE_DIR) + "/term_order_witnesses.txt");
  ASSERT_TRUE(file) << "tests/fixtures/term_order_witnesses.txt";
  std::map<std::string, int> witnesses;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string exchange, T, Mw, Rrup, Rjb, Frv, Fnm, Ztor, Dip, Vs30, Z25;
    fields >> exchange >> T >> Mw >> Rrup >> Rjb >> Frv >> Fnm >> Ztor >> Dip >> Vs30 >> Z25;
    const Scenario s{real(Mw),   real(Rrup), real(Rjb),  real(Frv), real(Fnm),
                     real(Ztor), real(Dip),  real(Vs30), real(Z25), real(T)};
    std::uint32_t expected[5];
    for (std::uint32_t& value : expected) fields >> std::hex >> value;
    ASSERT_TRUE(fields) << line;
    // Witnesses a search found before the rule that no site is nearer than
    // the rupture's top: the kernel's bits for them still show the order.
    if (std::optional<ScenarioProblem> problem = check_scenario(s)) {
      EXPECT_EQ(problem->rule, "Rrup must not be less than Ztor") << line;
    }
    auto r = evaluate(table, s);
    ASSERT_TRUE(r) << line;
    const float got[5] = {r->Y, r->Sigma, r->Tau, r->SigT, r->SigArb};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bits(got[i]), expected[i]) << line << " (result " << i << ")";
    ++witnesses[exchange];
  }
  // Every exchange but the first two terms', which commute exactly.
  for (const char* exchange :
       {"lnY-fdis-fflt", "lnY-fflt-fhng", "lnY-fhng-fsite", "lnY-fsite-fsed", "lnA1100-fdis-fflt", "lnA1100-fflt-fhng",
        "lnA1100-fhng-fsite", "lnA1100-fsite-fsed", "Sigma-af-alpha", "Sigma-alpha-cross"}) {
    EXPECT_GE(witnesses[exchange], 1) << exchange;
  }
}

}  // namespace
