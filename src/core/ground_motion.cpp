/*
 * Computes the median motion and its standard deviations for one scenario from a coefficient row.
 * The rock motion is formed first, from the rock row, because the site term of the selected row
 * depends on A1100. The median is then the exponential of six summed terms, with a floor at short
 * periods, and alpha carries the rock motion's variability into Sigma. A negative argument under a
 * root that can be refused ends the evaluation with a NegativeRoot record instead of results.
 */
#include "core/ground_motion.h"

#include <cmath>
#include <limits>

#include "core/model_constants.h"
#include "core/real_rounding.h"

namespace vesk {

namespace {

using namespace model_constants;

// Widening each operand before it is used keeps products and sums in 64 bits; float times float
// could be rounded to 32 bits first.
double wide(float x) { return static_cast<double>(x); }
double square(double x) { return x * x; }

// Square root of a 64-bit radicand, rounded to 32 bits on the way in.
float distance_root(double radicand) { return std::sqrt(round_to_float(radicand)); }

}  // namespace

const TermBreaks kTermBreaks = {{kMagnitudeHinge, kHangingWallMagnitude, kMagnitudeHinge2},
                                {kShallowRupture, kDeepRupture},
                                kSteepDip,
                                {kShallowBasin, kDeepBasin}};

// Piecewise linear in Mw with slopes c1, c1 + c2 and c1 + c2 + c3. Each added piece is 0 at its
// own hinge, so the term does not jump there.
double magnitude_term(const CoefficientRow& row, const Scenario& s) {
  double M = wide(s.Mw);
  double f = wide(row.c0) + wide(row.c1) * M;
  if (s.Mw <= kMagnitudeHinge) return f;
  f += wide(row.c2) * (M - wide(kMagnitudeHinge));
  if (s.Mw <= kMagnitudeHinge2) return f;
  return f + wide(row.c3) * (M - wide(kMagnitudeHinge2));
}

double distance_term(const CoefficientRow& row, const Scenario& s) {
  // With a nonzero c6 the logarithm stays finite at Rrup = 0, where R is the size of c6.
  float R = distance_root(square(wide(s.Rrup)) + square(wide(row.c6)));
  return (wide(row.c4) + wide(row.c5) * wide(s.Mw)) * std::log(wide(R));
}

double faulting_term(const CoefficientRow& row, const Scenario& s) {
  // Only the reverse part is scaled by depth: at Ztor = 0 it vanishes, whereas the normal part is
  // the same at any depth.
  double ffltZ = s.Ztor < kShallowRupture ? wide(s.Ztor) : 1.0;
  return wide(row.c7) * wide(s.Frv) * ffltZ + wide(row.c8) * wide(s.Fnm);
}

double hanging_wall_term(const CoefficientRow& row, const Scenario& s) {
  double fhngR;
  // Tested first, so a site above the rupture gets the full factor and a site with Rrup = 0 as
  // well never reaches a division by zero.
  if (s.Rjb == 0.0f) {
    fhngR = 1.0;
  } else if (s.Ztor < kShallowRupture) {
    float near = distance_root(square(wide(s.Rjb)) + 1.0);
    // Rmax is at least 1 here, and the factor stays above 0 even where Rrup equals Rjb. With both
    // at 3, near is about 3.162 and fhngR about 0.051.
    float Rmax = s.Rrup > near ? s.Rrup : near;
    fhngR = (wide(Rmax) - wide(s.Rjb)) / wide(Rmax);
  } else {
    fhngR = (wide(s.Rrup) - wide(s.Rjb)) / wide(s.Rrup);
  }

  double fhngM;
  if (s.Mw <= kHangingWallMagnitude) {
    fhngM = 0.0;
  } else if (s.Mw < kMagnitudeHinge2) {
    // A ramp of 2 per unit of magnitude: 0.25 above kHangingWallMagnitude gives 0.5.
    fhngM = 2.0 * (wide(s.Mw) - wide(kHangingWallMagnitude));
  } else {
    fhngM = 1.0;
  }

  // The depth and dip factors fall linearly to 0, at kDeepRupture and kVerticalDip. As the factors
  // are multiplied, a single 0 switches the whole term off.
  double fhngZ = s.Ztor < kDeepRupture ? (wide(kDeepRupture) - wide(s.Ztor)) * wide(kHangingWallSlope) : 0.0;
  double fhngD = s.Dip <= kSteepDip ? 1.0 : (wide(kVerticalDip) - wide(s.Dip)) * wide(kHangingWallSlope);
  return wide(row.c9) * fhngR * fhngM * fhngZ * fhngD;
}

double site_power(const CoefficientRow& row, const Scenario& s) {
  double ratio = wide(s.Vs30) / wide(row.k1);
  return std::pow(wide(round_to_float(ratio)), wide(row.SiteN));
}

double site_term(const CoefficientRow& row, const Scenario& s, double A1100) {
  // The 0.0 is a placeholder that the other overload does not read unless Vs30 < k1.
  return site_term(row, s, A1100, s.Vs30 < row.k1 ? site_power(row, s) : 0.0);
}

double site_term(const CoefficientRow& row, const Scenario& s, double A1100, double power) {
  double ratio = wide(s.Vs30) / wide(row.k1);
  // The branches meet at Vs30 = k1: the logarithm is 0 and the power is 1, so the nonlinear
  // difference cancels. From kRockVs30 on the term no longer changes with Vs30.
  if (s.Vs30 < row.k1) {
    return wide(row.c10) * std::log(ratio) +
           wide(row.k2) * (std::log(A1100 + wide(row.SiteC) * power) - std::log(A1100 + wide(row.SiteC)));
  }
  if (s.Vs30 < kRockVs30) return linear_site_factor(row) * std::log(ratio);
  return rock_site_term(row);
}

double rock_site_term(const CoefficientRow& row) {
  return linear_site_factor(row) * std::log(wide(kRockVs30) / wide(row.k1));
}

double linear_site_factor(const CoefficientRow& row) { return wide(row.c10) + wide(row.k2) * wide(row.SiteN); }

double deep_basin_scale() {
  // exp(-0.75), from the same run-time exp as every other value.
  static const double kDeepBasinScale = std::exp(-wide(kBasinScale));
  return kDeepBasinScale;
}

double deep_basin_factor(const CoefficientRow& row) { return wide(row.c12) * wide(row.k3) * deep_basin_scale(); }

double basin_term(const CoefficientRow& row, const Scenario& s) {
  if (s.Z25 < kShallowBasin) return wide(row.c11) * (wide(s.Z25) - wide(kShallowBasin));
  if (s.Z25 <= kDeepBasin) return 0.0;
  // Starts from 0 at kDeepBasin and levels off towards deep_basin_factor as Z25 grows.
  return deep_basin_factor(row) * (1.0 - std::exp(-wide(kBasinDecay) * (wide(s.Z25) - wide(kDeepBasin))));
}

RockMotion rock_motion(const CoefficientRow& rock_row, const Scenario& s) {
  RockMotion rock;
  double fsite1100 = rock_site_term(rock_row);
  rock.lnA1100 = magnitude_term(rock_row, s) + distance_term(rock_row, s) + faulting_term(rock_row, s) +
                 hanging_wall_term(rock_row, s) + fsite1100 + basin_term(rock_row, s);
  rock.A1100 = std::exp(rock.lnA1100);
  double fsite22 = site_term(rock_row, s, rock.A1100);
  // B is the rock PGA with its site term taken out, so that fsite22 can replace it. Going through
  // exp and back through log may change the last place, so shortening this to a plain difference
  // can alter PGAsite.
  double B = std::exp(rock.lnA1100 - fsite1100);
  rock.PGAsite = std::exp(std::log(B) + fsite22);
  return rock;
}

float median_motion(const CoefficientRow& row, const Scenario& s, const RockMotion& rock, double power) {
  double lnY = magnitude_term(row, s) + distance_term(row, s) + faulting_term(row, s) + hanging_wall_term(row, s) +
               site_term(row, s, rock.A1100, power) + basin_term(row, s);
  float Y = round_to_float(std::exp(lnY));
  // The floor applies only for T from 0 to kFloorPeriod; a negative T skips it. If Y is NaN the
  // comparison is false and the NaN is kept.
  bool short_period = s.T >= 0.0f && s.T <= kFloorPeriod;
  if (short_period && rock.PGAsite > wide(Y)) Y = round_to_float(rock.PGAsite);
  return Y;
}

double nonlinear_site_factor(const CoefficientRow& row, const Scenario& s, double A1100, double power) {
  // From k1 upwards the site term does not contain A1100, so its derivative is 0.
  if (!(s.Vs30 < row.k1)) return 0.0;
  return wide(row.k2) * A1100 * (1.0 / (A1100 + wide(row.SiteC) * power) - 1.0 / (A1100 + wide(row.SiteC)));
}

SquareRoot square_root(float x) {
  // Negative zero is not below 0 and passes through; negative infinity is not finite, so it also
  // goes to std::sqrt and gives a NaN.
  if (x < 0.0f && std::isfinite(x)) return {0.0f, true};
  return {std::sqrt(x), false};
}

float site_free_radicand(float SigLnY, float SigLnAF) {
  // For example, 0.5 and 0.3 give 0.25 - 0.09 = 0.16. Equal inputs give 0, which is accepted.
  return round_to_float(square(wide(SigLnY)) - square(wide(SigLnAF)));
}

double sigma_radicand(float SigLnYB, float SigLnPgaB, float SigLnAF, float Rho, double alpha) {
  double YB = wide(SigLnYB);
  double PgaB = wide(SigLnPgaB);
  // With SigLnYB = 0.5, SigLnPgaB = 0.4, SigLnAF = 0.3, Rho = 1 and alpha = -1 the sum is 0.25 +
  // 0.09 + 0.16 - 0.4 = 0.1.
  return square(YB) + square(wide(SigLnAF)) + square(alpha) * square(PgaB) +
         wide(kCrossTermFactor) * alpha * wide(Rho) * YB * PgaB;
}

namespace {

// Invalid operations give the machine's own NaN (negative on x86, positive
// on AArch64) or carry a NaN coefficient's payload in an order that the
// compiler picks: results give the positive quiet NaN instead, the same
// bits everywhere.
float quiet_nan_for_nan(float x) { return std::isnan(x) ? std::numeric_limits<float>::quiet_NaN() : x; }

ModelOutcome refused(const NegativeRoot& root) {
  ModelOutcome outcome;
  outcome.negative_square_root = true;
  outcome.negative_root = root;
  return outcome;
}

}  // namespace

ModelOutcome evaluate_model(const CoefficientRow& row, const CoefficientRow& rock_row, const Scenario& s) {
  return evaluate_model(row, rock_row, s, rock_motion(rock_row, s));
}

ModelOutcome evaluate_model(const CoefficientRow& row, const CoefficientRow& rock_row, const Scenario& s,
                            const RockMotion& rock) {
  using Root = NegativeRoot::Root;
  // The site power of the selected row serves the median and alpha alike.
  const double power = s.Vs30 < row.k1 ? site_power(row, s) : 0.0;
  const float Y = median_motion(row, s, rock, power);

  const double alpha = nonlinear_site_factor(row, s, rock.A1100, power);
  const float YB_argument = site_free_radicand(row.SigLnY, row.SigLnAF);
  // Mixes the rows on purpose: SigLnY comes from the rock row but SigLnAF from the selected one.
  const float PgaB_argument = site_free_radicand(rock_row.SigLnY, row.SigLnAF);
  const SquareRoot SigLnYB = square_root(YB_argument);
  const SquareRoot SigLnPgaB = square_root(PgaB_argument);
  // Both roots are tested before Sigma is formed, since a refused root holds 0 and would pass for
  // a real value. If both fail, SigLnYB is the one reported.
  if (SigLnYB.negative_argument) return refused({Root::SigLnYB, YB_argument, row.SigLnY, row.SigLnAF});
  if (SigLnPgaB.negative_argument) return refused({Root::SigLnPgaB, PgaB_argument, rock_row.SigLnY, row.SigLnAF});
  const float Sigma_argument =
      round_to_float(sigma_radicand(SigLnYB.value, SigLnPgaB.value, row.SigLnAF, row.Rho, alpha));
  const SquareRoot Sigma = square_root(Sigma_argument);
  if (Sigma.negative_argument) {
    return refused(
        {Root::Sigma, Sigma_argument, row.SigLnY, row.SigLnAF, SigLnYB.value, SigLnPgaB.value, alpha, row.Rho});
  }
  ModelOutcome outcome;
  ModelResult& r = outcome.result;
  r.Y = quiet_nan_for_nan(Y);
  r.Tau = row.TauLnY;
  r.Sigma = quiet_nan_for_nan(Sigma.value);
  // Built from the stored 32-bit Sigma and Tau, as SigArb is from the stored SigT, so the order
  // matters. Sigma = 0.3 and Tau = 0.4 give 0.5. A sum of squares cannot be negative, so the
  // refusal flag is not read.
  r.SigT = quiet_nan_for_nan(square_root(round_to_float(square(wide(r.Sigma)) + square(wide(r.Tau)))).value);
  r.SigArb = quiet_nan_for_nan(square_root(round_to_float(square(wide(r.SigT)) + square(wide(row.SigC)))).value);
  return outcome;
}

}  // namespace vesk
