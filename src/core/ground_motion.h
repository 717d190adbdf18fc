// The model's arithmetic for one scenario: pure functions of the selected
// row, the rock-PGA row and the scenario. Terms, sums and the rock motion
// are held as 64-bit reals; values are rounded to 32 bits only where the
// model says so (square roots, the base of the site power, stored results).
#pragma once

#include <array>

#include "vesk/coefficients.h"
#include "vesk/model.h"

namespace vesk {

// Where the terms change branch: the magnitudes of the magnitude and
// hanging-wall terms, the depths of the faulting and hanging-wall terms,
// the dip below which the hanging-wall term stops growing, and the basin
// depths. Between them each term is linear in each input, or monotone.
struct TermBreaks {
  std::array<float, 3> Mw;
  std::array<float, 2> Ztor;
  float Dip;
  std::array<float, 2> Z25;
};
extern const TermBreaks kTermBreaks;

// The six terms of ln Y for one row (the site term needs the rock motion).
double magnitude_term(const CoefficientRow& row, const Scenario& s);
double distance_term(const CoefficientRow& row, const Scenario& s);
double faulting_term(const CoefficientRow& row, const Scenario& s);
double hanging_wall_term(const CoefficientRow& row, const Scenario& s);
double site_term(const CoefficientRow& row, const Scenario& s, double A1100);
// The power (Vs30/k1)^n of the site term's nonlinear branch, its base
// rounded to 32 bits; the term and alpha take it where Vs30 < k1.
double site_power(const CoefficientRow& row, const Scenario& s);
double site_term(const CoefficientRow& row, const Scenario& s, double A1100, double power);
double rock_site_term(const CoefficientRow& row);      // the site term at Vs30 = 1100
double linear_site_factor(const CoefficientRow& row);  // c10 + k2 * n, of ln(Vs30/k1) where Vs30 >= k1
double basin_term(const CoefficientRow& row, const Scenario& s);
double deep_basin_scale();                            // exp(-0.75) of the deep-basin branch
double deep_basin_factor(const CoefficientRow& row);  // c12 * k3 * exp(-0.75)

struct RockMotion {
  double lnA1100 = 0;
  double A1100 = 0;    // median rock PGA
  double PGAsite = 0;  // median PGA at the scenario's Vs30
};

RockMotion rock_motion(const CoefficientRow& rock_row, const Scenario& s);

// Y of the selected row after the short-period floor, rounded to 32 bits;
// `power` is site_power(row, s), which only the nonlinear branch takes.
float median_motion(const CoefficientRow& row, const Scenario& s, const RockMotion& rock, double power);

// The derivative of the site term with respect to ln A1100.
double nonlinear_site_factor(const CoefficientRow& row, const Scenario& s, double A1100, double power);

// A 32-bit square root. Zero, negative zero, infinities and NaNs give their
// IEEE results; any other negative argument is refused.
struct SquareRoot {
  float value = 0;
  bool negative_argument = false;
};
SquareRoot square_root(float x);

// The arguments of the standard deviations' roots that can be refused.
// SigLnY^2 - SigLnAF^2 rounded to 32 bits: SigLnYB's with the selected
// row's SigLnY, SigLnPgaB's with row 22's. They depend on the coefficients
// alone.
float site_free_radicand(float SigLnY, float SigLnAF);
// Sigma's, before its rounding to 32 bits: SigLnYB^2 + SigLnAF^2 +
// alpha^2 SigLnPgaB^2 + 2 alpha Rho SigLnYB SigLnPgaB, a quadratic in alpha.
double sigma_radicand(float SigLnYB, float SigLnPgaB, float SigLnAF, float Rho, double alpha);

struct ModelOutcome {
  ModelResult result;
  bool negative_square_root = false;  // the run must end: no result
  NegativeRoot negative_root;         // which root, when it must
};

// The selected row's results. The rock motion depends on the scenario and
// row 22 only, so a spectrum forms it once for all rows.
ModelOutcome evaluate_model(const CoefficientRow& row, const CoefficientRow& rock_row, const Scenario& s);
ModelOutcome evaluate_model(const CoefficientRow& row, const CoefficientRow& rock_row, const Scenario& s,
                            const RockMotion& rock);

}  // namespace vesk
