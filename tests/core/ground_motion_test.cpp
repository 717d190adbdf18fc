#include "core/ground_motion.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/printed.h"

using namespace vesk;

namespace {

// Made-up coefficients that exercise every term of the model.
CoefficientRow example_row() {
  CoefficientRow r;
  r.T = 0.2f;
  r.c0 = -1;
  r.c1 = 0.5f;
  r.c2 = -0.5f;
  r.c3 = -0.25f;
  r.c4 = -2;
  r.c5 = 0.25f;
  r.c6 = 5;
  r.c7 = 0.25f;
  r.c8 = -0.25f;
  r.c9 = 0.5f;
  r.c10 = 1;
  r.c11 = 0.25f;
  r.c12 = 0.5f;
  r.k1 = 900;
  r.k2 = -2;
  r.k3 = 1;
  r.SiteC = 2;
  r.SiteN = 1;
  r.SigLnY = 0.5f;
  r.TauLnY = 0.25f;
  r.SigLnAF = 0.25f;
  r.SigC = 0.125f;
  r.Rho = 0.75f;
  return r;
}

CoefficientRow example_rock_row() {
  CoefficientRow r = example_row();
  r.T = 0;
  r.c0 = -2;
  r.k1 = 800;
  r.SigLnY = 0.45f;
  return r;
}

Scenario example_scenario() {
  return {7.0f, 10.0f, 8.0f, 1.0f, 0.0f, 0.5f, 45.0f, 400.0f, 2.0f, 0.2f};
}

TEST(GroundMotion, WorkedExampleTerms) {
  CoefficientRow row = example_row();
  CoefficientRow rock = example_rock_row();
  Scenario s = example_scenario();

  EXPECT_TRUE(rounds_to(magnitude_term(rock, s), "0.625"));
  EXPECT_TRUE(rounds_to(magnitude_term(row, s), "1.625"));
  EXPECT_TRUE(rounds_to(distance_term(row, s), "-0.6035392"));
  EXPECT_TRUE(rounds_to(faulting_term(row, s), "0.125"));
  EXPECT_TRUE(rounds_to(hanging_wall_term(row, s), "0.0975"));
  EXPECT_EQ(basin_term(row, s), 0.0);
  EXPECT_TRUE(rounds_to(rock_site_term(rock), "-0.3184537"));

  RockMotion motion = rock_motion(rock, s);
  EXPECT_TRUE(rounds_to(motion.lnA1100, "-0.07449295"));
  EXPECT_TRUE(rounds_to(motion.A1100, "0.928214"));
  EXPECT_TRUE(rounds_to(site_term(rock, s, motion.A1100), "0.1424498"));
  EXPECT_TRUE(rounds_to(motion.PGAsite, "1.471689"));
  EXPECT_TRUE(rounds_to(site_term(row, s, motion.A1100), "0.1433683"));
  EXPECT_TRUE(rounds_to(median_motion(row, s, motion), "4.004141"));
}

TEST(GroundMotion, ShortPeriodFloorRaisesTheMedianToSitePga) {
  CoefficientRow row = example_row();
  row.c0 = -3;
  CoefficientRow rock = example_rock_row();
  Scenario s = example_scenario();
  RockMotion motion = rock_motion(rock, s);

  EXPECT_TRUE(rounds_to(median_motion(row, s, motion), "1.471689"));
  EXPECT_EQ(median_motion(row, s, motion), static_cast<float>(motion.PGAsite));

  struct Case {
    float T;
    bool floored;
  };
  for (Case c : {Case{0.25f, true}, Case{0.0f, true}, Case{-0.0f, true}, Case{0.26f, false},
                 Case{0.3f, false}, Case{-1.0f, false}}) {
    s.T = c.T;
    float Y = median_motion(row, s, motion);
    if (c.floored) {
      EXPECT_EQ(Y, static_cast<float>(motion.PGAsite)) << "T=" << c.T;
    } else {
      EXPECT_TRUE(rounds_to(Y, "0.5419016")) << "T=" << c.T;
    }
  }
}

TEST(GroundMotion, WorkedExampleStandardDeviations) {
  CoefficientRow row = example_row();
  CoefficientRow rock = example_rock_row();
  Scenario s = example_scenario();

  EXPECT_TRUE(rounds_to(nonlinear_site_factor(row, s, rock_motion(rock, s).A1100), "-0.387662"));
  ModelOutcome outcome = evaluate_model(row, rock, s);
  ASSERT_FALSE(outcome.negative_square_root);
  EXPECT_TRUE(rounds_to(outcome.result.Y, "4.004141"));
  EXPECT_TRUE(rounds_to(outcome.result.Sigma, "0.4205078"));
  EXPECT_EQ(outcome.result.Tau, 0.25f);
  EXPECT_TRUE(rounds_to(outcome.result.SigT, "0.4892104"));
  EXPECT_TRUE(rounds_to(outcome.result.SigArb, "0.5049275"));

  s.Vs30 = 1000.0f;  // not below k1: no nonlinear site factor
  EXPECT_EQ(nonlinear_site_factor(row, s, 0.9), 0.0);
  outcome = evaluate_model(row, rock, s);
  EXPECT_TRUE(rounds_to(outcome.result.Sigma, "0.5"));
  EXPECT_TRUE(rounds_to(outcome.result.SigT, "0.559017"));
  EXPECT_TRUE(rounds_to(outcome.result.SigArb, "0.572822"));
}

TEST(GroundMotion, MagnitudeBranchEdges) {
  CoefficientRow row = example_row();
  Scenario s = example_scenario();
  struct Case {
    float Mw;
    double fmag;
  };
  // c0 + c1 M, then - 0.5 (M - 5.5), then - 0.25 (M - 6.5).
  for (Case c : {Case{5.5f, 1.75}, Case{6.5f, 1.75}, Case{7.5f, 1.5}, Case{5.0f, 1.5}}) {
    s.Mw = c.Mw;
    EXPECT_DOUBLE_EQ(magnitude_term(row, s), c.fmag) << "Mw=" << c.Mw;
  }
}

TEST(GroundMotion, HangingWallFactorEdges) {
  CoefficientRow row = example_row();
  row.c9 = 1;
  struct Case {
    const char* what;
    Scenario s;
    double fhng;
  };
  // Rmax: sqrt(1.25) = 1.118034 (32 bits) exceeds Rrup = 0.6.
  double rmax = static_cast<double>(std::sqrt(1.25f));
  double z = (20.0 - 0.5) * static_cast<double>(0.05f);
  const Case cases[] = {
      {"Rjb of negative zero", {7, 10, -0.0f, 0, 0, 0.5f, 45, 760, 2, 0.2f}, z},
      {"Rmax from Rjb", {7, 0.6f, 0.5f, 0, 0, 0.5f, 45, 760, 2, 0.2f}, (rmax - 0.5) / rmax * z},
      {"Ztor of 1", {7, 10, 8, 0, 0, 1.0f, 45, 760, 2, 0.2f}, 0.2 * (19 * static_cast<double>(0.05f))},
      {"M of 6", {6, 10, 0, 0, 0, 0.5f, 45, 760, 2, 0.2f}, 0.0},
      {"M of 6.25", {6.25f, 10, 0, 0, 0, 0.5f, 45, 760, 2, 0.2f}, 0.5 * z},
      {"Ztor of 20", {7, 10, 0, 0, 0, 20, 45, 760, 2, 0.2f}, 0.0},
      {"Dip of 70", {7, 10, 0, 0, 0, 0.5f, 70, 760, 2, 0.2f}, z},
      {"Dip of 90", {7, 10, 0, 0, 0, 0.5f, 90, 760, 2, 0.2f}, 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(hanging_wall_term(row, c.s), c.fhng) << c.what;
  EXPECT_NEAR((rmax - 0.5) / rmax, 0.5527864, 5e-8);
}

TEST(GroundMotion, SiteAndBasinBranchEdges) {
  CoefficientRow row = example_row();  // k1 = 900
  Scenario s = example_scenario();
  s.Vs30 = 900.0f;
  EXPECT_EQ(site_term(row, s, 0.5), 0.0);
  s.Vs30 = 1100.0f;
  double rock = site_term(row, s, 0.5);
  EXPECT_DOUBLE_EQ(rock, (1.0 - 2.0) * std::log(1100.0 / 900.0));
  s.Vs30 = 1500.0f;
  EXPECT_EQ(site_term(row, s, 0.5), rock);
  EXPECT_EQ(rock_site_term(row), rock);

  for (float Z25 : {1.0f, 3.0f}) {
    s.Z25 = Z25;
    EXPECT_EQ(basin_term(row, s), 0.0) << "Z25=" << Z25;
  }
  s.Z25 = 0.5f;
  EXPECT_DOUBLE_EQ(basin_term(row, s), 0.25 * -0.5);
  s.Z25 = 5.0f;
  EXPECT_DOUBLE_EQ(basin_term(row, s), 0.5 * std::exp(-0.75) * (1 - std::exp(-0.5)));
}

TEST(GroundMotion, SelectedRockRowGivesYWithinRoundingOfSitePga) {
  CoefficientRow rock = example_rock_row();
  Scenario s = example_scenario();
  RockMotion motion = rock_motion(rock, s);
  float Y = median_motion(rock, s, motion);
  EXPECT_NEAR(Y, motion.PGAsite, 1e-6 * motion.PGAsite);
}

TEST(SquareRoot, IeeeCasesAndTheRefusedNegative) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float quiet = std::numeric_limits<float>::quiet_NaN();
  const float signalling = std::numeric_limits<float>::signaling_NaN();

  EXPECT_EQ(square_root(4.0f).value, 2.0f);
  EXPECT_EQ(square_root(0.0f).value, 0.0f);
  EXPECT_TRUE(std::signbit(square_root(-0.0f).value));
  EXPECT_EQ(square_root(inf).value, inf);
  EXPECT_TRUE(std::isnan(square_root(quiet).value));
  EXPECT_TRUE(std::isnan(square_root(-inf).value));
  EXPECT_TRUE(std::isnan(square_root(signalling).value));
  for (float x : {0.0f, -0.0f, inf, quiet, -inf, signalling, 2.0f}) {
    EXPECT_FALSE(square_root(x).negative_argument) << x;
  }
  for (float x : {-1.0f, -1e-45f, -std::numeric_limits<float>::max()}) {
    EXPECT_TRUE(square_root(x).negative_argument) << x;
  }
}

TEST(GroundMotion, TauIsTheRowsValueBitForBit) {
  CoefficientRow row = example_row();
  row.TauLnY = -0.0f;
  ModelOutcome outcome = evaluate_model(row, example_rock_row(), example_scenario());
  EXPECT_TRUE(std::signbit(outcome.result.Tau));
}

TEST(GroundMotion, SiteAmplificationSigmaAboveEitherSigmaIsRefused) {
  CoefficientRow row = example_row();
  CoefficientRow rock = example_rock_row();
  Scenario s = example_scenario();

  CoefficientRow wide_rock = rock;
  wide_rock.SigLnY = 0.6f;
  row.SigLnAF = 0.5f;  // equal to its own SigLnY: SigLnYB is zero, still fine
  ModelOutcome equal = evaluate_model(row, wide_rock, s);
  EXPECT_FALSE(equal.negative_square_root);
  double alpha = nonlinear_site_factor(row, s, rock_motion(wide_rock, s).A1100);
  double PgaB = std::sqrt(static_cast<float>(0.36 - 0.25));
  EXPECT_EQ(equal.result.Sigma, std::sqrt(static_cast<float>(0.25 + alpha * alpha * PgaB * PgaB)));

  row.SigLnAF = 0.55f;  // above its own SigLnY
  EXPECT_TRUE(evaluate_model(row, rock, s).negative_square_root);

  row.SigLnAF = 0.47f;  // below its own 0.5, above row 22's 0.45
  EXPECT_TRUE(evaluate_model(row, rock, s).negative_square_root);
}

}  // namespace
