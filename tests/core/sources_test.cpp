// Point and area sources reduced to ruptures: the rates sum to the closed
// form of the truncated Gutenberg-Richter law, each rupture has the scaling
// relation's size and lies in the seismogenic layer, an area's ruptures lie
// below points inside its polygon.
#include "vesk/sources.h"

#include <gtest/gtest.h>
#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "vesk/rupture_scaling.h"

namespace {

using vesk::PointSource;
using vesk::SeismogenicDepths;
using vesk::Site;
using vesk::TruncatedGutenbergRichter;

// The geodesic from a point to a rupture's top edge's centre: its length
// (km) and its azimuth there.
struct Offset {
  double length, azimuth;
};
Offset offset_of(const Site& from, const vesk::Rupture& r) {
  double s12 = 0, azi1 = 0, azi2 = 0;
  GeographicLib::Geodesic::WGS84().Inverse(from.lat, from.lon, r.lat, r.lon, s12, azi1, azi2);
  return {s12 / 1000, azi1};
}

TEST(PointSource, RatesSumToTheClosedFormAndSizesFollowTheScaling) {
  // a 4, b 1, M 5 to 7: N(5) = 10^-1 - 10^-3 = 0.099 a year.
  const auto law = TruncatedGutenbergRichter::from_a_value(4.0, 1.0, 5.0, 7.0);
  ASSERT_TRUE(law);
  const PointSource point{.lon = 10, .lat = 45, .depth = 10, .strike = 30, .Dip = 50, .rake = 90};
  const auto ruptures = vesk::point_source_ruptures(point, *law, 0.1, {0, 20});
  ASSERT_TRUE(ruptures) << ruptures.error().message();
  ASSERT_EQ(ruptures->size(), 20u);
  double total = 0;
  for (const vesk::SourceRupture& r : *ruptures) {
    total += r.rate;
    const auto size = vesk::wells_coppersmith_1994(r.rupture.Mw);
    EXPECT_NEAR(r.rupture.length, size->length, 1e-5 * size->length);
    EXPECT_EQ(r.rupture.strike, 30.0);
    EXPECT_EQ(*r.rupture.rake, 90.0);
    // Neither at the top nor at the bottom of the layer: the plane's centre is at the hypocentre.
    const double sin_dip = std::sin(50 * std::numbers::pi / 180);
    const double bottom = r.rupture.Ztor + r.rupture.width * sin_dip;
    if (r.rupture.Ztor > 0 && bottom < 20 - 1e-9) {
      EXPECT_NEAR(r.rupture.Ztor + r.rupture.width / 2 * sin_dip, 10.0, 1e-12);
    }
    // The top edge's centre lies (W / 2) cos(Dip) up dip of the point.
    const Offset offset = offset_of({10, 45}, r.rupture);
    EXPECT_NEAR(offset.length, r.rupture.width / 2 * std::cos(50 * std::numbers::pi / 180), 1e-9);
    EXPECT_NEAR(offset.azimuth, 30.0 - 90, 1e-9);
  }
  EXPECT_NEAR(total, 0.099, 1e-15);
  EXPECT_EQ((*ruptures)[0].rupture.Mw, 5.05f);
}

TEST(PointSource, RupturesStayInsideTheSeismogenicLayer) {
  const auto law = TruncatedGutenbergRichter::from_rate_above_minimum(0.02, 0.9, 5.0, 8.0);
  ASSERT_TRUE(law);
  struct Case {
    double depth, Dip;
    SeismogenicDepths layer;
  };
  for (const Case& c : {Case{2, 90, {0, 15}}, Case{14, 30, {0, 15}}, Case{8, 60, {5, 12}}, Case{5, 45, {5, 12}}}) {
    SCOPED_TRACE(std::to_string(c.depth) + " " + std::to_string(c.Dip));
    const PointSource point{.lon = -120, .lat = 36, .depth = c.depth, .strike = 200, .Dip = c.Dip, .rake = -90};
    const auto ruptures = vesk::point_source_ruptures(point, *law, 0.25, c.layer);
    ASSERT_TRUE(ruptures) << ruptures.error().message();
    double total = 0;
    for (const vesk::SourceRupture& r : *ruptures) {
      total += r.rate;
      const double bottom = r.rupture.Ztor + r.rupture.width * std::sin(c.Dip * std::numbers::pi / 180);
      EXPECT_GE(r.rupture.Ztor, c.layer.upper);
      EXPECT_LE(bottom, c.layer.lower + 1e-12);
    }
    EXPECT_NEAR(total, 0.02, 1e-15);
    // The largest rupture is wider than the layer: cut to it.
    const vesk::Rupture& largest = ruptures->back().rupture;
    EXPECT_NEAR(largest.width * std::sin(c.Dip * std::numbers::pi / 180), c.layer.lower - c.layer.upper, 1e-12);
  }
}

TEST(AreaSource, GridPointsLieInsideThePolygonAndFillIt) {
  // A triangle about 100 km on a side: a 5 km grid gives about its area / 25 points.
  const std::vector<Site> triangle = {{-118.0, 34.0}, {-116.9, 34.0}, {-117.45, 34.9}};
  const auto points = vesk::area_source_points(triangle, 5);
  ASSERT_TRUE(points) << points.error().message();
  const double area = 0.5 * (1.1 * 111.32 * std::cos(34.45 * std::numbers::pi / 180)) * (0.9 * 110.95);
  EXPECT_NEAR(static_cast<double>(points->size()), area / 25, 0.1 * area / 25);
  for (const Site& p : *points) {
    // Inside the triangle in longitude and latitude, to a part in 10^4 of the sides' curvature.
    EXPECT_GE(p.lat, 34.0 - 1e-4);
    const double half_width = 0.55 * (34.9 - p.lat) / 0.9;
    EXPECT_LE(std::abs(p.lon + 117.45), half_width + 1e-3) << p.lon << " " << p.lat;
  }
}

TEST(AreaSource, RefusesPolygonsAndSpacingsItCannotGrid) {
  const std::vector<Site> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  struct Case {
    std::vector<Site> polygon;
    double spacing;
    std::string message;
  };
  const Case cases[] = {
      {{{0, 0}, {1, 0}}, 5, "polygon must have at least 3 vertices"},
      {{{0, 0}, {1, 95}, {0, 1}}, 5, "polygon must have finite vertices"},
      {square, 0, "spacing must be a finite number above 0"},
      {square, 1e-3, "spacing gives more grid points than a source may have"},
      // An arrowhead whose only grid point, the mean of its vertices, lies in its notch.
      {{{0, 0}, {1, 0.5}, {0, 1}, {0.9, 0.5}}, 200, "spacing leaves no grid point inside the polygon"},
      // Around the north pole, each edge the shorter way in longitude; and the south pole's cap written
      // across the antimeridian.
      {{{0, 85}, {120, 85}, {-120, 85}}, 20, "polygon must not go round a pole"},
      {{{170, -80}, {-100, -80}, {-10, -80}, {80, -80}}, 20, "polygon must not go round a pole"},
      {{{0, 80}, {10, 80}, {5, 90}}, 20, "polygon must have finite vertices with lat in (-90, 90)"},
      {{{0, 0}, {180, 0}, {180, 10}}, 20, "polygon must not have an edge spanning 180 degrees"},
      {{{0, 0}, {1, 1}, {1, 0}, {0, 1}}, 20, "polygon must not cross or touch itself"},  // a figure eight
      {{{0, 0}, {1, 0}, {1, 1}, {1, 0.5}}, 20, "polygon must not cross or touch itself"},
      {{{0, 0}, {1, 0}, {2, 0}}, 20, "polygon must enclose an area"},
      {{{0, 0}, {0, 0}, {0, 0}}, 20, "polygon must have at least 3 distinct vertices"},
  };
  for (const Case& c : cases) {
    const auto points = vesk::area_source_points(c.polygon, c.spacing);
    ASSERT_FALSE(points) << c.message;
    EXPECT_EQ(points.error().message().substr(0, c.message.size()), c.message);
  }
}

// The longitude of `point` less `centre`, in [-180, 180).
double east_of(double centre, const Site& point) { return std::remainder(point.lon - centre, 360); }

TEST(AreaSource, PolygonsAreTheSmallRegionTheirEdgesBoundEvenAcrossTheAntimeridian) {
  // Each polygon spans 2 degrees of longitude about `centre` and its own latitudes; a grid of
  // `spacing` km gives about its area / spacing^2 points, every one of them inside.
  struct Case {
    const char* name;
    std::vector<Site> polygon;
    double spacing, centre, south, north;
    std::size_t count;
  };
  const Case cases[] = {
      {"Fiji, across the line", {{179, -17}, {-179, -17}, {-179, -15}, {179, -15}}, 20, 180, -17, -15, 121},
      {"Fiji, eastward past 180", {{179, -17}, {181, -17}, {181, -15}, {179, -15}}, 20, 180, -17, -15, 121},
      {"Fiji, two turns on", {{899, -17}, {901, -17}, {901, -15}, {899, -15}}, 20, 180, -17, -15, 121},
      {"Fiji, shifted away from the line", {{169, -17}, {171, -17}, {171, -15}, {169, -15}}, 20, 170, -17, -15, 121},
      {"Fiji, clockwise", {{179, -17}, {179, -15}, {-179, -15}, {-179, -17}}, 20, 180, -17, -15, 121},
      {"a closed ring, its first vertex repeated",
       {{9, 45}, {11, 45}, {11, 46}, {9, 46}, {9, 45}},
       10,
       10,
       45,
       46,
       176},
      {"near the pole, not round it", {{-1, 85}, {1, 85}, {1, 86}, {-1, 86}}, 5, 0, 85, 86, 69},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto points = vesk::area_source_points(c.polygon, c.spacing);
    ASSERT_TRUE(points) << points.error().message();
    double south = 90, north = -90;
    const double band = std::cos((c.south + c.north) / 2 * std::numbers::pi / 180);
    for (const Site& p : *points) {
      EXPECT_GE(p.lon, -180.0);
      EXPECT_LT(p.lon, 180.0);
      EXPECT_LE(std::abs(east_of(c.centre, p)), 1 + 1e-3) << p.lon;
      south = std::min(south, p.lat), north = std::max(north, p.lat);
    }
    EXPECT_GE(south, c.south - 1e-3);
    EXPECT_LE(north, c.north + 1e-3);
    const double area = (2 * 111.32 * band) * ((c.north - c.south) * 110.6);
    EXPECT_NEAR(static_cast<double>(points->size()), area / (c.spacing * c.spacing),
                0.15 * area / (c.spacing * c.spacing));
    EXPECT_EQ(points->size(), c.count);
  }
}

TEST(AreaSource, RupturesAcrossTheAntimeridianAreThoseOfThePolygonShiftedAwayFromIt) {
  const auto law = TruncatedGutenbergRichter::from_rate_above_minimum(0.1, 1.0, 5.0, 6.0);
  ASSERT_TRUE(law);
  const std::vector<Site> fiji = {{179, -17}, {-179, -17}, {-179, -15}, {179, -15}};
  const std::vector<Site> shifted = {{169, -17}, {171, -17}, {171, -15}, {169, -15}};
  const auto across = vesk::area_source_points(fiji, 20), away = vesk::area_source_points(shifted, 20);
  ASSERT_TRUE(across && away);
  ASSERT_EQ(across->size(), away->size());
  for (std::size_t i = 0; i < across->size(); ++i) {
    const PointSource at{.lon = (*across)[i].lon, .lat = (*across)[i].lat, .depth = 10, .strike = 45, .Dip = 60};
    PointSource there = at;
    there.lon = (*away)[i].lon, there.lat = (*away)[i].lat;
    const auto a = vesk::point_source_ruptures(at, *law, 0.1, {0, 20});
    const auto b = vesk::point_source_ruptures(there, *law, 0.1, {0, 20});
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), b->size());
    for (std::size_t k = 0; k < a->size(); ++k) {
      const vesk::Rupture &r = (*a)[k].rupture, &s = (*b)[k].rupture;
      EXPECT_GE(r.lon, -180.0);
      EXPECT_LT(r.lon, 180.0);
      EXPECT_NEAR(std::remainder(r.lon - s.lon, 360), 10, 1e-9);
      EXPECT_EQ(r.lat, s.lat);
      EXPECT_EQ(r.Ztor, s.Ztor);
      EXPECT_EQ((*a)[k].rate, (*b)[k].rate);
    }
  }
}

TEST(PointSource, RuptureLongitudesAreWrittenInTheHalfOpenRange) {
  // A point on the antimeridian, its ruptures' top edges up dip to the east or the west of it.
  const auto law = TruncatedGutenbergRichter::from_rate_above_minimum(0.01, 1.0, 6.0, 6.5);
  ASSERT_TRUE(law);
  for (double strike : {0.0, 180.0}) {
    for (double lon : {180.0, -180.0, 540.0}) {
      const PointSource point{.lon = lon, .lat = 0, .depth = 10, .strike = strike, .Dip = 30};
      const auto ruptures = vesk::point_source_ruptures(point, *law, 0.1, {0, 20});
      ASSERT_TRUE(ruptures);
      for (const vesk::SourceRupture& r : *ruptures) {
        EXPECT_GE(r.rupture.lon, -180.0);
        EXPECT_LT(r.rupture.lon, 180.0);
        EXPECT_NEAR(std::abs(std::remainder(r.rupture.lon - 180, 360)), 0, 0.2);
      }
    }
  }
}

}  // namespace
