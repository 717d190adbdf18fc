// The ground-motion model for any scenario: the median Y (g; PGV in cm/s)
// and four standard deviations of ln Y, bit for bit as the table program
// prints them, from one kernel, at any period the table spans.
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
    period_not_in_table,   // no row carries the scenario's T (exact periods, or T not above 0)
    period_outside_table,  // a T above 0 shorter or longer than every spectral period of the table
    negative_square_root,  // error 22: `negative_root` says which root and why
    sizes_differ,          // a batch whose result span is not as long as its scenarios
  };
  Kind kind;
  std::string_view input = {};      // "Mw", "Rrup", ... for input_not_finite
  NegativeRoot negative_root = {};  // for negative_square_root
  std::size_t row = 0;              // for negative_square_root: the row (1 to 24) whose evaluation met it

  // The table program's error number (22), or 0 where it has none.
  int error_number() const { return kind == Kind::negative_square_root ? 22 : 0; }
  // Plain words; for error 22 the root and the values under it, e.g. "the
  // model asked for the square root of a negative number: Sigma's argument
  // SigLnYB^2 + ... is -0.0002076, with alpha -1.239 and Rho 1.2 (...)".
  std::string message() const;
};

// How a period finds its results in the table.
//
// A period that a row carries gives that row's results, bit for bit (the
// first row, if the period repeats); the table program knows no other.
// With PeriodRule::interpolated (the default), a period T strictly between
// two spectral periods T1 < T < T2 of the table (the nearest on each side,
// periods above 0 only, the first row of a period) takes its results from
// both rows: each row is evaluated bit for bit as at its own period (its
// own short-period floor included), giving Y1, Y2 and the standard
// deviations s1, s2, and then, in 64-bit arithmetic,
//   w     = (ln T - ln T1) / (ln T2 - ln T1)
//   ln Y  = (1 - w) ln Y1 + w ln Y2,          Y = exp(ln Y)
//   s     = (1 - w) s1 + w s2                 for Sigma, Tau, SigT and SigArb
// each of the five rounded once to 32 bits at the end. The results are
// interpolated, not the coefficients: the model is nonlinear in them (the
// site term's logarithms, the rock motion's exponential, the roots of the
// standard deviations), so a row of interpolated coefficients would be a
// model no regression made. SigT is interpolated as it stands, like SigArb,
// rather than rebuilt as sqrt(Sigma^2 + Tau^2) from the interpolated Sigma
// and Tau (which a row's SigT is, to its rounding): on the shipped table,
// over 2000 random scenarios (Mw 3 to 8.5, Rrup 1 to 300 km, Vs30 150 to
// 1500 m/s) at the midpoints in ln T of its 20 spectral intervals, the two
// differ by at most 7.7e-5 in ln units (1.6e-4 relative, at 0.12 s), by
// 1.7e-6 in the median: either is sound; SigT as it stands keeps one rule
// for all four.
//
// Refused: a period above 0 below the shortest or above the longest
// spectral period (period_outside_table: no extrapolation), and PGA, PGV,
// PGD or any other period not above 0 that no row carries
// (period_not_in_table): they are never interpolated. PeriodRule::exact
// refuses every period no row carries, as the table program does.
enum class PeriodRule { interpolated, exact };

// The rows a period's results come from.
struct PeriodRows {
  std::size_t row = 0;    // the row that carries T, or that of T1
  std::size_t upper = 0;  // 0, or the row of T2 when T lies between T1 and T2
  double weight = 0;      // w above, in (0, 1) when interpolated
  bool interpolated() const { return upper != 0; }
};

// `kind` is period_not_in_table or period_outside_table when refused.
Expected<PeriodRows, EvaluationError> find_period_rows(const CoefficientTable& table, float T,
                                                       PeriodRule rule = PeriodRule::interpolated);

// The shortest and longest finite spectral period of the table: the span
// open to interpolation (nothing when the table has no spectral row).
struct PeriodRange {
  float shortest = 0, longest = 0;
};
std::optional<PeriodRange> spectral_period_range(const CoefficientTable& table);

Expected<ModelResult, EvaluationError> evaluate(const CoefficientTable& table, const Scenario& scenario,
                                                PeriodRule rule = PeriodRule::interpolated);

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
  PeriodRule periods = PeriodRule::interpolated;
};

// results[i] = evaluate(table, scenarios[i], options.periods), in order, up
// to the first scenario that fails: the results before it are set, the rest
// untouched. An interpolated scenario's two rows go through the vector
// lanes like any other row.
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

// One scenario (its T not looked at) at many periods, as a smooth spectrum
// takes it: results[i] is bit for bit evaluate() at periods[i], the rock
// motion formed once and each row evaluated once for them all (through
// evaluate_spectrum). Stops at the first period that fails, as a batch
// does; a row's error 22 fails only the periods that take that row.
//
//   std::vector<float> T = vesk::log_spaced(0.01f, 10.0f, 100);
//   std::vector<vesk::ModelResult> spectrum(T.size());
//   if (auto failed = vesk::evaluate_periods(table, scenario, T, spectrum)) ...
std::optional<BatchError> evaluate_periods(const CoefficientTable& table, const Scenario& scenario,
                                           std::span<const float> periods, std::span<ModelResult> results,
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
