// The truncated Gutenberg-Richter distribution against its closed form:
// N(m) = 10^(a - b m) - 10^(a - b Mmax) from an a value, bins that sum to
// the rate above Mmin and whose tails are N at their lower edges.
#include "vesk/magnitude_frequency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

using vesk::HazardError;
using vesk::TruncatedGutenbergRichter;

TEST(GutenbergRichter, TheTotalRateIsTheClosedFormOfTheTruncatedLaw) {
  // a 4, b 1, M 5 to 7: 10^-1 - 10^-3 = 0.099 a year.
  const auto source = TruncatedGutenbergRichter::from_a_value(4.0, 1.0, 5.0, 7.0);
  ASSERT_TRUE(source);
  EXPECT_NEAR(source->rate_above_minimum(), 0.099, 1e-16);
  const auto bins = vesk::magnitude_bins(*source);
  ASSERT_TRUE(bins);
  ASSERT_EQ(bins->size(), 20u);
  double total = 0;
  for (const vesk::MagnitudeBin& bin : *bins) total += bin.rate;
  EXPECT_NEAR(total, 0.099, 1e-16);
  // The rates above each bin's lower edge: 10^(4 - m) - 10^-3.
  double above = 0;
  for (std::size_t k = bins->size(); k-- > 0;) {
    above += (*bins)[k].rate;
    const double m = (*bins)[k].lower;
    EXPECT_NEAR(above, std::pow(10.0, 4.0 - m) - 1e-3, 1e-16) << m;
    EXPECT_NEAR(source->rate_above(m), std::pow(10.0, 4.0 - m) - 1e-3, 1e-16) << m;
  }
  EXPECT_EQ((*bins)[0].lower, 5.0);
  EXPECT_NEAR((*bins)[0].magnitude, 5.05, 1e-15);
  EXPECT_EQ(bins->back().upper, 7.0);
  EXPECT_NEAR(bins->back().magnitude, 6.95, 1e-15);
  EXPECT_EQ(source->rate_above(4.0), source->rate_above_minimum());
  EXPECT_EQ(source->rate_above(7.5), 0.0);
}

TEST(GutenbergRichter, FromTheRateAboveMminAndAPartialLastBin) {
  // 0.1 a year from M 5 to 7.25, b 0.9, bins of 0.1: 22 whole bins and [7.2, 7.25].
  const auto source = TruncatedGutenbergRichter::from_rate_above_minimum(0.1, 0.9, 5.0, 7.25);
  ASSERT_TRUE(source);
  const auto bins = vesk::magnitude_bins(*source, 0.1);
  ASSERT_TRUE(bins);
  ASSERT_EQ(bins->size(), 23u);
  EXPECT_NEAR(bins->back().lower, 7.2, 1e-15);
  EXPECT_EQ(bins->back().upper, 7.25);
  EXPECT_NEAR(bins->back().magnitude, 7.225, 1e-15);
  double total = 0;
  for (const vesk::MagnitudeBin& bin : *bins) total += bin.rate;
  EXPECT_NEAR(total, 0.1, 1e-16);
  // The first bin: 0.1 (1 - 10^-0.09) / (1 - 10^-2.025), to the rounding of its upper edge 5.1.
  EXPECT_NEAR((*bins)[0].rate, 0.1 * (1 - std::pow(10.0, -0.09)) / (1 - std::pow(10.0, -2.025)), 1e-14 * 0.019);
  // One bin wider than the range is the whole range.
  const auto one = vesk::magnitude_bins(*source, 5.0);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].rate, source->rate_between(5.0, 7.25));
}

TEST(GutenbergRichter, RefusesParametersOutsideTheLaw) {
  struct Case {
    double a_or_rate, b, Mmin, Mmax;
    std::string parameter;
    bool from_a;
  };
  const Case cases[] = {
      {4, 0, 5, 7, "b", true},
      {4, -1, 5, 7, "b", true},
      {4, kNaN, 5, 7, "b", true},
      {4, 1, 7, 7, "Mmax", true},
      {4, 1, 7, 5, "Mmax", true},
      {4, 1, kNaN, 7, "Mmin", true},
      {4, 1, 5, kInfinity, "Mmax", true},
      {kNaN, 1, 5, 7, "a", true},
      {400, 1, 5, 7, "a", true},
      {-0.1, 1, 5, 7, "rate", false},
      {kInfinity, 1, 5, 7, "rate", false},
      {0.1, 1, 5, 4, "Mmax", false},
  };
  for (const Case& c : cases) {
    auto made = c.from_a ? TruncatedGutenbergRichter::from_a_value(c.a_or_rate, c.b, c.Mmin, c.Mmax)
                         : TruncatedGutenbergRichter::from_rate_above_minimum(c.a_or_rate, c.b, c.Mmin, c.Mmax);
    ASSERT_FALSE(made) << c.parameter;
    EXPECT_EQ(made.error().kind, HazardError::Kind::out_of_domain);
    EXPECT_EQ(made.error().parameter, c.parameter);
  }
  EXPECT_EQ(TruncatedGutenbergRichter::from_a_value(4, 1, 7, 5).error().message(), "Mmax must be above Mmin");

  const auto source = TruncatedGutenbergRichter::from_rate_above_minimum(0.1, 1.0, 5.0, 7.0);
  ASSERT_TRUE(source);
  for (double width : {0.0, -0.1, kNaN, kInfinity})
    EXPECT_EQ(vesk::magnitude_bins(*source, width).error().parameter, "bin width") << width;
  EXPECT_EQ(vesk::magnitude_bins(*source, 1e-7).error().kind, HazardError::Kind::too_many_bins);
}

}  // namespace
