// A sweep over distance as options, the same for `trellis` and for the
// figures drawn over distance: magnitudes and periods as lists, --rrup
// FIRST:LAST with --points log-spaced distances, and --rjb FIRST:LAST or
// Rjb following Rrup as for a vertical rupture.
//
//   DistanceSweepOptions sweep;                      // --rrup 1:300, --points 50
//   add_distance_sweep_options(*command, sweep);     // --mw and --period required, having no default
//   ...
//   std::vector<float> magnitudes = option_reals("--mw", sweep.magnitudes);
//   SweepDistances d = sweep_distances(sweep, base.Ztor);  // d.Rrup[i], d.Rjb[i]
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "vesk/expected.h"
#include "vesk/model.h"

namespace vesk::tool {

struct DistanceSweepOptions {
  std::string magnitudes, periods;  // the defaults, when not empty
  std::string Rrup = "1:300";
  std::optional<std::string> Rjb;
  std::size_t points = 50;
};

// --mw, --period, --rrup, --points and --rjb; `one_each` for a figure of one
// magnitude and one period.
void add_distance_sweep_options(CLI::App& command, DistanceSweepOptions& options, bool one_each = false);

struct SweepDistances {
  std::vector<float> Rrup, Rjb;  // as many of each
  bool Rjb_follows_Rrup = true;
};

// The distances of --rrup, --points and --rjb; a malformed range is a
// usage error (CLI::ValidationError).
SweepDistances sweep_distances(const DistanceSweepOptions& options, float Ztor);

// --rupture FILE and --profile FIRST:LAST, which need each other, for a
// profile across a rupture's strike in place of the distances of the
// options above: the rupture gives Mw, Frv, Fnm, Ztor, Dip and each
// point's distances, so --mw (then no longer required), --rrup, --rjb,
// --frv, --fnm, --ztor and --dip are refused with it. Call after the
// sweep's and the secondary options are added.
void add_profile_options(CLI::App& command, std::optional<std::string>& rupture_file,
                         std::optional<std::string>& profile);

// A profile along the line through the top edge's centre across strike:
// `points` values of Rx evenly spaced from FIRST to LAST km, positive on
// the hanging wall, each with its own Rrup and Rjb.
struct RuptureProfile {
  Scenario base;  // the rupture's Mw, Frv, Fnm, Ztor and Dip, the site's Vs30 and Z25
  SweepDistances distances;
  std::vector<float> Rx;
  double projection_width = 0;  // the surface projection spans Rx 0 to this
};

// The profile, or the rupture file's fault in words that follow
// "vesk <command>: "; a malformed --profile is a usage error.
Expected<RuptureProfile, std::string> rupture_profile(const std::string& rupture_file, const std::string& profile,
                                                      std::size_t points, const Scenario& site);

// Every scenario of a sweep in the order `trellis` writes them: magnitude
// first, then period, then distance. `visit(scenario)` returns false to stop
// the sweep, and then so does this.
template <typename Visit>
bool visit_sweep(const Scenario& base, std::span<const float> magnitudes, std::span<const float> periods,
                 std::span<const float> Rrup, std::span<const float> Rjb, Visit&& visit) {
  for (float Mw : magnitudes) {
    for (float T : periods) {
      for (std::size_t i = 0; i < Rrup.size(); ++i) {
        Scenario s = base;
        s.Mw = Mw;
        s.T = T;
        s.Rrup = Rrup[i];
        s.Rjb = Rjb[i];
        if (!visit(static_cast<const Scenario&>(s))) return false;
      }
    }
  }
  return true;
}

}  // namespace vesk::tool
