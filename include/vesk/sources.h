// Simple seismic sources reduced to rupture lists: a point source and an
// area source (a polygon of point sources on a grid), each with a truncated
// Gutenberg-Richter distribution (magnitude_frequency.h), one rupture per
// magnitude bin and point, its length and width from the bin's magnitude by
// Wells and Coppersmith (1994) (rupture_scaling.h).
//
// A rupture is placed so that the centre of its plane lies below the point,
// at the point's hypocentral depth where the seismogenic layer [upper,
// lower] lets it: a rupture wider than the layer is cut to the layer's
// width down dip (its length kept), and one that would reach above `upper`
// or below `lower` is moved up or down dip until it fits. Its top edge's
// centre then lies (W / 2) cos(Dip) km from the point, up dip (azimuth
// strike - 90), along the geodesic on WGS84.
//
//   vesk::PointSource point{.lon = 10, .lat = 45, .depth = 10, .strike = 0, .Dip = 90, .rake = 0};
//   auto mfd = vesk::TruncatedGutenbergRichter::from_rate_above_minimum(0.01, 1.0, 5.0, 7.0);
//   auto ruptures = vesk::point_source_ruptures(point, *mfd, 0.1, {0, 20});
//   // 20 ruptures, Mw 5.05 ... 6.95; their rates sum to 0.01
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "vesk/expected.h"
#include "vesk/geometry.h"
#include "vesk/hazard_error.h"
#include "vesk/magnitude_frequency.h"

namespace vesk {

struct PointSource {
  double lon = 0, lat = 0;  // degrees on WGS84
  double depth = 0;         // hypocentral, km, inside the seismogenic layer
  double strike = 0, Dip = 90, rake = 0;
};

struct SeismogenicDepths {
  double upper = 0, lower = 0;  // km, 0 <= upper < lower
};

struct SourceRupture {
  Rupture rupture;
  double rate = 0;  // annual
};

// The most ruptures or grid points a source may give, so that memory stays
// bounded whatever the parameters.
inline constexpr std::size_t kMaximumSourceRuptures = 2'000'000;

// One rupture per magnitude bin of `width`, each with its bin's rate; the
// ruptures' lon lie in [-180, 180).
// Refused: a point that check_rupture would refuse (lon, lat, strike, Dip,
// rake), depths not as above, a depth outside them, more than
// kMaximumSourceRuptures ruptures.
Expected<std::vector<SourceRupture>, HazardError> point_source_ruptures(const PointSource& point,
                                                                        const TruncatedGutenbergRichter& distribution,
                                                                        double width, SeismogenicDepths depths);

// The points of a grid of `spacing` km that lie inside the polygon (at
// least 3 vertices, in order, the last joined to the first): the grid lies
// in the plane of the azimuthal equidistant projection about the mean of
// the vertices, its lines through that centre, and a point is inside by
// the even-odd rule in that plane. Each edge runs the shorter way round in
// longitude, so {{179, -17}, {-179, -17}, {-179, -15}, {179, -15}} is the
// 2-degree square about 180 (the mean of its longitudes is taken so); the
// points' lon lie in [-180, 180). Refused: a vertex not finite or with lat
// outside (-90, 90), edges that go round a pole or one spanning 180 degrees
// of longitude, a ring that is not simple (crossing or touching itself,
// turning back along an edge) or has no area, a spacing not finite and
// above 0, a grid of more than kMaximumSourceRuptures points, or no point
// inside.
Expected<std::vector<Site>, HazardError> area_source_points(std::span<const Site> polygon, double spacing);

}  // namespace vesk
