// The interpolation between two rows' results (see PeriodRule in
// vesk/model.h for the rule): the single evaluation, the batch on vector
// lanes and the many-periods spectrum all end in this one function.
#pragma once

#include <array>

#include "vesk/model.h"

namespace vesk {

// find_period_rows with the logarithms of the table's periods taken once,
// for the evaluations of many periods: the same rows and weight, bit for
// bit, with one logarithm a period instead of three.
class PeriodFinder {
 public:
  explicit PeriodFinder(const CoefficientTable& table);
  Expected<PeriodRows, EvaluationError> find(float T, PeriodRule rule) const;

 private:
  const CoefficientTable& table_;
  std::array<double, kRowCount> ln_period_;  // of each row, in file order
};

// ln Y and the four standard deviations interpolated at `weight` between
// the results at the shorter period T1 and the longer T2, in 64-bit
// arithmetic, each rounded once to 32 bits.
ModelResult interpolate(const ModelResult& shorter, const ModelResult& longer, double weight);

// The scenario at a row's own period, as a neighbouring row is evaluated.
inline Scenario at_period(Scenario s, float T) {
  s.T = T;
  return s;
}

}  // namespace vesk
