#include "tool/sweep_options.h"

#include "tool/command.h"
#include "tool/scenario_options.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

namespace {

CLI::Option* list_option(CLI::App& command, const char* name, std::string& value, const std::string& help,
                         const char* type) {
  CLI::Option* option = command.add_option(name, value, help)->type_name(type);
  return value.empty() ? option->required() : option->capture_default_str();
}

}  // namespace

void add_distance_sweep_options(CLI::App& command, DistanceSweepOptions& options, bool one_each) {
  if (one_each) {
    list_option(command, "--mw", options.magnitudes, "Moment magnitude", "MW");
    list_option(command, "--period", options.periods, "Period: seconds, SA(T), PGA, PGV or PGD", "T");
  } else {
    list_option(command, "--mw", options.magnitudes, "Moment magnitudes, e.g. 5,6,7", "MW[,MW...]");
    list_option(command, "--period", options.periods, "Periods: seconds, SA(T), PGA, PGV or PGD, e.g. 0.2,SA(1.0),PGV", "T[,T...]");
  }
  command.add_option("--rrup", options.Rrup, "Rupture distances, km, first and last")
      ->type_name("FIRST:LAST")
      ->capture_default_str();
  command.add_option("--points", options.points, "Distances from first to last, evenly spaced in log, 1 to 100000")
      ->type_name("N")
      ->check(whole_number_from(1, 100000))
      ->capture_default_str();
  command.add_option("--rjb", options.Rjb, "Joyner-Boore distances, km (default: the vertical-rupture rule)")
      ->type_name("FIRST:LAST");
}

SweepDistances sweep_distances(const DistanceSweepOptions& options, float Ztor) {
  SweepDistances d;
  const auto [first, last] = option_range("--rrup", options.Rrup);
  d.Rrup = log_spaced(first, last, options.points);
  if (options.Rjb) {
    const auto [rjb_first, rjb_last] = option_range("--rjb", *options.Rjb);
    d.Rjb = log_spaced(rjb_first, rjb_last, options.points);
    d.Rjb_follows_Rrup = false;
  } else {
    for (float distance : d.Rrup) d.Rjb.push_back(rjb_for_vertical_rupture(distance, Ztor));
  }
  return d;
}

}  // namespace vesk::tool
