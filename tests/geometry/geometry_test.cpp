// The distances of sites from a rupture: the rectangle's distances in the
// local frame against hand computations, the frame's geodesy against
// distances known by hand on the equator and a meridian, the faulting rule,
// and the rules a rupture or site must keep.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/internal.h"
#include "vesk/geometry.h"
#include "vesk/sweeps.h"

namespace {

using vesk::GeometryError;
using vesk::Rupture;
using vesk::Site;
using vesk::SiteDistances;

// Strike north, dipping 45 degrees to the east from a top edge 2 km deep:
// 20 km along strike (north 10 to south 10), 10 km down dip, so that its
// projection reaches 10 cos 45 = 7.0711 km east of the top edge's line.
Rupture dipping_rupture() {
  return Rupture{.lon = 10, .lat = 45, .Ztor = 2, .strike = 0, .Dip = 45, .length = 20, .width = 10, .Mw = 6.5f};
}

struct FrameCase {
  const char* where;
  double east, north;  // km
  double Rrup, Rjb, Rx;
};

const double kHalfRoot2 = std::numbers::sqrt2 / 2;

// By hand: with strike north the site's offset along strike is its
// northing and Rx its easting; the plane is z = 2 + x between x = 0 and
// 7.0711 (the bottom edge at depth 9.0711).
const FrameCase kFrameCases[] = {
    // The top edge's centre lies 2 km straight below.
    {"above the top edge", 0, 0, 2, 0, 0},
    // Over the rupture: the plane x - z + 2 = 0 lies (4 + 2) / sqrt 2 away.
    {"over the hanging wall", 4, 0, 6 / std::numbers::sqrt2, 0, 4},
    // Past the northern end: the top edge's end (0, 10, 2) is nearest.
    {"beyond the northern end", 0, 15, std::sqrt(25.0 + 4.0), 5, 0},
    // Past the southern end, over the projection across strike: 4 km beyond
    // the end, 5 / sqrt 2 from the plane.
    {"beyond the southern end", 3, -14, std::sqrt(16.0 + 12.5), 4, 3},
    // The footwall: the top edge (0, 5, 2) is nearest.
    {"on the footwall", -6, 5, std::sqrt(36.0 + 4.0), 6, -6},
    // Past the bottom edge (7.0711, 0, 9.0711).
    {"beyond the bottom edge", 20, 0, std::hypot(20 - 10 * kHalfRoot2, 2 + 10 * kHalfRoot2), 20 - 10 * kHalfRoot2, 20},
    // Far off the northern end of the footwall: the top edge's end (0, 10, 2).
    {"far away", -200, 300, std::sqrt(200.0 * 200 + 290.0 * 290 + 4), std::hypot(200.0, 290.0), -200},
};

void expect_distances(const SiteDistances& d, double Rrup, double Rjb, double Rx) {
  EXPECT_NEAR(d.Rrup, Rrup, 1e-12 * (1 + Rrup));
  EXPECT_NEAR(d.Rjb, Rjb, 1e-12 * (1 + Rjb));
  EXPECT_NEAR(d.Rx, Rx, 1e-12 * (1 + std::abs(Rx)));
}

TEST(RuptureFrame, DistancesAroundADippingRuptureAreTheHandComputedOnes) {
  const vesk::RuptureFrame frame = vesk::rupture_frame(dipping_rupture());
  for (const FrameCase& c : kFrameCases) {
    SCOPED_TRACE(c.where);
    expect_distances(vesk::frame_distances(frame, c.east, c.north), c.Rrup, c.Rjb, c.Rx);
  }
}

// The same sites turned with the strike keep their distances: the dip is
// to the right of the strike whichever way it points.
TEST(RuptureFrame, DistancesTurnWithTheStrike) {
  for (double strike : {90.0, 120.0, 180.0, 270.0, -33.0}) {
    SCOPED_TRACE(strike);
    Rupture rupture = dipping_rupture();
    rupture.strike = strike;
    const vesk::RuptureFrame frame = vesk::rupture_frame(rupture);
    const double turn = strike * std::numbers::pi / 180;
    for (const FrameCase& c : kFrameCases) {
      SCOPED_TRACE(c.where);
      // (east, north) = along (sin, cos) of the strike + across (cos, -sin).
      const double east = c.north * std::sin(turn) + c.east * std::cos(turn);
      const double north = c.north * std::cos(turn) - c.east * std::sin(turn);
      const SiteDistances d = vesk::frame_distances(frame, east, north);
      EXPECT_NEAR(d.Rrup, c.Rrup, 1e-9);
      EXPECT_NEAR(d.Rjb, c.Rjb, 1e-9);
      EXPECT_NEAR(d.Rx, c.Rx, 1e-9);
    }
  }
}

// A vertical rupture striking east: no hanging wall, Rx positive to the
// south (the right of strike), and over the rupture's length Rjb is what
// the vertical-rupture rule makes of Rrup.
TEST(RuptureFrame, AVerticalRuptureFollowsTheVerticalRuptureRule) {
  const Rupture vertical{.Ztor = 3, .strike = 90, .Dip = 90, .length = 40, .width = 12, .Mw = 7};
  const vesk::RuptureFrame frame = vesk::rupture_frame(vertical);
  EXPECT_EQ(frame.surface_width, 0.0);
  expect_distances(vesk::frame_distances(frame, 5, 0), 3, 0, 0);                     // on the trace
  expect_distances(vesk::frame_distances(frame, 5, 8), std::sqrt(64.0 + 9), 8, -8);  // north: left of strike
  expect_distances(vesk::frame_distances(frame, -5, -8), std::sqrt(64.0 + 9), 8, 8);
  for (double across : {0.0, 0.3, 1.0, 2.999, 3.0, 7.5, 30.0, 150.0, 299.0}) {
    SCOPED_TRACE(across);
    const SiteDistances d = vesk::frame_distances(frame, 12.5, -across);
    const float Rrup = static_cast<float>(d.Rrup);
    EXPECT_NEAR(vesk::rjb_for_vertical_rupture(Rrup, 3.0f), static_cast<float>(d.Rjb), 2e-6f * (1 + Rrup));
  }
}

// Where Rrup and Rjb are the same length (the footwall of a rupture that
// reaches the surface), Rjb never comes out above Rrup, which the model's
// check would refuse.
TEST(RuptureFrame, RjbNeverExceedsRrup) {
  const Rupture surface{.strike = 33, .Dip = 27, .length = 30, .width = 20, .Mw = 7};
  const vesk::RuptureFrame frame = vesk::rupture_frame(surface);
  for (int i = 1; i < 2000; ++i) {
    const double east = -0.37 * i, north = 0.11 * i - 70;
    const SiteDistances d = vesk::frame_distances(frame, east, north);
    ASSERT_LE(d.Rjb, d.Rrup) << east << ", " << north;
    ASSERT_LE(static_cast<float>(d.Rjb), static_cast<float>(d.Rrup));
  }
}

// A point rupture at the surface on the equator: the distance of a site
// is its geodesic distance, here along the equator (an arc of the
// equatorial radius, 6378.137 km) or along a meridian (110.574 km from the
// equator to 1 degree north).
TEST(Distances, TheFrameIsTheGeodesicDistanceAndAzimuthFromTheTopEdgesCentre) {
  const Rupture point{.lon = 30, .lat = 0, .strike = 0, .Dip = 90, .Mw = 5};
  const double equatorial_degree = 6378.137 * std::numbers::pi / 180;
  struct {
    Site site;
    double Rjb, Rx;
  } cases[] = {
      {{31, 0}, equatorial_degree, equatorial_degree},  // east of a northward strike: the right
      {{29.5, 0}, equatorial_degree / 2, -equatorial_degree / 2},
      {{30, 1}, 110.574389, 0},
      {{30, -1}, 110.574389, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site.lon);
    SCOPED_TRACE(c.site.lat);
    auto d = vesk::distances(point, c.site);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->Rjb, c.Rjb, 1e-6);  // a millimetre
    EXPECT_NEAR(d->Rx, c.Rx, 1e-6);
    EXPECT_EQ(d->Rrup, d->Rjb);
  }
}

TEST(Distances, TheBatchGivesEachSitesDistances) {
  const Rupture rupture = dipping_rupture();
  const std::vector<Site> sites = {{10, 45}, {10.05, 45.02}, {9.9, 44.8}, {12, 46}};
  std::vector<SiteDistances> results(sites.size());
  ASSERT_FALSE(vesk::distances(rupture, sites, results));
  for (std::size_t i = 0; i < sites.size(); ++i) {
    auto one = vesk::distances(rupture, sites[i]);
    ASSERT_TRUE(one);
    EXPECT_EQ(results[i].Rrup, one->Rrup);
    EXPECT_EQ(results[i].Rjb, one->Rjb);
    EXPECT_EQ(results[i].Rx, one->Rx);
  }
  auto at_centre = vesk::distances(rupture, Site{10, 45});
  expect_distances(*at_centre, 2, 0, 0);

  std::vector<SiteDistances> short_results(1);
  auto differ = vesk::distances(rupture, sites, short_results);
  ASSERT_TRUE(differ);
  EXPECT_EQ(differ->error.kind, GeometryError::Kind::sizes_differ);

  std::vector<Site> with_bad = sites;
  with_bad[2].lat = 91;
  std::vector<SiteDistances> partial(sites.size());
  auto failed = vesk::distances(rupture, with_bad, partial);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->index, 2u);
  EXPECT_EQ(failed->error.kind, GeometryError::Kind::invalid_site);
  EXPECT_EQ(failed->error.field, "lat");
  EXPECT_EQ(partial[1].Rrup, results[1].Rrup);
  EXPECT_EQ(partial[2].Rrup, 0.0);
}

TEST(Distances, AcrossStrikeIsTheProfileThroughTheTopEdgesCentre) {
  Rupture rupture = dipping_rupture();
  rupture.strike = 120;
  for (const FrameCase& c : kFrameCases) {
    if (c.north != 0) continue;
    SCOPED_TRACE(c.where);
    auto d = vesk::distances_across_strike(rupture, c.east);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->Rrup, c.Rrup, 1e-12 * (1 + c.Rrup));
    EXPECT_NEAR(d->Rjb, c.Rjb, 1e-12 * (1 + c.Rjb));
    EXPECT_NEAR(d->Rx, c.Rx, 1e-12 * (1 + std::abs(c.Rx)));
  }
  EXPECT_FALSE(vesk::distances_across_strike(rupture, std::nan("")));
}

// The outline's corners, taken back through the frame, lie on the
// projection's edges: Rjb 0, Rx 0 on the top edge and 10 cos 45 on the
// bottom edge's projection, the ends 10 km from the centre along strike.
TEST(Distances, TheSurfaceOutlineGoesRoundTheProjection) {
  Rupture rupture = dipping_rupture();
  rupture.strike = 200;
  auto outline = vesk::surface_outline(rupture);
  ASSERT_TRUE(outline);
  const double Rx[] = {0, 0, 10 * kHalfRoot2, 10 * kHalfRoot2};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    auto d = vesk::distances(rupture, (*outline)[i]);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->Rjb, 0, 1e-9);
    EXPECT_NEAR(d->Rx, Rx[i], 1e-9);
  }
  // The first corner is where the strike starts: for a strike of 200
  // degrees (south-south-west) it lies north-north-east of the centre, the
  // second south-south-west.
  EXPECT_GT((*outline)[0].lat, (*outline)[1].lat);
  EXPECT_GT((*outline)[0].lon, (*outline)[1].lon);
}

TEST(Faulting, TheRakeGivesTheStyle) {
  struct {
    double rake;
    float Frv, Fnm;
  } cases[] = {{90, 1, 0},  {30, 0, 0},    {30.000001, 1, 0}, {149.9, 1, 0},  {150, 0, 0}, {180, 0, 0},  {-90, 0, 1},
               {-30, 0, 0}, {-30.5, 0, 1}, {-150, 0, 0},      {-149.5, 0, 1}, {0, 0, 0},   {-180, 0, 0}, {10, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rake);
    const vesk::FaultingStyle style = vesk::faulting_style(c.rake);
    EXPECT_EQ(style.Frv, c.Frv);
    EXPECT_EQ(style.Fnm, c.Fnm);
  }
  Rupture flags = dipping_rupture();
  flags.Fnm = 1;
  EXPECT_EQ(vesk::faulting_style(flags).Fnm, 1.0f);
  EXPECT_EQ(vesk::faulting_style(dipping_rupture()).Frv, 0.0f);
  flags.rake = -100;
  EXPECT_EQ(vesk::faulting_style(flags).Fnm, 1.0f);
}

TEST(Faulting, TheScenarioTakesTheRuptureAndTheDistancesRoundedOnce) {
  Rupture rupture = dipping_rupture();
  rupture.rake = 95;
  rupture.Ztor = 0.1;
  rupture.Dip = 33.3;
  const SiteDistances d{.Rrup = 12.345678901234, .Rjb = 10.000000001, .Rx = -3};
  const vesk::Scenario s = vesk::site_scenario(rupture, d);
  const vesk::Scenario defaults = vesk::default_scenario();
  EXPECT_EQ(s.Mw, 6.5f);
  EXPECT_EQ(s.Frv, 1.0f);
  EXPECT_EQ(s.Fnm, 0.0f);
  EXPECT_EQ(s.Ztor, 0.1f);
  EXPECT_EQ(s.Dip, 33.3f);
  EXPECT_EQ(s.Rrup, 12.345678901234f);
  EXPECT_EQ(s.Rjb, 10.0f);
  EXPECT_EQ(s.Vs30, defaults.Vs30);
  EXPECT_EQ(s.Z25, defaults.Z25);
}

TEST(Rules, ARuptureOrSiteThatBreaksARuleIsAnErrorValue) {
  struct Case {
    const char* what;
    void (*change)(Rupture&);
    const char* field;
  };
  const Case cases[] = {
      {"dip 0", [](Rupture& r) { r.Dip = 0; }, "Dip"},
      {"dip above 90", [](Rupture& r) { r.Dip = 90.5; }, "Dip"},
      {"negative length", [](Rupture& r) { r.length = -1; }, "length"},
      {"negative width", [](Rupture& r) { r.width = -0.1; }, "width"},
      {"latitude past the pole", [](Rupture& r) { r.lat = 90.01; }, "lat"},
      {"negative depth", [](Rupture& r) { r.Ztor = -1; }, "Ztor"},
      {"NaN longitude", [](Rupture& r) { r.lon = std::nan(""); }, "lon"},
      {"infinite strike", [](Rupture& r) { r.strike = INFINITY; }, "strike"},
      {"NaN magnitude", [](Rupture& r) { r.Mw = NAN; }, "Mw"},
      {"rake past 180", [](Rupture& r) { r.rake = 181; }, "rake"},
      {"Frv 2", [](Rupture& r) { r.Frv = 2; }, "Frv"},
      {"Fnm 0.5", [](Rupture& r) { r.Fnm = 0.5f; }, "Fnm"},
      {"both flags", [](Rupture& r) { r.Frv = 1, r.Fnm = 1; }, "Fnm"},
      {"a reverse rake with Frv 0", [](Rupture& r) { r.rake = 90, r.Frv = 0; }, "Frv"},
      {"a strike-slip rake with Fnm 1", [](Rupture& r) { r.rake = 0, r.Fnm = 1; }, "Fnm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rupture rupture = dipping_rupture();
    c.change(rupture);
    auto problem = vesk::check_rupture(rupture);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, GeometryError::Kind::invalid_rupture);
    EXPECT_EQ(problem->field, c.field);
    EXPECT_FALSE(problem->rule.empty());
    auto d = vesk::distances(rupture, Site{10, 45});
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().field, c.field);
    EXPECT_FALSE(vesk::surface_outline(rupture));
    std::vector<Site> sites(2);
    std::vector<SiteDistances> results(2);
    auto batch = vesk::distances(rupture, sites, results);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->index, 0u);
  }

  // What the rules allow: a vertical rupture, a point, either pole, an
  // agreeing rake and flags, any longitude and strike.
  for (auto change : std::initializer_list<void (*)(Rupture&)>{
           [](Rupture& r) { r.Dip = 90; }, [](Rupture& r) { r.length = 0, r.width = 0; },
           [](Rupture& r) { r.lat = -90; }, [](Rupture& r) { r.rake = 90, r.Frv = 1, r.Fnm = 0; },
           [](Rupture& r) { r.rake = -180; }, [](Rupture& r) { r.lon = 540, r.strike = -400; }}) {
    Rupture rupture = dipping_rupture();
    change(rupture);
    EXPECT_FALSE(vesk::check_rupture(rupture));
  }

  for (Site site : {Site{0, 90.5}, Site{0, -91}, Site{std::nan(""), 0}, Site{0, std::nan("")}}) {
    auto d = vesk::distances(dipping_rupture(), site);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, GeometryError::Kind::invalid_site);
  }
  EXPECT_TRUE(vesk::distances(dipping_rupture(), Site{-190, 90}));
}

}  // namespace
