#include "core/interpolation.h"

#include <cmath>

#include "vesk/rounding.h"

namespace vesk {

namespace {

double wide(float x) { return static_cast<double>(x); }

// Periods a spectral row may lend its results to a neighbour with.
bool spectral(float T) { return T > 0.0f && std::isfinite(T); }

// The rows of T, `ln_period(number)` the logarithm of a row's period.
template <typename LnPeriod>
Expected<PeriodRows, EvaluationError> rows_of(const CoefficientTable& table, float T, PeriodRule rule,
                                              LnPeriod&& ln_period) {
  if (std::optional<std::size_t> row = find_period_row(table, T)) return PeriodRows{*row, 0, 0.0};
  if (rule == PeriodRule::exact || !spectral(T)) {
    return unexpected(EvaluationError{EvaluationError::Kind::period_not_in_table});
  }
  // The nearest spectral period on each side; a strict comparison keeps
  // the first row of a period that repeats.
  std::size_t lower = 0, upper = 0;
  for (std::size_t number = 1; number <= kRowCount; ++number) {
    const float period = table.row(number).T;
    if (!spectral(period)) continue;
    if (period < T && (lower == 0 || period > table.row(lower).T)) lower = number;
    if (period > T && (upper == 0 || period < table.row(upper).T)) upper = number;
  }
  if (lower == 0 || upper == 0) return unexpected(EvaluationError{EvaluationError::Kind::period_outside_table});
  const double lnT1 = ln_period(lower);
  const double lnT2 = ln_period(upper);
  return PeriodRows{lower, upper, (std::log(wide(T)) - lnT1) / (lnT2 - lnT1)};
}

}  // namespace

Expected<PeriodRows, EvaluationError> find_period_rows(const CoefficientTable& table, float T, PeriodRule rule) {
  return rows_of(table, T, rule, [&](std::size_t number) { return std::log(wide(table.row(number).T)); });
}

PeriodFinder::PeriodFinder(const CoefficientTable& table) : table_(table) {
  for (std::size_t number = 1; number <= kRowCount; ++number) {
    const float T = table.row(number).T;
    ln_period_[number - 1] = spectral(T) ? std::log(wide(T)) : 0.0;
  }
}

Expected<PeriodRows, EvaluationError> PeriodFinder::find(float T, PeriodRule rule) const {
  return rows_of(table_, T, rule, [this](std::size_t number) { return ln_period_[number - 1]; });
}

std::optional<PeriodRange> spectral_period_range(const CoefficientTable& table) {
  std::optional<PeriodRange> range;
  for (const CoefficientRow& row : table.rows) {
    if (!spectral(row.T)) continue;
    if (!range) range = PeriodRange{row.T, row.T};
    if (row.T < range->shortest) range->shortest = row.T;
    if (row.T > range->longest) range->longest = row.T;
  }
  return range;
}

ModelResult interpolate(const ModelResult& shorter, const ModelResult& longer, double weight) {
  // (1 - w) a + w b rather than a + w (b - a): a median of 0 (ln Y of
  // -infinity) at one end stays 0 instead of becoming NaN.
  const auto between = [weight](double a, double b) { return (1.0 - weight) * a + weight * b; };
  ModelResult r;
  r.Y = round_to_float(std::exp(between(std::log(wide(shorter.Y)), std::log(wide(longer.Y)))));
  r.Sigma = round_to_float(between(wide(shorter.Sigma), wide(longer.Sigma)));
  r.Tau = round_to_float(between(wide(shorter.Tau), wide(longer.Tau)));
  r.SigT = round_to_float(between(wide(shorter.SigT), wide(longer.SigT)));
  r.SigArb = round_to_float(between(wide(shorter.SigArb), wide(longer.SigArb)));
  return r;
}

}  // namespace vesk
