/*
 * Registers the options of a distance sweep and turns their text into distances, either log-spaced
 * or along a line across a rupture's strike. The two add_ functions only bind options to strings
 * and numbers; sweep_distances and rupture_profile read the range texts later, so a malformed
 * range shows up when they are called. Both fill a SweepDistances whose Rrup and Rjb have equal
 * lengths, which visit_sweep relies on when it indexes the two together.
 */
#include "tool/sweep_options.h"

#include <cmath>
#include <numbers>

#include "tool/command.h"
#include "tool/rupture_file.h"
#include "tool/scenario_options.h"
#include "vesk/geometry.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

namespace {

// Whether the option is required depends on the string bound to it at this moment: empty makes it
// required, anything else becomes the default shown in the help. A command's defaults must
// therefore be set before its options are added.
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
    list_option(command, "--period", options.periods, "Periods: seconds, SA(T), PGA, PGV or PGD, e.g. 0.2,SA(1.0),PGV",
                "T[,T...]");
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
    // Ztor matters only on this path. By the rule in trellis's help, Rrup 5 with Ztor 3 gives Rjb
    // 4, and Rrup 2 gives 0.
    for (float distance : d.Rrup) d.Rjb.push_back(rjb_for_vertical_rupture(distance, Ztor));
  }
  return d;
}

void add_profile_options(CLI::App& command, std::optional<std::string>& rupture_file,
                         std::optional<std::string>& profile) {
  // With the requirement lifted, the parser no longer notices a missing --mw; the command has to
  // check for it, as trellis's run does.
  command.get_option("--mw")->required(false);
  CLI::Option* rupture =
      command.add_option("--rupture", rupture_file, "A rupture for a profile across strike: a JSON file")
          ->type_name("FILE");
  CLI::Option* across =
      command.add_option("--profile", profile, "Rx of the profile, km, first and last (hanging wall positive)")
          ->type_name("FIRST:LAST");
  rupture->needs(across);
  across->needs(rupture);
  // Only an option given by the user conflicts, so the default of --rrup does not.
  for (const char* given_by_the_rupture : {"--mw", "--rrup", "--rjb", "--frv", "--fnm", "--ztor", "--dip"}) {
    rupture->excludes(command.get_option(given_by_the_rupture));
  }
}

Expected<RuptureProfile, std::string> rupture_profile(const std::string& rupture_file, const std::string& profile,
                                                      std::size_t points, const Scenario& site) {
  // Read before the file, so a malformed --profile is reported ahead of any fault in the rupture
  // file.
  const auto [first, last] = option_interval("--profile", profile);
  const EvenlySpaced Rx{first, last, points};
  Expected<Rupture, std::string> rupture = read_rupture_file(rupture_file);
  if (!rupture) return unexpected(rupture.error());
  RuptureProfile out;
  // The empty distances are placeholders: visit_sweep overwrites Rrup and Rjb for each point.
  out.base = site_scenario(*rupture, SiteDistances{});
  out.base.Vs30 = site.Vs30;
  out.base.Z25 = site.Z25;
  out.distances.Rjb_follows_Rrup = false;
  // Dip is in degrees: a width of 20 km dipping at 60 projects to 10 km.
  out.projection_width = rupture->width * std::cos(rupture->Dip * std::numbers::pi / 180);
  for (std::uint64_t i = 0; i < Rx.count; ++i) {
    // One point without distances gives up the whole profile.
    Expected<SiteDistances, GeometryError> d = distances_across_strike(*rupture, Rx.at(i));
    if (!d) return unexpected(rupture_file + ": " + std::string(d.error().rule));
    const Scenario point = site_scenario(*rupture, *d);
    out.distances.Rrup.push_back(point.Rrup);
    out.distances.Rjb.push_back(point.Rjb);
    out.Rx.push_back(static_cast<float>(d->Rx));
  }
  return out;
}

}  // namespace vesk::tool
