// A rupture's length and width from its moment magnitude, by the
// regressions of all slip types of
//   Wells, D. L., and K. J. Coppersmith (1994). New empirical relationships
//   among magnitude, rupture length, rupture width, rupture area, and surface
//   displacement. Bulletin of the Seismological Society of America 84(4),
//   974-1002, Table 2A:
//   subsurface rupture length  log10 L = -2.44 + 0.59 M   (km; 167 events of M 4.8 to 8.1)
//   downdip rupture width      log10 W = -1.01 + 0.32 M   (km; 153 events of M 4.8 to 8.1)
// The medians of the two regressions, each fitted on its own: L x W is not
// the paper's rupture-area regression.
//
//   auto size = vesk::wells_coppersmith_1994(6.5);
//   // size->length == 10^1.395 = 24.83 km, size->width == 10^1.07 = 11.75 km
#pragma once

#include "vesk/expected.h"
#include "vesk/hazard_error.h"

namespace vesk {

struct RuptureDimensions {
  double length = 0;  // along strike, km
  double width = 0;   // down dip, km
};

// The magnitudes the regressions were fitted on: outside them the relation
// is an extrapolation, which a tool may want to warn of.
inline constexpr double kWellsCoppersmith1994Magnitudes[2] = {4.8, 8.1};

// Mw a finite number.
Expected<RuptureDimensions, HazardError> wells_coppersmith_1994(double Mw);

}  // namespace vesk
