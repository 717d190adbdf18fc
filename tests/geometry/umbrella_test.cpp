// vesk.h alone gives the geometry too (a file of its own, since a cross
// build may leave the geometry out): each public function called once, the
// header's worked example as the expected answer.
#include "vesk/vesk.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(UmbrellaHeader, ReachesTheGeometry) {
  vesk::Rupture quake{.lon = -118.5,
                      .lat = 34.2,
                      .Ztor = 5,
                      .strike = 120,
                      .Dip = 40,
                      .length = 20,
                      .width = 15,
                      .Mw = 6.7f,
                      .rake = 90};
  EXPECT_FALSE(vesk::check_rupture(quake));
  auto d = vesk::distances(quake, vesk::Site{.lon = -118.52, .lat = 34.15});
  ASSERT_TRUE(d);
  EXPECT_NEAR(d->Rrup, 7.5104, 5e-5);
  EXPECT_EQ(d->Rjb, 0.0);
  EXPECT_NEAR(d->Rx, 5.7253, 5e-5);
  const vesk::Scenario s = vesk::site_scenario(quake, *d);
  EXPECT_EQ(s.Mw, 6.7f);
  EXPECT_EQ(s.Frv, 1.0f);
  EXPECT_EQ(s.Ztor, 5.0f);
  EXPECT_EQ(s.Dip, 40.0f);
  EXPECT_EQ(s.Rrup, static_cast<float>(d->Rrup));

  std::vector<vesk::Site> sites = {{-118.52, 34.15}};
  std::vector<vesk::SiteDistances> results(1);
  EXPECT_FALSE(vesk::distances(quake, sites, results));
  EXPECT_EQ(results[0].Rrup, d->Rrup);
  EXPECT_TRUE(vesk::distances_across_strike(quake, 10.0));
  EXPECT_TRUE(vesk::surface_outline(quake));
  EXPECT_EQ(vesk::faulting_style(-90.0).Fnm, 1.0f);
  EXPECT_EQ(vesk::faulting_style(quake).Frv, 1.0f);
}

}  // namespace
