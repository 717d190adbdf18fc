// The run of `vesk hazard`, shared with the figures that draw it (vesk plot
// hazard, uhs, deagg): its options, read and checked by one piece of code,
// and what it computes, before it is written as a table or drawn.
//
//   HazardOptions options;                     // filled by add_hazard_options
//   HazardPlan plan = plan_hazard(options);    // usage errors thrown, as CLI errors
//   std::optional<HazardResult> result = compute_hazard("plot hazard", "VESK_COEFS.TXT", options, plan);
//   if (!result) return kDataFault;            // the fault reported, as "vesk plot hazard: ..."
//   for (std::size_t site = 0; site < result->sites.size(); ++site) use(result->curve(site, 0));
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "tool/output.h"
#include "tool/scenario_options.h"
#include "vesk/hazard.h"

namespace vesk::tool {

struct HazardOptions {
  std::string ruptures;
  std::string sites;             // with it, --ruptures is a rupture list
  SecondaryOptions site_inputs;  // --vs30, --z25 for sites without their own
  std::string imts;
  std::string levels = "0.001:3:40";
  std::string truncation = "3";
  std::string sigma = "sigt";
  std::string years = "50";
  std::string uhs;
  std::string deaggregation;
  double magnitude_bin = 0.5, distance_bin = 10, epsilon_bin = 1;
  unsigned threads = 0;
  bool exact_periods = false;
  bool allow_extreme = false;    // inputs beyond their physical limits are evaluated
  bool allow_nonfinite = false;  // a NaN or infinite result makes its curve nan, not a fault
};

// Which of the outputs a command gives, and so which options it takes.
enum class HazardOutputs {
  any,             // vesk hazard: curves, or --uhs, or --deagg
  curves,          // the curves alone
  uniform_hazard,  // --uhs, required
  deaggregation,   // --deagg, required, with its bins
};

// --ruptures, --sites, --vs30, --z25, --imt, --exact-periods, --levels, --truncation, --sigma, --years, --threads,
// --allow-extreme, --allow-nonfinite, and --uhs, --deagg and the bins as `outputs` says.
void add_hazard_options(CLI::App& command, HazardOptions& options, HazardOutputs outputs);

// The options read: what the run needs besides the files.
struct HazardPlan {
  std::vector<float> periods;
  std::optional<IntensityLevels> levels;
  Truncation truncation;
  bool arbitrary_component = false;
  float years = 50;
  std::vector<float> return_periods;  // --uhs
  float deaggregation_period = 0;     // --deagg; 0 without it
  DeaggregationBins bins;             // of --deagg
};

// Usage errors thrown as CLI::ValidationError, naming the option.
HazardPlan plan_hazard(const HazardOptions& options);

struct HazardResult {
  HazardPlan plan;
  std::vector<std::string> sites;  // in the order they first appear
  std::vector<double> rates;       // site by site, period by period, level by level
  std::vector<bool> interpolated;  // per period: between two of the table's rows
  // With --deagg, one of each per site and period: the level at the
  // return period and its deaggregation (none where nothing exceeds it).
  std::vector<UniformHazardLevel> deaggregation_levels;
  std::vector<std::optional<DeaggregationResult>> deaggregations;

  std::span<const double> curve(std::size_t site, std::size_t period) const {
    const std::size_t size = plan.levels->size();
    return std::span<const double>(rates).subspan((site * plan.periods.size() + period) * size, size);
  }
};

// The curves of every site and period (and, with a deaggregation period,
// the second reading); nothing after a fault reported under `command`,
// whose refusal of a result that is not finite tells what --allow-nonfinite
// does as `allowance` says (a deaggregation refuses it all the same).
std::optional<HazardResult> compute_hazard(std::string_view command, const std::string& coefficient_file,
                                           const HazardOptions& options, HazardPlan plan,
                                           NonFiniteAllowance allowance = NonFiniteAllowance::written);

// The table `vesk hazard` writes of it: the deaggregation with a
// deaggregation period, else the uniform-hazard levels with return
// periods, else the curves.
std::string hazard_table(const HazardResult& result, OutputFormat format);

// "interpolated", "at_least", "at_most": as the tables write it.
std::string uniform_hazard_bound(LevelBound bound);

// An edge of a deaggregation bin as the table writes it: the end bins are
// open (-inf below the first, inf above the last), except below the first
// distance bin (open_below false), as no distance lies below 0.
double bin_edge(const BinAxis& axis, std::size_t bin, bool upper, bool open_below = true);

// What the input is and how the hazard is computed, for --help.
std::string hazard_footer();

}  // namespace vesk::tool
