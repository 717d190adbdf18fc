/*
 * Finds the spectral rows whose ln Y strays from the straight line, in log period, between their
 * two neighbours. Candidate rows are picked once from the table, then each reference scenario is
 * evaluated over the whole table and each candidate keeps its largest departure. A final pass
 * drops candidates within the limit or outdone by an adjacent candidate. The candidate list and
 * the list of largest departures share one index throughout.
 */
#include "core/period_departures.h"

#include <cmath>
#include <optional>

#include "vesk/sweeps.h"

namespace vesk {

namespace {

// The reference scenarios: two magnitudes, two distances, two site classes.
std::vector<Scenario> reference_scenarios() {
  std::vector<Scenario> scenarios;
  for (float Mw : kDepartureMagnitudes) {
    for (float distance : kDepartureDistances) {
      for (float Vs30 : kDepartureVs30) {
        Scenario s = default_scenario();
        s.Mw = Mw;
        s.Rrup = distance;
        s.Rjb = distance;
        s.Vs30 = Vs30;
        scenarios.push_back(s);
      }
    }
  }
  return scenarios;
}

struct Neighbours {
  std::size_t row, before, after;
};

// Each spectral row with a spectral row of shorter period just before it
// and one of longer period just after it, in file order.
std::vector<Neighbours> rows_between_neighbours(const CoefficientTable& table) {
  std::vector<std::size_t> spectral;
  for (std::size_t r = 1; r <= kRowCount; ++r) {
    if (table.row(r).T > 0) spectral.push_back(r);
  }
  std::vector<Neighbours> rows;
  // The first and last spectral rows lack a neighbour on one side, so they are never candidates.
  // Writing i + 1 < size also avoids unsigned wraparound when the list is empty.
  for (std::size_t i = 1; i + 1 < spectral.size(); ++i) {
    const float before = table.row(spectral[i - 1]).T, T = table.row(spectral[i]).T,
                after = table.row(spectral[i + 1]).T;
    if (before < T && T < after) rows.push_back({spectral[i], spectral[i - 1], spectral[i + 1]});
  }
  return rows;
}

// Empty for a failed point or a Y that is zero, negative, NaN or infinite, so no such value
// reaches the interpolation.
std::optional<double> log_motion(const SpectrumPoint& point) {
  if (point.error || !(point.result.Y > 0) || !std::isfinite(point.result.Y)) return std::nullopt;
  return std::log(static_cast<double>(point.result.Y));
}

}  // namespace

std::vector<PeriodDeparture> departures_across_periods(const CoefficientTable& table, double limit) {
  const std::vector<Neighbours> rows = rows_between_neighbours(table);
  std::vector<PeriodDeparture> largest(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    largest[i].row = rows[i].row;
    largest[i].T = table.row(rows[i].row).T;
    largest[i].before = rows[i].before;
    largest[i].after = rows[i].after;
  }
  for (const Scenario& s : reference_scenarios()) {
    auto spectrum = evaluate_spectrum(table, s);
    if (!spectrum) continue;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& points = *spectrum;
      // Rows count from 1, points from 0.
      std::optional<double> before = log_motion(points[rows[i].before - 1]);
      std::optional<double> here = log_motion(points[rows[i].row - 1]);
      std::optional<double> after = log_motion(points[rows[i].after - 1]);
      if (!before || !here || !after) continue;
      const double log_before = std::log(static_cast<double>(table.row(rows[i].before).T));
      const double log_here = std::log(static_cast<double>(table.row(rows[i].row).T));
      const double log_after = std::log(static_cast<double>(table.row(rows[i].after).T));
      // With periods 0.5, 1 and 2 and neighbours' ln Y of -1 and -2, the line gives -1.5 at 1. The
      // divisor is above 0 because the periods strictly increase.
      const double line = *before + (*after - *before) * (log_here - log_before) / (log_after - log_before);
      const double departure = *here - line;
      if (std::fabs(departure) > std::fabs(largest[i].departure)) {
        largest[i].departure = departure;
        largest[i].scenario = s;
      }
    }
  }
  std::vector<PeriodDeparture> found;
  for (std::size_t i = 0; i < largest.size(); ++i) {
    const double size = std::fabs(largest[i].departure);
    if (!(size > limit)) continue;
    // A neighbour that departs further is the likelier culprit.
    if (i > 0 && rows[i - 1].row == rows[i].before && std::fabs(largest[i - 1].departure) > size) continue;
    // A row 0.6 off shifts an evenly spaced neighbour's line by 0.3, so only the larger departure
    // is kept; equal ones both stay.
    if (i + 1 < rows.size() && rows[i + 1].row == rows[i].after && std::fabs(largest[i + 1].departure) > size) continue;
    found.push_back(largest[i]);
  }
  return found;
}

}  // namespace vesk
