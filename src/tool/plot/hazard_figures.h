// The figures of a hazard run (tool/hazard_run.h): the curves, the
// uniform-hazard spectra and the deaggregation, each of every site of the
// result (the command keeps only those the user names with --site).
//
//   HazardResult result = *compute_hazard("plot hazard", "VESK_COEFS.TXT", options, plan);
//   Figure curves = hazard_curves_figure(result, "ruptures.csv");
//   // a panel per period, a curve per site, dashed lines at 10% and 2% in 50 years
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tool/hazard_run.h"
#include "tool/plot/figure.h"

namespace vesk::tool::plot {

// The sites a figure tells apart: one style of the renderer's each.
inline constexpr std::size_t kMaximumHazardSites = 6;
// A deaggregation's panels, one per site and period.
inline constexpr std::size_t kMaximumDeaggregationPanels = 6;

// The result with only the sites at `sites` (indices into result.sites), in that order.
HazardResult with_sites(const HazardResult& result, const std::vector<std::size_t>& sites);

// Annual rate of exceedance against level, log-log, a panel per period and
// a curve per site, with the rates of 10% and 2% probability of exceedance
// in --years years drawn across.
Figure hazard_curves_figure(const HazardResult& result, const std::string& ruptures);

// The level at each return period against period, log-log, a curve per
// site and return period, the PGA at the left edge. Every period is a
// spectral one or 0 (PGA).
Figure uniform_hazard_figure(const HazardResult& result, const std::string& ruptures);

// A panel per site and period: Mw against Rrup, a bar in each bin of
// magnitude and distance as high as its share, stacked by epsilon bin in
// the colours of a scale, the share in percent above it and the mean Mw
// and Rrup marked. Its --data file is the table `vesk hazard --deagg`
// writes, in CSV.
Figure deaggregation_figure(const HazardResult& result, const std::string& ruptures);

}  // namespace vesk::tool::plot
