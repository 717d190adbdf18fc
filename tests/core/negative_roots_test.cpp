// Error 22 over the model's range of scenarios: the rock motion's range from
// made-up rock rows whose range is known, the root found for small changes
// of a row, and agreement with the model itself on scenarios drawn at random
// from the range, for tables whose Rho goes past 1.
#include "core/internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "support/coefficient_files.h"

using namespace vesk;

namespace {

using Root = NegativeRoot::Root;

CoefficientTable shipped_table() {
  auto table = read_coefficient_file(std::string(VESK_DATA_DIR) + "/VESK_COEFS.TXT");
  EXPECT_TRUE(table);
  return *table;
}

// A rock row whose ln A1100 is c0 + c1 M + c9 fhng + c8 Fnm: no distance,
// site or basin term (c6 keeps ln R finite at Rrup 0).
CoefficientRow linear_rock_row() {
  CoefficientRow r;
  r.c0 = -4;
  r.c1 = 0.5f;
  r.c6 = 1;
  r.k1 = 1100;
  return r;
}

TEST(NegativeRoots, RockMotionRangeIsThatOfTheCorners) {
  // The whole hanging-wall factor at Ztor 0: (20 - 0) * 0.05f.
  const double wall = 20 * static_cast<double>(0.05f);
  struct Case {
    const char* what;
    void (*change)(CoefficientRow&);
    double ln_low[3], ln_high[3];  // strike-slip, reverse, normal
  };
  const Case cases[] = {
      {"the magnitude term alone: Mw 3 to 8.5", [](CoefficientRow&) {}, {-2.5, -2.5, -2.5}, {0.25, 0.25, 0.25}},
      {"a hanging wall adds up to c9 at Mw 8.5",
       [](CoefficientRow& r) { r.c9 = 1; },
       {-2.5, -2.5, -2.5},
       {0.25 + wall, 0.25 + wall, 0.25 + wall}},
      {"a negative c9 takes most from Mw 6.5",
       [](CoefficientRow& r) { r.c9 = -4; },
       {-0.75 - 4 * wall, -0.75 - 4 * wall, -0.75 - 4 * wall},
       {0.25, 0.25, 0.25}},
      {"normal faulting adds c8 throughout",
       [](CoefficientRow& r) { r.c8 = -1; },
       {-2.5, -2.5, -3.5},
       {0.25, 0.25, -0.75}},
      {"reverse faulting adds c7 from Ztor 1 down",
       [](CoefficientRow& r) { r.c7 = 2; },
       {-2.5, -2.5, -2.5},
       {0.25, 2.25, 0.25}},
  };
  for (const Case& c : cases) {
    CoefficientRow rock = linear_rock_row();
    c.change(rock);
    const RockMotionRange range = rock_motion_range(rock);
    for (std::size_t style = 0; style < 3; ++style) {
      const A1100Range& A = range.styles[style];
      EXPECT_DOUBLE_EQ(A.low, std::exp(c.ln_low[style])) << c.what << ", style " << style;
      EXPECT_DOUBLE_EQ(A.high, std::exp(c.ln_high[style])) << c.what << ", style " << style;
      // The scenarios named give the ends.
      EXPECT_EQ(rock_motion(rock, A.at_low).A1100, A.low) << c.what;
      EXPECT_EQ(rock_motion(rock, A.at_high).A1100, A.high) << c.what;
    }
  }
}

bool refused_at(const CoefficientRow& row, const CoefficientRow& rock, const Scenario& s, Root root) {
  ModelOutcome outcome = evaluate_model(row, rock, s);
  return outcome.negative_square_root && outcome.negative_root.root == root;
}

TEST(NegativeRoots, EachRootFoundWhereTheModelMeetsIt) {
  const CoefficientTable shipped = shipped_table();
  const std::size_t row_08 = 8;  // 0.2 s: k1 1150, k2 -2.35, c 1.8, n 1.2
  struct Case {
    const char* what;
    void (*change)(CoefficientRow& row, CoefficientRow& rock);
    std::optional<Root> root;
  };
  const Case cases[] = {
      {"the shipped row", [](CoefficientRow&, CoefficientRow&) {}, std::nullopt},
      {"Rho 1: no more than rounding, which SigLnAF 0.3 outweighs",
       [](CoefficientRow& r, CoefficientRow&) { r.Rho = 1; }, std::nullopt},
      {"SigLnAF above its SigLnY", [](CoefficientRow& r, CoefficientRow&) { r.SigLnAF = 0.6f; }, Root::SigLnYB},
      {"SigLnAF above row 22's SigLnY only", [](CoefficientRow& r, CoefficientRow&) { r.SigLnAF = 0.52f; },
       Root::SigLnPgaB},
      {"SigLnY^2 - SigLnAF^2 rounds to -0: the root of -0 is -0",
       [](CoefficientRow& r, CoefficientRow&) {
         r.SigLnY = 1e-25f;
         r.SigLnAF = 2e-25f;
       },
       std::nullopt},
      {"SigLnY^2 - SigLnAF^2 rounds to minus infinity: a NaN, not a fault",
       [](CoefficientRow& r, CoefficientRow&) { r.SigLnAF = 1e20f; }, std::nullopt},
      {"Rho 1.2 with alpha down to -1.28", [](CoefficientRow& r, CoefficientRow&) { r.Rho = 1.2f; }, Root::Sigma},
      {"Rho -1.2 would need a positive alpha, which k2 < 0 never gives",
       [](CoefficientRow& r, CoefficientRow&) { r.Rho = -1.2f; }, std::nullopt},
      {"Rho 1.2 with k1 150: no Vs30 of the range lies below it, so alpha is 0",
       [](CoefficientRow& r, CoefficientRow&) {
         r.Rho = 1.2f;
         r.k1 = 150;
       },
       std::nullopt},
      {"Rho 1.2 with k1 151: below it only Vs30 150, whose alpha is near 0",
       [](CoefficientRow& r, CoefficientRow&) {
         r.Rho = 1.2f;
         r.k1 = 151;
       },
       std::nullopt},
      {"Rho 1.15: too small to outweigh SigLnAF 0.3 at any alpha",
       [](CoefficientRow& r, CoefficientRow&) { r.Rho = 1.15f; }, std::nullopt},
      {"Rho 1.195: the alpha it refuses (-1.455 to -1.300) lie beyond the -1.281 the site terms reach",
       [](CoefficientRow& r, CoefficientRow&) { r.Rho = 1.195f; }, std::nullopt},
      {"Rho 1.2 with an infinite k2 (1e39 in a file): alpha is infinite where it is not 0, and the argument NaN",
       [](CoefficientRow& r, CoefficientRow&) {
         r.Rho = 1.2f;
         r.k2 = -std::numeric_limits<float>::infinity();
       },
       std::nullopt},
      {"Rho 3 with an A1100 pinned by c0 -20: alpha stays near 0",
       [](CoefficientRow& r, CoefficientRow& rock) {
         r.Rho = 3;
         rock.c0 = -20;
       },
       std::nullopt},
      // SiteC -0.5: alpha has poles at A1100 = 0.5 (Vs30/k1)^n and 0.5,
      // negative between them, positive outside.
      {"Rho 1.2 and SiteC -0.5: alpha between the poles stays below -4.3, past the refused -1.531 to -1.235",
       [](CoefficientRow& r, CoefficientRow&) {
         r.Rho = 1.2f;
         r.SiteC = -0.5f;
       },
       std::nullopt},
      {"Rho 10 and SiteC -0.5: the refused alpha, -22.9 to -0.07, lie between the poles",
       [](CoefficientRow& r, CoefficientRow&) {
         r.Rho = 10;
         r.SiteC = -0.5f;
       },
       Root::Sigma},
      // SigLnYB 1e10 and Rho 1e30: the least argument, -1e40, lies beyond the
      // 32-bit range and is not refused, but from alpha 0 (argument 1e20) the
      // argument passes every finite negative on the way.
      {"an argument from 1e20 down to beyond the 32-bit range",
       [](CoefficientRow& r, CoefficientRow&) {
         r.SigLnY = 1e10f;
         r.Rho = 1e30f;
       },
       Root::Sigma},
      // SigLnYB 1e19 and Rho 1e25: at both ends of the alpha reached (about
      // -1.28 and -1e-12) the argument is not refused (-1e44, beyond the
      // 32-bit range, and 1e38), but between them it passes through zero.
      {"an argument refused only between the ends of alpha",
       [](CoefficientRow& r, CoefficientRow&) {
         r.SigLnY = 1e19f;
         r.Rho = 1e25f;
       },
       Root::Sigma},
  };
  for (const Case& c : cases) {
    CoefficientRow row = shipped.row(row_08);
    CoefficientRow rock = shipped.row(kRockRow);
    c.change(row, rock);
    const std::optional<RootInRange> found = find_negative_root(row, rock, rock_motion_range(rock));
    ASSERT_EQ(found.has_value(), c.root.has_value()) << c.what;
    if (!found) continue;
    EXPECT_EQ(found->root, *c.root) << c.what;
    if (found->root != Root::Sigma) {
      EXPECT_LT(found->argument, 0) << c.what;
      EXPECT_TRUE(refused_at(row, rock, Scenario{7, 5, 5, 0, 0, 0, 90, 150, 2, row.T}, found->root)) << c.what;
      continue;
    }
    ASSERT_TRUE(found->witness) << c.what;
    EXPECT_TRUE(refused_at(row, rock, *found->witness, Root::Sigma)) << c.what;
  }
}

// The shipped file with row 8's Rho at 1.2 instead of 0.86.
TEST(NegativeRoots, RhoOfOnePointTwoInRowEight) {
  const CoefficientTable shipped = shipped_table();
  CoefficientRow row = shipped.row(8);
  const CoefficientRow& rock = shipped.row(kRockRow);
  row.Rho = 1.2f;
  const std::optional<RootInRange> found = find_negative_root(row, rock, rock_motion_range(rock));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->root, Root::Sigma);
  // Mw 7, Rrup 5, Rjb 5, Vs30 150: alpha -1.239.
  const Scenario s{7, 5, 5, 0, 0, 0, 90, 150, 2, row.T};
  EXPECT_TRUE(refused_at(row, rock, s, Root::Sigma));
  EXPECT_NEAR(found->refused_low, -1.531, 1e-3);
  EXPECT_NEAR(found->refused_high, -1.235, 1e-3);
  EXPECT_NEAR(found->reached_low, -1.281, 1e-3);
  EXPECT_EQ(found->reached_high, 0.0);
  EXPECT_EQ(found->Vs30_low, 150.0f);
  EXPECT_EQ(found->Vs30_high, 164.0f);
  ASSERT_TRUE(found->witness);
  EXPECT_TRUE(refused_at(row, rock, *found->witness, Root::Sigma));
  // One metre a second above the top of the band, nothing is refused.
  Scenario above = s;
  above.Vs30 = found->Vs30_high + 1;
  for (float Mw = 3; Mw <= 8.5f; Mw += 0.05f) {
    for (float Rrup = 0; Rrup <= 300; Rrup += Rrup < 10 ? 0.25f : 5.0f) {
      above.Mw = Mw;
      above.Rrup = above.Rjb = Rrup;
      EXPECT_FALSE(refused_at(row, rock, above, Root::Sigma)) << "Mw " << Mw << ", Rrup " << Rrup;
    }
  }
}

TEST(NegativeRoots, AWitnessOffTheRoundInputs) {
  // Rock motion strong enough for the refused alpha only for reverse
  // faulting with Ztor from 1 km: none of vesk's default inputs give it.
  const CoefficientTable shipped = shipped_table();
  CoefficientRow row = shipped.row(8);
  CoefficientRow rock = shipped.row(kRockRow);
  row.Rho = 1.2f;
  rock.c0 -= 5;
  rock.c7 = 5;
  const std::optional<RootInRange> found = find_negative_root(row, rock, rock_motion_range(rock));
  ASSERT_TRUE(found);
  ASSERT_TRUE(found->witness);
  EXPECT_EQ(found->witness->Frv, 1.0f);
  EXPECT_TRUE(refused_at(row, rock, *found->witness, Root::Sigma));
  EXPECT_FALSE(check_scenario(*found->witness));
}

// Random scenarios of the model's range, Vs30 drawn mostly near its low
// end, where alpha is largest.
Scenario random_scenario(std::mt19937_64& engine, float T) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const ModelRange& range = kModelRange;
  auto within = [&](ValidityRange r, float u) { return r.low + (r.high - r.low) * u; };
  Scenario s;
  s.Mw = within(range.Mw, unit(engine));
  s.Rrup = within(range.distance, std::pow(unit(engine), 3.0f));
  s.Rjb = s.Rrup * (unit(engine) < 0.3f ? 0.0f : unit(engine));
  const int style = static_cast<int>(engine() % 3);
  s.Frv = style == 1 ? 1.0f : 0.0f;
  s.Fnm = style == 2 ? 1.0f : 0.0f;
  s.Ztor = within(range.Ztor, unit(engine));
  s.Dip = within(range.Dip, unit(engine));
  s.Vs30 = within(range.Vs30, std::pow(unit(engine), 4.0f));
  s.Z25 = within(range.Z25, unit(engine));
  s.T = T;
  return s;
}

// Where the model refuses a scenario of the range, the search has found the
// root, the alpha and the Vs30; where it finds Sigma's root, its witness is
// refused.
TEST(NegativeRoots, AgreesWithTheModelOnRandomScenariosOfTheRange) {
  const CoefficientTable shipped = shipped_table();
  std::mt19937_64 engine(23);
  std::uniform_real_distribution<float> rho(0.95f, 1.5f);
  std::size_t refused_scenarios = 0, rows_found = 0;
  for (int table = 0; table < 40; ++table) {
    const CoefficientRow& rock = shipped.row(kRockRow);
    const RockMotionRange range = rock_motion_range(rock);
    for (int pick = 0; pick < 4; ++pick) {
      CoefficientRow row = shipped.row(1 + engine() % kRowCount);
      row.Rho = rho(engine);
      const std::optional<RootInRange> found = find_negative_root(row, rock, range);
      if (found) {
        ++rows_found;
        ASSERT_EQ(found->root, Root::Sigma);
        if (found->witness) {
          EXPECT_TRUE(refused_at(row, rock, *found->witness, Root::Sigma));
        }
      }
      for (int i = 0; i < 2000; ++i) {
        const Scenario s = random_scenario(engine, row.T);
        const ModelOutcome outcome = evaluate_model(row, rock, s);
        if (!outcome.negative_square_root) continue;
        ++refused_scenarios;
        ASSERT_TRUE(found) << "row T " << row.T << ", Rho " << row.Rho << ", Vs30 " << s.Vs30;
        const double alpha = outcome.negative_root.alpha;
        const double slack = 1e-9 * std::fabs(alpha);
        EXPECT_GE(alpha, found->refused_low - slack);
        EXPECT_LE(alpha, found->refused_high + slack);
        EXPECT_GE(alpha, found->reached_low - slack);
        EXPECT_LE(alpha, found->reached_high + slack);
        EXPECT_GE(s.Vs30, found->Vs30_low);
        EXPECT_LT(s.Vs30, found->Vs30_high + 1);
      }
    }
  }
  // The draw meets refusals and rows without them alike.
  EXPECT_GT(refused_scenarios, 100u);
  EXPECT_GT(rows_found, 10u);
  EXPECT_LT(rows_found, 150u);
}

}  // namespace
