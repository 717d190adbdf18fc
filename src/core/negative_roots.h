// Whether a row of the coefficient table makes the model take the square
// root of a negative number (error 22) for some scenario within
// vesk::kModelRange, decided by the model's own arithmetic.
//
// The arguments of SigLnYB's and SigLnPgaB's roots depend on the
// coefficients alone. Sigma's argument is a quadratic in alpha, and alpha
// depends on the scenario only through A1100 (row 22) and the site power
// (Vs30/k1)^n. A1100 is monotone or linear in each input between the terms'
// branch points, so its range is that of the corners of the scenario range;
// alpha, for a given power, rises or falls in A1100 on either side of
// A1100 = |c| sqrt(power), and moves one way with the power; the argument
// is least at the alpha nearest -Rho SigLnYB / SigLnPgaB.
//
//   const vesk::RockMotionRange rock = vesk::rock_motion_range(table.row(vesk::kRockRow));
//   if (std::optional<vesk::RootInRange> r = vesk::find_negative_root(table.row(8), table.row(vesk::kRockRow), rock))
//     // e.g. Sigma, alpha from -1.531 to -1.235 refused, -1.281 to 0 reached, Vs30 150 to 162 m/s
//     report(r->root, r->witness);
#pragma once

#include <array>
#include <optional>

#include "vesk/coefficients.h"
#include "vesk/model.h"
#include "vesk/scenario_inputs.h"

namespace vesk {

// A1100 (g) over the model's range for one faulting style, and the
// scenarios that give its ends. Empty (low > high) when every corner gives
// a NaN.
struct A1100Range {
  double low = 1, high = 0;
  Scenario at_low, at_high;
};

struct RockMotionRange {
  std::array<A1100Range, 3> styles;  // strike-slip, reverse, normal
};

// The faulting styles as Frv and Fnm.
inline constexpr std::array<std::array<float, 2>, 3> kFaultingStyles = {{{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}}};

RockMotionRange rock_motion_range(const CoefficientRow& rock_row);

struct RootInRange {
  NegativeRoot::Root root = NegativeRoot::Root::SigLnYB;
  // SigLnYB, SigLnPgaB: the argument, the same for every scenario.
  float argument = 0;
  // Sigma: the alpha that makes the argument negative (from the quadratic,
  // a single point where only rounding does), the alpha the row's site
  // terms reach, and the Vs30 (m/s, a 1 m/s scan) at which some A1100 of
  // the range is refused (0 to 0 when the scan met none).
  double refused_low = 0, refused_high = 0;
  double reached_low = 0, reached_high = 0;
  float Vs30_low = 0, Vs30_high = 0;
  // A scenario that the model refuses with this root, when one was found.
  std::optional<Scenario> witness = std::nullopt;
};

// The first root, in the model's order, that some scenario of the model's
// range with the row's period meets with a negative argument.
std::optional<RootInRange> find_negative_root(const CoefficientRow& row, const CoefficientRow& rock_row,
                                              const RockMotionRange& rock);

}  // namespace vesk
