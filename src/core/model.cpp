/*
 * Evaluates the ground motion model for one scenario, a batch, all rows of the table, or a list of
 * periods. Each path checks its input, forms the rock motion, evaluates rows and, for a period
 * between two rows, interpolates their results. The batch and the spectrum try the vector lanes
 * first and fall back on the scalar evaluate_model for what the lanes leave open. Failures come
 * back as values, and a batch reports the index of the first one. check_scenario is a separate,
 * stricter test that the evaluations here do not call.
 */
#include "vesk/model.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/ground_motion.h"
#include "core/interpolation.h"
#include "core/vector_kernel.h"
#include "vesk/real_text.h"
#include "vesk/scenario_inputs.h"

namespace vesk {

namespace {

// A float is NaN or infinite exactly when its eight exponent bits are all ones. For 1.0f the
// masked bits are 0x3f800000, so it counts as finite.
bool finite(float x) { return (std::bit_cast<std::uint32_t>(x) & 0x7f800000u) != 0x7f800000u; }

// Every input finite, T only when asked: one expression, unrolled.
template <std::size_t... I>
bool all_finite(const Scenario& s, bool with_period, std::index_sequence<I...>) {
  // The fold joins one test per entry of kScenarioInputs with &&. A T that is not finite still
  // passes when with_period is false.
  return ((finite(s.*kScenarioInputs[I].field) || (kScenarioInputs[I].field == &Scenario::T && !with_period)) && ...);
}

// The first input that is NaN or infinite; T only when asked, since a
// spectrum does not look at it.
std::optional<std::string_view> not_finite(const Scenario& s, bool with_period) {
  // Nearly always every input is finite: one test of them all first.
  if (all_finite(s, with_period, std::make_index_sequence<kScenarioInputs.size()>())) return std::nullopt;
  // Reached only when some input has failed. The name returned is the first in the order of
  // kScenarioInputs, whatever else is wrong.
  for (const ScenarioInput& input : kScenarioInputs) {
    if (input.field == &Scenario::T && !with_period) continue;
    if (!std::isfinite(s.*input.field)) return input.name;
  }
  return std::nullopt;
}

// The coefficients as written, the values derived from them to 4 digits.
std::string negative_root_text(const NegativeRoot& n) {
  std::string text = "the model asked for the square root of a negative number: ";
  const std::string argument = rounded_text(n.argument, 4);
  switch (n.root) {
    case NegativeRoot::Root::SigLnYB:
      return text + "SigLnYB's argument SigLnY^2 - SigLnAF^2 is " + argument + ", with the selected row's SigLnY " +
             shortest_text(n.SigLnY) + " and SigLnAF " + shortest_text(n.SigLnAF);
    case NegativeRoot::Root::SigLnPgaB:
      return text + "SigLnPgaB's argument SigLnY22^2 - SigLnAF^2 is " + argument + ", with row 22's SigLnY " +
             shortest_text(n.SigLnY) + " and the selected row's SigLnAF " + shortest_text(n.SigLnAF);
    case NegativeRoot::Root::Sigma:
      text += "Sigma's argument SigLnYB^2 + SigLnAF^2 + alpha^2 SigLnPgaB^2 + 2 alpha Rho SigLnYB SigLnPgaB is " +
              argument + ", with alpha " + rounded_text(n.alpha, 4) + " and Rho " + shortest_text(n.Rho) +
              " (SigLnYB " + rounded_text(n.SigLnYB, 4) + ", SigLnPgaB " + rounded_text(n.SigLnPgaB, 4) + ", SigLnAF " +
              shortest_text(n.SigLnAF) + ")";
      // With Rho in [-1, 1] the argument is at least (SigLnYB - |alpha| SigLnPgaB)^2 + SigLnAF^2
      // for deviations that are not negative, so apart from rounding only a Rho outside that range
      // can make it negative. The negated test also catches a NaN.
      if (!(n.Rho >= -1.0f && n.Rho <= 1.0f)) text += ": a Rho outside [-1, 1] lets the cross term outweigh the rest";
      return text;
  }
  return text;
}

EvaluationError negative_square_root(const ModelOutcome& outcome, std::size_t row) {
  return {EvaluationError::Kind::negative_square_root, {}, outcome.negative_root, row};
}

// `rock` must have been formed from the same table's kRockRow and the same scenario; a different T
// is allowed, since the rock motion does not depend on it. The row number goes into the error, so
// that a failure at an interpolated period tells which of the two rows caused it.
Expected<ModelResult, EvaluationError> evaluate_row(const CoefficientTable& table, std::size_t number,
                                                    const Scenario& s, const RockMotion& rock) {
  ModelOutcome outcome = evaluate_model(table.row(number), table.row(kRockRow), s, rock);
  if (outcome.negative_square_root) return unexpected(negative_square_root(outcome, number));
  return outcome.result;
}

// The site term takes the logarithm of Vs30: at 0 or below the model would
// give Y = 0 or NaN without a word.
bool outside_domain(const Scenario& s) { return !(s.Vs30 > 0); }

// Expects inputs already found finite, as evaluate() makes sure of. Vs30 is tested before the
// period, so a scenario wrong in both is reported for Vs30.
Expected<ModelResult, EvaluationError> evaluate_checked(const CoefficientTable& table, const Scenario& s,
                                                        PeriodRule rule) {
  if (outside_domain(s)) return unexpected(EvaluationError{EvaluationError::Kind::vs30_not_positive, "Vs30"});
  Expected<PeriodRows, EvaluationError> rows = find_period_rows(table, s.T, rule);
  if (!rows) return unexpected(rows.error());
  // The rock motion does not depend on the period: both rows of an
  // interpolated period take it formed once.
  const RockMotion rock = rock_motion(table.row(kRockRow), s);
  // The table carries this very period: one row answers and there is nothing to interpolate.
  if (!rows->interpolated()) return evaluate_row(table, rows->row, s, rock);
  Expected<ModelResult, EvaluationError> shorter =
      evaluate_row(table, rows->row, at_period(s, table.row(rows->row).T), rock);
  // The shorter period's failure is returned before the longer one is tried. evaluate_periods
  // keeps the same order, so both report the same row.
  if (!shorter) return shorter;
  Expected<ModelResult, EvaluationError> longer =
      evaluate_row(table, rows->upper, at_period(s, table.row(rows->upper).T), rock);
  if (!longer) return longer;
  // The weight is linear in ln T. Between rows at 0.1 s and 0.4 s, a period of 0.2 s has weight ln
  // 2 / ln 4 = 0.5, and Y values of 0.2 and 0.8 then give 0.4.
  return interpolate(*shorter, *longer, rows->weight);
}

}  // namespace

std::string_view root_name(NegativeRoot::Root root) {
  switch (root) {
    case NegativeRoot::Root::SigLnYB: return "SigLnYB";
    case NegativeRoot::Root::SigLnPgaB: return "SigLnPgaB";
    case NegativeRoot::Root::Sigma: return "Sigma";
  }
  return "";
}

// Only the negative square root builds its text from the values the error carries. The text for an
// input that is not finite leaves out the input's name, which the error holds separately.
std::string EvaluationError::message() const {
  switch (kind) {
    case Kind::input_not_finite: return "an input is NaN or infinite";
    case Kind::vs30_not_positive: return "Vs30 must be above 0";
    case Kind::period_not_in_table: return "no row of the coefficient table carries this period";
    case Kind::period_outside_table:
      return "the period lies outside the table's spectral periods: results are interpolated between them, "
             "never extrapolated";
    case Kind::negative_square_root: return negative_root_text(negative_root);
    case Kind::sizes_differ: return "the result span is not as long as the scenario span";
  }
  return "";
}

// Checks the results, not the inputs: finite inputs can still overflow to an infinite output. The
// first such output in the order listed is named.
std::optional<std::string_view> not_finite_output(const ModelResult& r) {
  const std::pair<float, std::string_view> outputs[] = {
      {r.Y, "Y"}, {r.Sigma, "Sigma"}, {r.Tau, "Tau"}, {r.SigT, "SigT"}, {r.SigArb, "SigArb"}};
  for (const auto& [value, name] : outputs) {
    if (!finite(value)) return name;
  }
  return std::nullopt;
}

Expected<ModelResult, EvaluationError> evaluate(const CoefficientTable& table, const Scenario& scenario,
                                                PeriodRule rule) {
  if (std::optional<std::string_view> input = not_finite(scenario, true)) {
    return unexpected(EvaluationError{EvaluationError::Kind::input_not_finite, *input});
  }
  return evaluate_checked(table, scenario, rule);
}

// Returns nothing on success, otherwise the first failing scenario's index with its error. In the
// scalar loop the results before that index have been written by then.
std::optional<BatchError> evaluate(const CoefficientTable& table, std::span<const Scenario> scenarios,
                                   std::span<ModelResult> results, BatchOptions options) {
  // Index 0 is only a placeholder here, as the error concerns the spans and not a scenario.
  if (results.size() != scenarios.size()) {
    return BatchError{0, EvaluationError{EvaluationError::Kind::sizes_differ}};
  }
  // The vector lanes take finite scenarios of the model's domain: they run
  // up to the first scenario outside it, which fails there unless an
  // earlier one fails first.
  std::size_t domain_end = scenarios.size();
  // Stops at the first scenario that either test rejects. If that one is not finite, domain_end
  // stays at the full size and the run below reports it. With a NaN in scenario 3 and a Vs30 of 0
  // in scenario 5, the batch fails at 3; with the two swapped, domain_end is 3.
  for (std::size_t i = 0; i < scenarios.size(); ++i) {
    if (not_finite(scenarios[i], true)) break;
    if (outside_domain(scenarios[i])) {
      domain_end = i;
      break;
    }
  }
  if (domain_end < scenarios.size()) {
    // The call goes one level deep: each scenario before domain_end has passed both tests, so the
    // inner call finds no domain end of its own. An error found there has the lower index and
    // wins. The results before domain_end are filled in either way.
    if (std::optional<BatchError> earlier =
            evaluate(table, scenarios.first(domain_end), results.first(domain_end), options)) {
      return earlier;
    }
    return BatchError{domain_end, EvaluationError{EvaluationError::Kind::vs30_not_positive, "Vs30"}};
  }
  LaneRun on_lanes = evaluate_on_lanes(table, scenarios, results, chosen_vector_isa(options.kernel), options.periods);
  // When the lanes decline the batch, the scalar loop starts again from the first scenario and
  // overwrites the results.
  if (on_lanes.taken) return on_lanes.error;
  for (std::size_t i = 0; i < scenarios.size(); ++i) {
    Expected<ModelResult, EvaluationError> result = evaluate(table, scenarios[i], options.periods);
    if (!result) return BatchError{i, result.error()};
    results[i] = *result;
  }
  return std::nullopt;
}

// The scenario's own T is ignored, even when it is NaN, because each row is evaluated at the row's
// period. A negative square root is stored in its row's point and does not end the spectrum; only
// a bad scenario fails the whole call.
Expected<std::array<SpectrumPoint, kRowCount>, EvaluationError> evaluate_spectrum(const CoefficientTable& table,
                                                                                  const Scenario& scenario,
                                                                                  BatchOptions options) {
  if (std::optional<std::string_view> input = not_finite(scenario, false)) {
    return unexpected(EvaluationError{EvaluationError::Kind::input_not_finite, *input});
  }
  if (outside_domain(scenario)) return unexpected(EvaluationError{EvaluationError::Kind::vs30_not_positive, "Vs30"});
  const CoefficientRow& rock_row = table.row(kRockRow);
  const RockMotion rock = rock_motion(rock_row, scenario);
  std::array<ModelResult, kRowCount> on_lanes;
  std::array<bool, kRowCount> decided;
  // `decided` has no initial values, so this call must set an entry for each row before the loop
  // reads them.
  spectrum_on_lanes(table, scenario, rock, on_lanes, decided, chosen_vector_isa(options.kernel));
  std::array<SpectrumPoint, kRowCount> points{};
  for (std::size_t number = 1; number <= kRowCount; ++number) {
    const CoefficientRow& row = table.row(number);
    Scenario s = scenario;
    s.T = row.T;
    SpectrumPoint& point = points[number - 1];
    point.row = number;
    point.T = row.T;
    // A row the lanes did not decide goes through evaluate_model, which also supplies the details
    // of a negative square root.
    if (decided[number - 1]) {
      point.result = on_lanes[number - 1];
      continue;
    }
    ModelOutcome outcome = evaluate_model(row, rock_row, s, rock);
    if (outcome.negative_square_root) {
      point.error = negative_square_root(outcome, number);
    } else {
      point.result = outcome.result;
    }
  }
  return points;
}

// Evaluates the table's rows once and answers each period from those points, so a long list of
// periods costs little more than one spectrum. A row that failed matters only if a requested
// period uses it.
std::optional<BatchError> evaluate_periods(const CoefficientTable& table, const Scenario& scenario,
                                           std::span<const float> periods, std::span<ModelResult> results,
                                           BatchOptions options) {
  if (results.size() != periods.size()) return BatchError{0, EvaluationError{EvaluationError::Kind::sizes_differ}};
  // With no periods the scenario is not looked at, so even a bad one gives no error.
  if (periods.empty()) return std::nullopt;
  Expected<std::array<SpectrumPoint, kRowCount>, EvaluationError> spectrum =
      evaluate_spectrum(table, scenario, options);
  // A fault of the scenario affects all periods alike and is reported at the first.
  if (!spectrum) return BatchError{0, spectrum.error()};
  // A row's point, or its error 22, as evaluate() gives it at that row's period.
  const auto row_result = [&](std::size_t number) -> Expected<ModelResult, EvaluationError> {
    const SpectrumPoint& point = (*spectrum)[number - 1];
    if (point.error) return unexpected(*point.error);
    return point.result;
  };
  const PeriodFinder finder(table);
  for (std::size_t i = 0; i < periods.size(); ++i) {
    // The spectrum left T unchecked, so each period is tested here, with the same error kind and
    // input name as evaluate() gives.
    if (!std::isfinite(periods[i])) {
      return BatchError{i, EvaluationError{EvaluationError::Kind::input_not_finite, scenario_input(&Scenario::T).name}};
    }
    Expected<PeriodRows, EvaluationError> rows = finder.find(periods[i], options.periods);
    if (!rows) return BatchError{i, rows.error()};
    Expected<ModelResult, EvaluationError> shorter = row_result(rows->row);
    if (!shorter) return BatchError{i, shorter.error()};
    if (!rows->interpolated()) {
      // An exact row's result is copied as it is, so it never passes through the logarithm and
      // exponential of interpolate().
      results[i] = *shorter;
      continue;
    }
    Expected<ModelResult, EvaluationError> longer = row_result(rows->upper);
    if (!longer) return BatchError{i, longer.error()};
    results[i] = interpolate(*shorter, *longer, rows->weight);
  }
  return std::nullopt;
}

// Returns the first problem only. Testing for finite inputs first matters, since a NaN would slip
// through comparisons such as Rrup < 0, which are false for it.
std::optional<ScenarioProblem> check_scenario(const Scenario& s) {
  if (std::optional<std::string_view> input = not_finite(s, true))
    return ScenarioProblem{*input, "must be a finite number"};
  if (!(s.Mw > 0)) return ScenarioProblem{"Mw", "Mw must be above 0"};
  if (s.Rrup < 0) return ScenarioProblem{"Rrup", "a distance must not be negative"};
  if (s.Rjb < 0) return ScenarioProblem{"Rjb", "a distance must not be negative"};
  // Equal distances pass.
  if (s.Rjb > s.Rrup) return ScenarioProblem{"Rjb", "Rjb must not exceed Rrup"};
  if (!(s.Vs30 > 0)) return ScenarioProblem{"Vs30", "Vs30 must be above 0"};
  // A vertical dip of 90 is accepted, a dip of 0 is not.
  if (!(s.Dip > 0 && s.Dip <= 90)) return ScenarioProblem{"Dip", "Dip must lie in (0, 90] degrees"};
  if (s.Ztor < 0) return ScenarioProblem{"Ztor", "a depth must not be negative"};
  if (s.Z25 < 0) return ScenarioProblem{"Z25", "a depth must not be negative"};
  // The closest point of a rupture lies no shallower than its top.
  if (s.Rrup < s.Ztor) return ScenarioProblem{"Rrup", "Rrup must not be less than Ztor"};
  if (s.Frv != 0 && s.Frv != 1) return ScenarioProblem{"Frv", "Frv must be 0 or 1"};
  if (s.Fnm != 0 && s.Fnm != 1) return ScenarioProblem{"Fnm", "Fnm must be 0 or 1"};
  // Both flags may be 0; only the pair 1 and 1 is refused.
  if (s.Frv == 1 && s.Fnm == 1) return ScenarioProblem{"Fnm", "Frv and Fnm must not both be 1"};
  return std::nullopt;
}

}  // namespace vesk
