// The check of a coefficient table across its periods: a model's spectrum
// is smooth in log period, so a row whose ln Y stands off the line through
// its two neighbours' (in log period) at a few reference scenarios most
// likely has a typing error in one of its coefficients.
//
//   for (const vesk::PeriodDeparture& d : vesk::departures_across_periods(table))
//     // d.row 14, d.T 1, d.scenario Mw 7, Rrup 50, Vs30 300, d.departure 0.54, rows 13 and 15
#pragma once

#include <cstddef>
#include <vector>

#include "vesk/check.h"
#include "vesk/coefficients.h"
#include "vesk/model.h"

namespace vesk {

struct PeriodDeparture {
  std::size_t row = 0;  // 1 to 24
  float T = 0;
  std::size_t before = 0, after = 0;  // the neighbouring rows
  Scenario scenario;                  // where the departure is largest
  double departure = 0;               // ln Y minus the line's, at that scenario
};

// The spectral rows (T above 0) between two spectral neighbours of shorter
// and longer period whose largest departure at the reference scenarios
// (vesk/check.h) exceeds the limit and is no smaller than its neighbours'
// (a typing error in one row also moves its neighbours' lines).
std::vector<PeriodDeparture> departures_across_periods(const CoefficientTable& table,
                                                       double limit = kLargestDepartureAcrossPeriods);

}  // namespace vesk
