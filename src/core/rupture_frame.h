// The rupture's rectangle in its local frame (x east, y north, z down, km,
// the top edge's centre at (0, 0, Ztor)), and the exact Euclidean distances
// of a point on the surface from it. The geodesy that places a site in the
// frame is geometry.cpp's; this is the part a hand computation checks.
#pragma once

#include "vesk/geometry.h"

namespace vesk {

struct RuptureFrame {
  double sin_strike = 0, cos_strike = 1;
  double sin_dip = 1, cos_dip = 0;
  double half_length = 0, width = 0, Ztor = 0;
  double surface_width = 0;  // width cos(Dip): the projection's extent across strike
};

// The frame of a rupture that check_rupture() passes.
RuptureFrame rupture_frame(const Rupture& rupture);

// The distances of the surface point (east, north) km from the rupture.
SiteDistances frame_distances(const RuptureFrame& frame, double east, double north);

}  // namespace vesk
