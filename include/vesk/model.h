// The ground-motion model for any scenario: the median Y (g; PGV in cm/s)
// and four standard deviations of ln Y, bit for bit as the table program
// prints them, from one kernel.
//
// Calls are pure functions of the table and the scenario: thread-safe, with
// no global state and no allocation. A fault comes back as an error value.
//
//   vesk::Scenario s{.Mw = 7, .Rrup = 10, .Rjb = 10, .Frv = 0, .Fnm = 0,
//                    .Ztor = 0, .Dip = 90, .Vs30 = 760, .Z25 = 2, .T = 1.0f};
//   auto r = vesk::evaluate(table, s);
//   if (r) std::printf("Y = %g g, SigT = %g\n", r->Y, r->SigT);
//   else   std::printf("%s\n", std::string(r.error().message()).c_str());
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vesk/coefficients.h"
#include "vesk/expected.h"

namespace vesk {

// The inputs of one evaluation, all 32-bit reals: moment magnitude, rupture
// and Joyner-Boore distances (km), reverse and normal faulting indicators (1
// or 0), depth to top of rupture (km), dip (degrees), Vs30 (m/s), depth to
// the 2.5 km/s horizon (km), and the period (s) that selects the row.
// A default-constructed Scenario is no scenario (Mw 0, Vs30 0): evaluate()
// refuses it, as it refuses every Vs30 not above 0; default_scenario()
// (vesk/sweeps.h) holds the defaults of the secondary inputs.
struct Scenario {
  float Mw = 0, Rrup = 0, Rjb = 0, Frv = 0, Fnm = 0, Ztor = 0, Dip = 0, Vs30 = 0, Z25 = 0, T = 0;
};

// The outputs: the median and the intra-event, inter-event, total and
// arbitrary-component standard deviations of ln Y. Where the arithmetic
// gives a NaN (a coefficient of 1e39 is infinite, for one), Y, Sigma, SigT
// and SigArb hold the positive quiet NaN 0x7fc00000 on every machine; Tau
// is the row's TauLnY, bit for bit.
struct ModelResult {
  float Y = 0, Sigma = 0, Tau = 0, SigT = 0, SigArb = 0;
};

// The square root of the model that met a negative argument (error 22) and
// the values under it. SigLnYB = sqrt(SigLnY^2 - SigLnAF^2) of the selected
// row; SigLnPgaB = sqrt(SigLnY22^2 - SigLnAF^2), row 22's SigLnY with the
// selected row's SigLnAF; Sigma = sqrt(SigLnYB^2 + SigLnAF^2 + alpha^2
// SigLnPgaB^2 + 2 alpha Rho SigLnYB SigLnPgaB), which only a Rho outside
// [-1, 1] (or rounding at Rho = +-1) can make negative.
struct NegativeRoot {
  enum class Root { SigLnYB, SigLnPgaB, Sigma };
  Root root = Root::SigLnYB;
  float argument = 0;  // the radicand rounded to 32 bits: negative and finite
  float SigLnY = 0;    // the selected row's for SigLnYB and Sigma, row 22's for SigLnPgaB
  float SigLnAF = 0;   // the selected row's
  // For Sigma only:
  float SigLnYB = 0, SigLnPgaB = 0;
  double alpha = 0;  // the scenario's nonlinear-site factor
  float Rho = 0;     // the selected row's
};

std::string_view root_name(NegativeRoot::Root root);  // "SigLnYB", "SigLnPgaB", "Sigma"

struct EvaluationError {
  enum class Kind {
    input_not_finite,      // `input` names the NaN or infinite one
    vs30_not_positive,     // Vs30 not above 0: the site term takes its logarithm
    period_not_in_table,   // no row carries the scenario's T
    negative_square_root,  // error 22: `negative_root` says which root and why
    sizes_differ,          // a batch whose result span is not as long as its scenarios
  };
  Kind kind;
  std::string_view input = {};  // "Mw", "Rrup", ... for input_not_finite
  NegativeRoot negative_root = {};  // for negative_square_root

  // The table program's error number (22), or 0 where it has none.
  int error_number() const { return kind == Kind::negative_square_root ? 22 : 0; }
  // Plain words; for error 22 the root and the values under it, e.g. "the
  // model asked for the square root of a negative number: Sigma's argument
  // SigLnYB^2 + ... is -0.0002076, with alpha -1.239 and Rho 1.2 (...)".
  std::string message() const;
};

Expected<ModelResult, EvaluationError> evaluate(const CoefficientTable& table, const Scenario& scenario);

// The first output of a result that is NaN or infinite ("Y", "Sigma",
// "Tau", "SigT", "SigArb"), or nothing. The model computes whatever its
// coefficients give: a coefficient that overflowed the 32-bit range, or a
// scenario far beyond the model's ranges, can give such a result, which a
// tool must not pass on as a number.
std::optional<std::string_view> not_finite_output(const ModelResult& r);

struct BatchError {
  std::size_t index;  // of the first scenario that failed
  EvaluationError error;
};

// The arithmetic of a batch or a spectrum: by default on the CPU's vector
// lanes where it has them (AVX2), else scalar; `scalar` forces the scalar
// kernel, as VESK_KERNEL=scalar in the environment does. Both give the
// same bits and the same errors: a lane whose rounding the vector kernel
// cannot decide is evaluated by the scalar kernel.
enum class Kernel { automatic, scalar };

struct BatchOptions {
  Kernel kernel = Kernel::automatic;
};

// results[i] = evaluate(table, scenarios[i]), in order, up to the first
// scenario that fails: the results before it are set, the rest untouched.
std::optional<BatchError> evaluate(const CoefficientTable& table, std::span<const Scenario> scenarios,
                                   std::span<ModelResult> results, BatchOptions options = {});

struct SpectrumPoint {
  std::size_t row = 0;  // 1 to 24
  float T = 0;
  ModelResult result;
  std::optional<EvaluationError> error;  // only negative_square_root, for this row alone
};

// Every row of the table, in file order, for one scenario whose T is not
// looked at: the rock motion is formed once for all rows. A row's point is
// bit for bit evaluate() with that row's period, unless an earlier row
// carries the same period (evaluate() takes the first).
Expected<std::array<SpectrumPoint, kRowCount>, EvaluationError> evaluate_spectrum(const CoefficientTable& table,
                                                                                   const Scenario& scenario,
                                                                                   BatchOptions options = {});

// The rule a scenario breaks, if any, for tools that take scenarios from
// people: every input finite, Mw above 0, distances not negative, Rjb not
// above Rrup, Vs30 above 0, Dip in (0, 90], Ztor and Z25 not negative, Rrup
// not below Ztor, Frv and Fnm each 0 or 1 and not both 1. The model itself
// computes whatever finite inputs it is given, but for a Vs30 not above 0.
struct ScenarioProblem {
  std::string_view input;  // the input at fault, as in Scenario
  std::string_view rule;   // plain words, e.g. "Rjb must not exceed Rrup"
};
std::optional<ScenarioProblem> check_scenario(const Scenario& scenario);

}  // namespace vesk
