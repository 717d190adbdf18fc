/*
 * Checks a ground-motion model first term by term, then through evaluate_model, which turns a
 * spectral row, a rock row and a scenario into a median Y and its standard deviations. Tests start
 * from fresh example fixtures and change a few fields, so they share no state. The rock row feeds
 * rock_motion, whose A1100 drives the site terms and whose PGAsite is the floor for short-period
 * medians. Worked decimals are compared by rounding, while branch edges, 32-bit roundings and NaNs
 * are compared by bit pattern. The later tests cover square roots of negative arguments, which the
 * model reports instead of returning results.
 */
#include "core/internal.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "support/printed.h"
#include "vesk/rounding.h"

using namespace vesk;

namespace {

// Made-up coefficients that exercise every term of the model.
CoefficientRow example_row() {
  // Apart from T, the values are exact in binary, so hand calculations from them start without a
  // rounding error. Many expected bits below depend on them, so changing one here invalidates
  // those constants.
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

// The row for rock and peak acceleration. It differs from example_row in c0, k1 and SigLnY as well
// as T, so a term that reads the wrong row gives a different number.
CoefficientRow example_rock_row() {
  CoefficientRow r = example_row();
  r.T = 0;
  r.c0 = -2;
  r.k1 = 800;
  r.SigLnY = 0.45f;
  return r;
}

// Comparing patterns tells -0.0 from 0.0 and lets a NaN equal itself, neither of which == does.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Initialised by position: Mw, Rrup, Rjb, Frv, Fnm, Ztor, Dip, Vs30, Z25, T. Reordering fields of
// the same type in Scenario would still compile and silently change this earthquake.
Scenario example_scenario() { return {7.0f, 10.0f, 8.0f, 1.0f, 0.0f, 0.5f, 45.0f, 400.0f, 2.0f, 0.2f}; }

TEST(GroundMotion, WorkedExampleTerms) {
  CoefficientRow row = example_row();
  CoefficientRow rock = example_rock_row();
  Scenario s = example_scenario();

  // -2 + 0.5 * 7 = 1.5, less 0.5 * 1.5 and 0.25 * 0.5, leaves 0.625. The other row's c0 is higher
  // by 1, hence 1.625.
  EXPECT_TRUE(rounds_to(magnitude_term(rock, s), "0.625"));
  EXPECT_TRUE(rounds_to(magnitude_term(row, s), "1.625"));
  // (-2 + 0.25 * 7) * ln sqrt(10^2 + 5^2) = -0.25 * 2.414157.
  EXPECT_TRUE(rounds_to(distance_term(row, s), "-0.6035392"));
  EXPECT_TRUE(rounds_to(faulting_term(row, s), "0.125"));
  // c9 0.5, times the distance factor (10 - 8) / 10, times the depth factor (20 - 0.5) / 20; the
  // magnitude and dip factors are 1 here.
  EXPECT_TRUE(rounds_to(hanging_wall_term(row, s), "0.0975"));
  EXPECT_EQ(basin_term(row, s), 0.0);
  // Rock is taken at Vs30 1100, above k1 800, so only the linear branch counts: (1 - 2 * 1) *
  // ln(1100 / 800).
  EXPECT_TRUE(rounds_to(rock_site_term(rock), "-0.3184537"));

  RockMotion motion = rock_motion(rock, s);
  // The sum of the rock row's terms above: 0.625 - 0.6035392 + 0.125 + 0.0975 + 0 - 0.3184537.
  // A1100 is its exponential.
  EXPECT_TRUE(rounds_to(motion.lnA1100, "-0.07449295"));
  EXPECT_TRUE(rounds_to(motion.A1100, "0.928214"));
  EXPECT_TRUE(rounds_to(site_term(rock, s, motion.A1100), "0.1424498"));
  // The rock site term is taken out of ln A1100 and the term for the scenario's Vs30 put in:
  // exp(-0.0744930 + 0.3184537 + 0.1424498).
  EXPECT_TRUE(rounds_to(motion.PGAsite, "1.471689"));
  EXPECT_TRUE(rounds_to(site_term(row, s, motion.A1100), "0.1433683"));
  // exp(1.625 - 0.6035392 + 0.125 + 0.0975 + 0 + 0.1433683). T is 0.2, but this exceeds PGAsite,
  // so the floor has no effect.
  EXPECT_TRUE(rounds_to(median_motion(row, s, motion, site_power(row, s)), "4.004141"));
}

TEST(GroundMotion, ShortPeriodFloorRaisesTheMedianToSitePga) {
  CoefficientRow row = example_row();
  // Two below the usual c0 divides the median by e^2, from 4.004 to 0.542, which puts it under
  // PGAsite so that the floor shows.
  row.c0 = -3;
  CoefficientRow rock = example_rock_row();
  Scenario s = example_scenario();
  RockMotion motion = rock_motion(rock, s);

  // PGAsite 1.471689 rounded to 32 bits, and the unfloored 0.5419016
  // (bits from tests/core/ground_motion_bits.py).
  constexpr float kFloored = 0x1.78c098p+0f;
  constexpr float kUnfloored = 0x1.157420p-1f;
  EXPECT_TRUE(rounds_to(kFloored, "1.471689"));
  EXPECT_TRUE(rounds_to(kUnfloored, "0.5419016"));
  struct Case {
    float T;
    float Y;
  };
  // The floor holds from T 0, of either sign, up to and including 0.25. The negative T of -1 does
  // not get it, so a bare T <= 0.25 would fail here.
  for (Case c : {Case{0.2f, kFloored}, Case{0.25f, kFloored}, Case{0.0f, kFloored}, Case{-0.0f, kFloored},
                 Case{0.26f, kUnfloored}, Case{0.3f, kUnfloored}, Case{-1.0f, kUnfloored}}) {
    // The scenario's T is changed while the row keeps 0.2, so it is the scenario that decides
    // about the floor.
    s.T = c.T;
    EXPECT_EQ(bits(median_motion(row, s, motion, site_power(row, s))), bits(c.Y)) << "T=" << c.T;
  }
}

TEST(GroundMotion, WorkedExampleStandardDeviations) {
  CoefficientRow row = example_row();
  CoefficientRow rock = example_rock_row();
  Scenario s = example_scenario();

  // k2 A1100 (1 / (A1100 + 2 * 4/9) - 1 / (A1100 + 2)) = -1.856428 * (0.550327 - 0.341505). It is
  // negative, so a positive Rho lowers Sigma.
  EXPECT_TRUE(rounds_to(nonlinear_site_factor(row, s, rock_motion(rock, s).A1100, site_power(row, s)), "-0.387662"));
  ModelOutcome outcome = evaluate_model(row, rock, s);
  ASSERT_FALSE(outcome.negative_square_root);
  EXPECT_TRUE(rounds_to(outcome.result.Y, "4.004141"));
  // The radicand is 0.1875 + 0.0625 + alpha^2 * 0.14, plus the cross term 2 * alpha * 0.75 *
  // 0.4330127 * 0.3741657: about 0.17683. SigT adds TauLnY^2, and SigArb then adds SigC^2.
  EXPECT_TRUE(rounds_to(outcome.result.Sigma, "0.4205078"));
  EXPECT_EQ(outcome.result.Tau, 0.25f);
  EXPECT_TRUE(rounds_to(outcome.result.SigT, "0.4892104"));
  EXPECT_TRUE(rounds_to(outcome.result.SigArb, "0.5049275"));

  s.Vs30 = 1000.0f;  // not below k1: no nonlinear site factor
  EXPECT_EQ(nonlinear_site_factor(row, s, 0.9, site_power(row, s)), 0.0);
  outcome = evaluate_model(row, rock, s);
  // With alpha 0 the rock row drops out and Sigma returns to the row's SigLnY: sqrt(0.1875 +
  // 0.0625). SigT is then sqrt(0.3125) and SigArb sqrt(0.328125).
  EXPECT_TRUE(rounds_to(outcome.result.Sigma, "0.5"));
  EXPECT_TRUE(rounds_to(outcome.result.SigT, "0.559017"));
  EXPECT_TRUE(rounds_to(outcome.result.SigArb, "0.572822"));
}

// Term values bit for bit. Where the model is continuous across a branch
// edge, an infinite coefficient (a file may hold 1e39) tells the branches
// apart: the wrong one multiplies it by zero and gives NaN. Expected values
// are exact products of 32-bit values, or from tests/core/ground_motion_bits.py.
TEST(GroundMotion, TermsBitForBit) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const double slope = static_cast<double>(0.05f);  // the 32-bit 0.05
  // A plain function pointer holds each change and term, so the lambdas in this test cannot
  // capture anything.
  struct Case {
    const char* what;
    void (*change)(CoefficientRow&, Scenario&);
    double (*term)(const CoefficientRow&, const Scenario&);
    double expected;
  };
  const auto fmag = [](const CoefficientRow& r, const Scenario& s) { return magnitude_term(r, s); };
  const auto fflt = [](const CoefficientRow& r, const Scenario& s) { return faulting_term(r, s); };
  const auto fhng = [](const CoefficientRow& r, const Scenario& s) { return hanging_wall_term(r, s); };
  // A1100 is fixed at 0.5 here and in alpha, so these cases do not depend on rock_motion or the
  // rock row.
  const auto fsite = [](const CoefficientRow& r, const Scenario& s) { return site_term(r, s, 0.5); };
  const auto fsed = [](const CoefficientRow& r, const Scenario& s) { return basin_term(r, s); };
  const auto alpha = [](const CoefficientRow& r, const Scenario& s) {
    return nonlinear_site_factor(r, s, 0.5, site_power(r, s));
  };
  const Case cases[] = {
      // c0 + c1 M = -1 + 0.5 M, then - 0.5 (M - 5.5), then - 0.25 (M - 6.5).
      {"M 5.5 takes the first branch",
       [](CoefficientRow& r, Scenario& s) {
         // -1 + 0.5 * 5.5 = 1.75. The second branch would add inf * (5.5 - 5.5), a NaN.
         r.c2 = inf;
         s.Mw = 5.5f;
       },
       fmag, 1.75},
      {"M 6.5 takes the second branch",
       [](CoefficientRow& r, Scenario& s) {
         r.c3 = inf;
         s.Mw = 6.5f;
       },
       fmag, 1.75},
      {"M 7.5 takes all three", [](CoefficientRow&, Scenario& s) { s.Mw = 7.5f; }, fmag, 1.5},
      {"normal faulting adds c8",
       [](CoefficientRow&, Scenario& s) {
         s.Frv = 0;
         s.Fnm = 1;
       },
       fflt, -0.25},
      // c9 = 1, M 7: fhngM = 1.
      {"Rjb of negative zero counts as zero, even where the ratio is 0/0",
       [](CoefficientRow&, Scenario& s) {
         // The distance factor is 1 and Ztor 5 leaves (20 - 5) * 0.05f. Without the special case
         // for Rjb 0 the ratio would be 0 / 0.
         s.Rrup = 0;
         s.Rjb = -0.0f;
         s.Ztor = 5;
       },
       fhng, 15 * slope},
      {"Ztor 1 takes (Rrup - Rjb) / Rrup although sqrt(Rjb^2 + 1) > Rrup",
       [](CoefficientRow&, Scenario& s) {
         // 0.1 / 0.6 times 19 * 0.05, about 0.1583. The larger distance sqrt(0.5^2 + 1) enters
         // only below Ztor 1, as the next case shows.
         s.Rrup = 0.6f;
         s.Rjb = 0.5f;
         s.Ztor = 1;
       },
       fhng, 0x1.444448ce38e1dp-3},
      {"Ztor 0.5 takes Rmax = sqrt(1.25) over Rrup 0.6",
       [](CoefficientRow&, Scenario& s) {
         // Ztor stays at the fixture's 0.5. (1.118034 - 0.5) / 1.118034 = 0.552786, times 19.5 *
         // 0.05, is about 0.5390.
         s.Rrup = 0.6f;
         s.Rjb = 0.5f;
       },
       fhng, 0x1.13f3737588355p-1},
      {"M 6.25 is half way up fhngM",
       [](CoefficientRow&, Scenario& s) {
         // The magnitude factor is 2 * (6.25 - 6) = 0.5. Rjb 0 sets the distance factor to 1,
         // leaving 0.5 * 19.5 * 0.05f.
         s.Mw = 6.25f;
         s.Rjb = 0;
       },
       fhng, 0x1.f33333b000000p-2},
      {"Dip 70 gives fhngD = 1, not 20 * 0.05f",
       [](CoefficientRow&, Scenario& s) {
         // 0.05f is slightly above 0.05, so 20 times it is not exactly 1, and the bits would show
         // the wrong branch. Ztor 10 contributes the remaining 10 * 0.05f.
         s.Rjb = 0;
         s.Ztor = 10;
         s.Dip = 70;
       },
       fhng, 10 * slope},
      {"Dip 80 gives (90 - 80) * 0.05f",
       [](CoefficientRow&, Scenario& s) {
         s.Rjb = 0;
         s.Ztor = 10;
         s.Dip = 80;
       },
       fhng, (10 * slope) * (10 * slope)},
      // (c10 + k2 n) ln(1) = -1 * 0: negative zero.
      {"Vs30 = k1 takes the linear branch",
       [](CoefficientRow& r, Scenario& s) {
         // The infinite SiteC would spoil the nonlinear branch. The sign of the expected zero is
         // checked too, since the comparison is by bits.
         r.SiteC = inf;
         s.Vs30 = 900;
       },
       fsite, -0.0},
      {"Vs30 1500 keeps the rock value", [](CoefficientRow&, Scenario& s) { s.Vs30 = 1500; }, fsite,
       -0x1.9af93cd234415p-3},
      {"alpha is 0 at Vs30 = k1",
       [](CoefficientRow& r, Scenario& s) {
         r.k2 = inf;
         s.Vs30 = 900;
       },
       alpha, 0.0},
      {"Z25 1 gives fsed = 0",
       [](CoefficientRow& r, Scenario& s) {
         // Between Z25 1 and 3 the basin term is zero. An infinite c11 here, and c12 at the other
         // end, turns into NaN if the neighbouring branch claims the edge.
         r.c11 = inf;
         s.Z25 = 1;
       },
       fsed, 0.0},
      {"Z25 3 gives fsed = 0",
       [](CoefficientRow& r, Scenario& s) {
         r.c12 = inf;
         s.Z25 = 3;
       },
       fsed, 0.0},
      {"Z25 0.5 gives c11 (Z25 - 1)", [](CoefficientRow&, Scenario& s) { s.Z25 = 0.5f; }, fsed, -0.125},
      {"Z25 5 gives c12 k3 exp(-0.75) (1 - exp(-0.5))",
       [](CoefficientRow& r, Scenario& s) {
         // k3 is 1 in the fixture, where leaving it out would go unnoticed, so it is doubled. 0.5
         // * 2 * 0.472367 * 0.393469 is about 0.1859.
         r.k3 = 2;
         s.Z25 = 5;
       },
       fsed, 0x1.7ca51698aea5ep-3},
  };
  for (const Case& c : cases) {
    CoefficientRow row = example_row();
    // With c9 at 1 the hanging-wall cases give the product of the factors alone. It is set before
    // change, so a case could still override it.
    row.c9 = 1;
    Scenario s = example_scenario();
    c.change(row, s);
    EXPECT_EQ(bits(c.term(row, s)), bits(c.expected)) << c.what << ": " << c.term(row, s);
  }
}

// Each 32-bit rounding of the model moves at least one result when it is
// removed: small fixtures with large coefficients make it visible. The
// expected bits, and those without the rounding, are printed by
// tests/core/ground_motion_bits.py.
TEST(GroundMotion, ResultsShowEach32BitRounding) {
  // Here change gets both rows, because the rock row reaches the results through A1100, PGAsite
  // and SigLnPgaB.
  struct Case {
    const char* what;
    void (*change)(CoefficientRow&, CoefficientRow&, Scenario&);
    ModelResult expected;  // Y, Sigma, Tau, SigT, SigArb
  };
  const Case cases[] = {
      {"the base of the site power, and of the power in alpha: SiteN 1e7, Vs30 just below k1 = 3",
       [](CoefficientRow& r, CoefficientRow&, Scenario& s) {
         r.k1 = 3;
         r.SiteN = 1e7f;
         r.k2 = 1;
         r.c10 = 0;
         // The quotient is about 1 - 7.95e-8, and the nearest 32-bit value is 1 - 5.96e-8. Raised
         // to the power 1e7 these give about 0.452 and 0.551, so the rounding is plain in Y.
         s.Vs30 = std::nextafter(3.0f, 0.0f);
         // T 1 is outside the range of the floor, so PGAsite cannot cover up a change in Y. The
         // other cases that target Y's own terms set it for the same reason.
         s.T = 1;
       },
       {0x1.33e27ep+1f, 0x1.12357ap-1f, 0x1p-2f, 0x1.2e9ce2p-1f, 0x1.354e78p-1f}},
      {"ln(Vs30/k1) of the unrounded quotient: c10 100",
       [](CoefficientRow& r, CoefficientRow&, Scenario& s) {
         // 100 * ln(400 / 900) is about -81.09, which enlarges a small error in the logarithm a
         // hundredfold. c0 80 brings the sum back, leaving Y near 8.2.
         r.c10 = 100;
         r.c0 = 80;
         s.T = 1;
       },
       {0x1.06b092p+3f, 0x1.ae999ap-2f, 0x1p-2f, 0x1.f4f392p-2f, 0x1.0285dcp-1f}},
      {"the distance root's argument: Rrup 63.83, c6 5.36, c4 40",
       [](CoefficientRow& r, CoefficientRow&, Scenario& s) {
         r.c6 = 5.36f;
         // The slope becomes 40 + 0.25 * 7 = 41.75, which multiplies any error in the logarithm of
         // the distance. c0 -166 offsets most of the resulting 174.
         r.c4 = 40;
         r.c0 = -166;
         s.Rrup = 63.83f;
         s.Rjb = 0;
         s.T = 1;
       },
       {0x1.f48cfcp+15f, 0x1.af22fep-2f, 0x1p-2f, 0x1.f569b0p-2f, 0x1.02bf16p-1f}},
      {"the argument of sqrt(Rjb^2 + 1): Rjb 1.13, Rrup 1, c9 100",
       [](CoefficientRow& r, CoefficientRow&, Scenario& s) {
         r.c9 = 100;
         r.c0 = -26;
         // sqrt(1.13^2 + 1) is about 1.509, larger than Rrup 1, so at the fixture's Ztor 0.5 the
         // hanging-wall term uses this root and c9 100 enlarges its error.
         s.Rrup = 1;
         s.Rjb = 1.13f;
         s.T = 1;
       },
       {0x1.35e5c0p+1f, 0x1.ace80ap-2f, 0x1p-2f, 0x1.f37f18p-2f, 0x1.01d170p-1f}},
      {"the SigLnYB root's argument",
       [](CoefficientRow& r, CoefficientRow& rock, Scenario&) {
         r.SigLnY = 0.36f;
         r.SigLnAF = 0.14f;
         // A wide rock sigma keeps the SigLnPgaB radicand well above zero while the row's own
         // sigmas are small. Y does not depend on the sigmas, so it keeps the worked example's
         // bits in these cases.
         rock.SigLnY = 0.9f;
       },
       {0x1.0043d8p+2f, 0x1.1c013cp-2f, 0x1p-2f, 0x1.7e5aacp-2f, 0x1.9335e4p-2f}},
      {"the SigLnPgaB root's argument",
       [](CoefficientRow& r, CoefficientRow& rock, Scenario&) {
         r.SigLnY = 0.31f;
         r.SigLnAF = 0.28f;
         rock.SigLnY = 0.9f;
       },
       {0x1.0043d8p+2f, 0x1.7ef98ep-2f, 0x1p-2f, 0x1.cca86ep-2f, 0x1.de1c50p-2f}},
      {"the Sigma and SigArb roots' arguments",
       [](CoefficientRow& r, CoefficientRow& rock, Scenario&) {
         r.SigLnY = 0.3f;
         r.SigLnAF = 0.12f;
         rock.SigLnY = 0.9f;
       },
       {0x1.0043d8p+2f, 0x1.08f6a6p-2f, 0x1p-2f, 0x1.706e6cp-2f, 0x1.86086cp-2f}},
      // Not a rounding but a range: B = exp(ln A1100 - fsite1100) is held
      // at 64 bits, so it overflows at ln B 710 (PGAsite and the floored Y
      // are infinite), not at ln B 100.
      {"PGAsite through B, which overflows: ln B 710",
       [](CoefficientRow&, CoefficientRow& rock, Scenario&) {
         // With k2 0 and k1 100 the rock site term is linear, -500 * ln(11), about -1199. Removing
         // it from ln A1100 gives ln B of about 710.2, past the 64-bit limit near 709.8. The site
         // term at Vs30 400 would bring the logarithm down to about 17, but B is already infinite.
         rock.k2 = 0;
         rock.k1 = 100;
         rock.c10 = -500;
         rock.c0 = 708;
       },
       {std::numeric_limits<float>::infinity(), 0x1p-1f, 0x1p-2f, 0x1.1e377ap-1f, 0x1.2548ecp-1f}},
      {"B held at 64 bits: ln B 100",
       [](CoefficientRow&, CoefficientRow& rock, Scenario&) {
         rock.k2 = 0;
         rock.k1 = 100;
         rock.c10 = -50;
         // ln B is about 100, and e^100 is far above the 32-bit maximum of about 3.4e38 but fine
         // at 64 bits. Multiplying by exp(-50 * ln 4) then gives a PGAsite near 2.1e13, which
         // floors Y.
         rock.c0 = 97.75f;
       },
       {0x1.32b906p+44f, 0x1p-1f, 0x1p-2f, 0x1.1e377ap-1f, 0x1.2548ecp-1f}},
      {"the SigT root's argument",
       [](CoefficientRow& r, CoefficientRow& rock, Scenario&) {
         r.SigLnY = 0.3f;
         r.SigLnAF = 0.11f;
         rock.SigLnY = 0.9f;
       },
       {0x1.0043d8p+2f, 0x1.04f15ap-2f, 0x1p-2f, 0x1.6d8cecp-2f, 0x1.835010p-2f}},
  };
  for (const Case& c : cases) {
    CoefficientRow row = example_row();
    CoefficientRow rock = example_rock_row();
    Scenario s = example_scenario();
    c.change(row, rock, s);
    ModelOutcome outcome = evaluate_model(row, rock, s);
    // Checked before the bits, since a refused root leaves no results to compare.
    ASSERT_FALSE(outcome.negative_square_root) << c.what;
    EXPECT_EQ(bits(outcome.result.Y), bits(c.expected.Y)) << c.what;
    EXPECT_EQ(bits(outcome.result.Sigma), bits(c.expected.Sigma)) << c.what;
    EXPECT_EQ(bits(outcome.result.Tau), bits(c.expected.Tau)) << c.what;
    EXPECT_EQ(bits(outcome.result.SigT), bits(c.expected.SigT)) << c.what;
    EXPECT_EQ(bits(outcome.result.SigArb), bits(c.expected.SigArb)) << c.what;
  }
}

TEST(GroundMotion, SelectedRockRowGivesYWithinRoundingOfSitePga) {
  CoefficientRow rock = example_rock_row();
  Scenario s = example_scenario();
  RockMotion motion = rock_motion(rock, s);
  float Y = median_motion(rock, s, motion, site_power(rock, s));
  // Both values describe the same row and site, but one sums the logarithms and the other goes
  // through B, so they agree to rounding and not bit for bit. The tolerance is relative to
  // PGAsite.
  EXPECT_NEAR(Y, motion.PGAsite, 1e-6 * motion.PGAsite);
}

TEST(SquareRoot, IeeeCasesAndTheRefusedNegative) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float quiet = std::numeric_limits<float>::quiet_NaN();
  const float signalling = std::numeric_limits<float>::signaling_NaN();

  EXPECT_EQ(square_root(4.0f).value, 2.0f);
  EXPECT_EQ(square_root(0.0f).value, 0.0f);
  // -0.0 == 0.0, so only the sign bit shows that the negative zero is kept.
  EXPECT_TRUE(std::signbit(square_root(-0.0f).value));
  EXPECT_EQ(square_root(inf).value, inf);
  EXPECT_TRUE(std::isnan(square_root(quiet).value));
  // Minus infinity gives NaN and is not refused; the refusal below is for finite negative
  // arguments.
  EXPECT_TRUE(std::isnan(square_root(-inf).value));
  EXPECT_TRUE(std::isnan(square_root(signalling).value));
  for (float x : {0.0f, -0.0f, inf, quiet, -inf, signalling, 2.0f}) {
    EXPECT_FALSE(square_root(x).negative_argument) << x;
  }
  // -1e-45f becomes the negative subnormal closest to zero, so together with -max the finite
  // negatives are tried at both ends.
  for (float x : {-1.0f, -1e-45f, -std::numeric_limits<float>::max()}) {
    EXPECT_TRUE(square_root(x).negative_argument) << x;
  }
}

TEST(GroundMotion, TauIsTheRowsValueBitForBit) {
  CoefficientRow row = example_row();
  // The sign of a zero would be lost if Tau went through a square and a root, so it shows that the
  // value is passed on unchanged.
  row.TauLnY = -0.0f;
  ModelOutcome outcome = evaluate_model(row, example_rock_row(), example_scenario());
  EXPECT_TRUE(std::signbit(outcome.result.Tau));
}

TEST(GroundMotion, SiteAmplificationSigmaAboveEitherSigmaIsRefused) {
  CoefficientRow row = example_row();
  CoefficientRow rock = example_rock_row();
  Scenario s = example_scenario();

  CoefficientRow wide_rock = rock;
  // 0.6^2 - 0.5^2 = 0.11 keeps the rock radicand positive, so this case tests the row's zero
  // radicand alone. A zero SigLnYB also removes the cross term.
  wide_rock.SigLnY = 0.6f;
  row.SigLnAF = 0.5f;  // equal to its own SigLnY: SigLnYB is zero, still fine
  ModelOutcome equal = evaluate_model(row, wide_rock, s);
  EXPECT_FALSE(equal.negative_square_root);
  // sqrt(SigLnAF^2 + alpha^2 SigLnPgaB^2), from tests/core/ground_motion_bits.py.
  EXPECT_EQ(bits(equal.result.Sigma), bits(0x1.085412p-1f));

  row.SigLnAF = 0.55f;  // above its own SigLnY
  EXPECT_TRUE(evaluate_model(row, rock, s).negative_square_root);

  row.SigLnAF = 0.47f;  // below its own 0.5, above row 22's 0.45
  // 0.47^2 = 0.2209 is under the row's 0.25 but over the rock row's 0.2025, so it is the SigLnPgaB
  // root that is refused.
  EXPECT_TRUE(evaluate_model(row, rock, s).negative_square_root);
}

TEST(GroundMotion, CrossTermBeyondRhoOfOneIsRefused) {
  // alpha < 0: a Rho of 10 makes the cross term outweigh the rest of
  // Sigma's radicand, though both B roots are fine.
  CoefficientRow row = example_row();
  row.Rho = 10;
  // The cross term is about -1.256 against 0.271 for the rest. Rho -10 turns its sign, so the
  // radicand is about 1.527 and passes, although Rho is just as far out of range.
  EXPECT_TRUE(evaluate_model(row, example_rock_row(), example_scenario()).negative_square_root);
  row.Rho = -10;
  EXPECT_FALSE(evaluate_model(row, example_rock_row(), example_scenario()).negative_square_root);
}

}  // namespace

namespace {

// Each refused root with the values under it: the argument rounded to 32
// bits, the SigLnY and SigLnAF it was formed from, and for Sigma alpha and
// Rho (bits from tests/core/ground_motion_bits.py).
TEST(GroundMotion, ARefusedRootCarriesItsValues) {
  using Root = NegativeRoot::Root;
  struct Case {
    const char* what;
    void (*change)(CoefficientRow& row, CoefficientRow& rock);
    Root root;
    // SigLnY is the value from the row whose root failed: 0.5 from the spectral row, 0.45f from
    // the rock row.
    float argument, SigLnY;
  };
  // A product of two 32-bit values is exact at 64 bits, so each expected argument is rounded to 32
  // bits after the subtraction. In the last case both radicands are negative, -0.11 and about
  // -0.1575, which fixes the order of the two checks.
  const Case cases[] = {
      {"SigLnAF above its SigLnY: 0.5^2 - 0.55^2", [](CoefficientRow& r, CoefficientRow&) { r.SigLnAF = 0.55f; },
       Root::SigLnYB, round_to_float(0.25 - static_cast<double>(0.55f) * 0.55f), 0.5f},
      {"SigLnAF above row 22's SigLnY: 0.45^2 - 0.47^2", [](CoefficientRow& r, CoefficientRow&) { r.SigLnAF = 0.47f; },
       Root::SigLnPgaB, round_to_float(static_cast<double>(0.45f) * 0.45f - static_cast<double>(0.47f) * 0.47f), 0.45f},
      {"both: SigLnYB's comes first", [](CoefficientRow& r, CoefficientRow&) { r.SigLnAF = 0.6f; }, Root::SigLnYB,
       round_to_float(0.25 - static_cast<double>(0.6f) * 0.6f), 0.5f},
  };
  for (const Case& c : cases) {
    CoefficientRow row = example_row();
    CoefficientRow rock = example_rock_row();
    c.change(row, rock);
    ModelOutcome outcome = evaluate_model(row, rock, example_scenario());
    ASSERT_TRUE(outcome.negative_square_root) << c.what;
    EXPECT_EQ(outcome.negative_root.root, c.root) << c.what;
    EXPECT_EQ(bits(outcome.negative_root.argument), bits(c.argument)) << c.what;
    EXPECT_EQ(outcome.negative_root.SigLnY, c.SigLnY) << c.what;
    EXPECT_EQ(outcome.negative_root.SigLnAF, row.SigLnAF) << c.what;
  }

  // Rho 10 with the worked example's alpha of -0.387662.
  CoefficientRow row = example_row();
  row.Rho = 10;
  CoefficientRow rock = example_rock_row();
  const Scenario s = example_scenario();
  ModelOutcome outcome = evaluate_model(row, rock, s);
  ASSERT_TRUE(outcome.negative_square_root);
  const NegativeRoot& n = outcome.negative_root;
  EXPECT_EQ(n.root, Root::Sigma);
  // Recomputed through the same chain of calls, so the carried alpha must match to the bit.
  EXPECT_EQ(bits(n.alpha), bits(nonlinear_site_factor(row, s, rock_motion(rock, s).A1100, site_power(row, s))));
  EXPECT_EQ(n.Rho, 10.0f);
  EXPECT_EQ(bits(n.SigLnYB), bits(0x1.bb67aep-2f));    // sqrt(0.1875): 0.4330127
  EXPECT_EQ(bits(n.SigLnPgaB), bits(0x1.7f254cp-2f));  // sqrt(0.14): 0.3741657
  // Putting the carried values back into sigma_radicand must reproduce the carried argument, about
  // -0.985; 0.25f is the row's SigLnAF.
  EXPECT_EQ(bits(n.argument), bits(round_to_float(sigma_radicand(n.SigLnYB, n.SigLnPgaB, 0.25f, 10, n.alpha))));
  EXPECT_LT(n.argument, 0);
}

// A NaN that the arithmetic makes is the positive quiet NaN on every
// machine: x86 makes its NaN with the sign bit set, AArch64 without.
TEST(GroundMotion, NaNResultsAreThePositiveQuietNaN) {
  // Sign bit clear, exponent bits all set, and the top fraction bit, which marks a quiet NaN, set
  // with no other payload.
  constexpr std::uint32_t kQuietNaN = 0x7fc00000;
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    void (*change)(CoefficientRow& row);
    // Says where the NaN must appear: in Y if true, otherwise in Sigma.
    bool Y_is_nan;
  };
  const Case cases[] = {
      // sqrt(-inf) in SigLnYB, then NaN through Sigma, SigT, SigArb.
      {"SigLnY^2 - SigLnAF^2 rounds to minus infinity", [](CoefficientRow& r) { r.SigLnAF = 1e20f; }, false},
      // inf - inf in ln Y, and in alpha's A1100 the same row's c1 is not used.
      {"an infinite c0 and c1 of opposite signs",
       [](CoefficientRow& r) {
         r.c0 = inf;
         r.c1 = -inf;
       },
       true},
      // 0 * inf in the cross term: alpha 0 at Vs30 >= k1.
      {"an infinite Rho where alpha is 0",
       [](CoefficientRow& r) {
         r.Rho = inf;
         // k1 300 is below the scenario's Vs30 400, so alpha is 0 and the cross term becomes 0 *
         // inf.
         r.k1 = 300;
       },
       false},
  };
  for (const Case& c : cases) {
    CoefficientRow row = example_row();
    c.change(row);
    ModelOutcome outcome = evaluate_model(row, example_rock_row(), example_scenario());
    // These NaNs come from infinities, not from a finite negative radicand, so the model must not
    // report them as a refused root.
    ASSERT_FALSE(outcome.negative_square_root) << c.what;
    const ModelResult& r = outcome.result;
    EXPECT_EQ(std::isnan(r.Y), c.Y_is_nan) << c.what;
    // Tau is left out because it keeps the row's own bits, as the check after this loop shows.
    for (float value : {r.Y, r.Sigma, r.SigT, r.SigArb}) {
      if (std::isnan(value)) {
        EXPECT_EQ(bits(value), kQuietNaN) << c.what;
      }
    }
    // Makes sure each case did produce a NaN; without one the loop above would pass without
    // comparing anything.
    EXPECT_TRUE(std::isnan(r.Sigma) || c.Y_is_nan) << c.what;
  }
  // Tau is the row's TauLnY, a NaN's sign and payload included.
  CoefficientRow row = example_row();
  // Built from bits to have a set sign and a nonzero payload, both of which would be lost if Tau
  // were replaced by the standard NaN.
  row.TauLnY = std::bit_cast<float>(0xffc01234u);
  EXPECT_EQ(bits(evaluate_model(row, example_rock_row(), example_scenario()).result.Tau), 0xffc01234u);
}

}  // namespace
