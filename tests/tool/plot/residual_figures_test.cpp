// The figure's bounded summaries of a residuals run: points thinned evenly
// past their limit, values in bins of fixed edges.
#include "tool/plot/residual_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using vesk::tool::plot::BinnedValues;
using vesk::tool::plot::ThinnedPoints;

// Of 4 points at most: every point, then every second, fourth, ... point
// given, from the first.
TEST(PlotThinnedPoints, KeepEveryPointThenEverySecondFourthAndSoOnFromTheFirst) {
  struct Case {
    int given;
    std::vector<double> kept;
    unsigned stride;
  };
  const std::vector<Case> cases = {
      {0, {}, 1},           {3, {0, 1, 2}, 1}, {4, {0, 1, 2, 3}, 1}, {5, {0, 2, 4}, 2},
      {8, {0, 2, 4, 6}, 2}, {9, {0, 4, 8}, 4}, {17, {0, 8, 16}, 8},  {20, {0, 8, 16}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    ThinnedPoints points(4);
    for (int i = 0; i < c.given; ++i) points.add(i, -i);
    EXPECT_EQ(points.x(), c.kept);
    EXPECT_EQ(points.stride(), c.stride);
    EXPECT_EQ(points.given(), static_cast<unsigned>(c.given));
    for (std::size_t i = 0; i < points.x().size(); ++i) EXPECT_EQ(points.y()[i], -points.x()[i]);
  }
}

// Bins of fixed edges centred on the multiples of their width, in x or in
// log10 x: the edges, the middle, and each bin's mean and standard
// deviation (n - 1); x at 0 on a log axis, or not finite, is left out.
TEST(PlotBinnedValues, FixedEdgesWithTheMeanAndSpreadOfEachBin) {
  BinnedValues linear(0.5, false);
  for (auto [x, v] : std::vector<std::pair<double, double>>{{5.2, 1}, {4.9, 3}, {5.5, -1}, {4.6, 7}}) linear.add(x, v);
  const auto bins = linear.bins();
  ASSERT_EQ(bins.size(), 3u);
  EXPECT_EQ(bins[0].x_from, 4.25);
  EXPECT_EQ(bins[0].x_middle, 4.5);
  EXPECT_EQ(bins[0].count, 1u);
  EXPECT_EQ(bins[0].standard_deviation, 0);
  EXPECT_EQ(bins[1].x_from, 4.75);
  EXPECT_EQ(bins[1].x_middle, 5);
  EXPECT_EQ(bins[1].x_to, 5.25);
  EXPECT_EQ(bins[1].mean, 2);
  EXPECT_EQ(bins[1].standard_deviation, std::sqrt(2.0));
  EXPECT_EQ(bins[2].x_middle, 5.5) << "a value on a multiple is its bin's middle";
  linear.add(std::nan(""), 1);
  linear.add(1e300, 1);
  EXPECT_EQ(linear.left_out(), 2u) << "no bin for NaN or an x past any bin's number";
  EXPECT_EQ(linear.bins().size(), 3u);

  BinnedValues logarithmic(0.25, true);
  for (double x : {0.0, 9.0, 12.0, 100.0, HUGE_VAL}) logarithmic.add(x, x);
  const auto decades = logarithmic.bins();
  ASSERT_EQ(decades.size(), 2u);
  EXPECT_EQ(logarithmic.left_out(), 2u) << "0 and infinity";
  EXPECT_EQ(decades[0].x_middle, 10);
  EXPECT_NEAR(decades[0].x_from, std::pow(10.0, 0.875), 1e-12);
  EXPECT_NEAR(decades[0].x_to, std::pow(10.0, 1.125), 1e-12);
  EXPECT_EQ(decades[0].mean, 10.5);
  EXPECT_EQ(decades[1].x_middle, 100);
  EXPECT_EQ(decades[1].count, 1u);
}

}  // namespace
