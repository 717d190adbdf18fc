#include "vesk/rupture_scaling.h"

#include <cmath>

namespace vesk {

Expected<RuptureDimensions, HazardError> wells_coppersmith_1994(double Mw) {
  if (!std::isfinite(Mw))
    return unexpected(HazardError{HazardError::Kind::out_of_domain, "Mw", "must be a finite number"});
  // Table 2A, all slip types: subsurface rupture length and downdip width.
  return RuptureDimensions{std::pow(10.0, -2.44 + 0.59 * Mw), std::pow(10.0, -1.01 + 0.32 * Mw)};
}

}  // namespace vesk
