// What the tools share when they build scenarios for people: the defaults
// of the secondary inputs, log-spaced distances, how Rjb follows Rrup when
// it is not given, and the motion some standard deviations off the median.
//
//   std::vector<float> Rrup = vesk::log_spaced(1.0f, 300.0f, 50);   // 1 ... 300 km
//   vesk::Scenario s = vesk::default_scenario();
//   s.Mw = 6.5f; s.Rrup = Rrup[10]; s.Rjb = vesk::rjb_for_vertical_rupture(s.Rrup, s.Ztor);
//   double high = vesk::motion_at_epsilon(0.2f, 0.6f, 1.0);  // 0.2 exp(0.6) = 0.3644...
#pragma once

#include <cstddef>
#include <vector>

#include "vesk/model.h"

namespace vesk {

// A vertical strike-slip rupture that reaches the surface, on a site of
// Vs30 760 m/s whose basin depth (2 km) leaves the basin term at 0:
// Frv 0, Fnm 0, Ztor 0 km, Dip 90 degrees, Vs30 760 m/s, Z25 2 km, the
// defaults of kScenarioInputs. Mw, Rrup, Rjb and T are 0 and must be set.
Scenario default_scenario();

// `count` distances from `first` to `last` (both > 0), evenly spaced in
// log10, each the 32-bit real nearest to first * (last / first)^(i / (count - 1));
// the ends are exactly `first` and `last`. One point gives `first`.
std::vector<float> log_spaced(float first, float last, std::size_t count);

// The Joyner-Boore distance of a site at rupture distance Rrup from a
// vertical rupture whose top is at depth Ztor: sqrt(max(0, Rrup^2 - Ztor^2)),
// as a 32-bit real.
float rjb_for_vertical_rupture(float Rrup, float Ztor);

// Y exp(epsilon SigT) in 64-bit arithmetic: the motion `epsilon` total
// standard deviations of ln Y above the median (below it for a negative
// epsilon).
double motion_at_epsilon(float Y, float SigT, double epsilon);

}  // namespace vesk
