// The hazard integral against closed forms: one rupture at one site for
// each truncation, superposition, the probability of exceedance, the level
// of a curve at a rate, the deaggregation, and a stochastic event set.
#include "vesk/hazard.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

using vesk::HazardError;
using vesk::IntensityLevels;
using vesk::LevelBound;
using vesk::Truncation;

Truncation truncation(const std::string& text) {
  auto parsed = Truncation::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : Truncation();
}

IntensityLevels levels(std::vector<double> values) {
  auto made = IntensityLevels::make(std::move(values));
  EXPECT_TRUE(made);
  return *made;
}

TEST(HazardTruncation, ReadsItsThreeFormsAndWritesThemBack) {
  struct Case {
    std::string text;
    Truncation::Kind kind;
    double n;
  };
  for (const Case& c : {Case{"3", Truncation::Kind::two_sided, 3.0}, Case{"2.5", Truncation::Kind::two_sided, 2.5},
                        Case{"none", Truncation::Kind::none, 0.0}, Case{"upper:3", Truncation::Kind::upper, 3.0},
                        Case{"upper:0.5", Truncation::Kind::upper, 0.5}}) {
    auto parsed = Truncation::parse(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->kind(), c.kind) << c.text;
    EXPECT_EQ(parsed->n(), c.n) << c.text;
    EXPECT_EQ(parsed->text(), c.text);
  }
  EXPECT_EQ(Truncation(), truncation("3"));
}

TEST(HazardTruncation, RefusesWhatIsNotOneOfThem) {
  for (const char* text : {"", "0", "-1", "nan", "inf", "1e400", "+3", " 3", "3 ", "upper:", "upper:none", "upper:-1",
                           "upper:0", "Upper:3", "lower:3", "none:3", "3,5"}) {
    auto parsed = Truncation::parse(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().kind, HazardError::Kind::syntax) << text;
    EXPECT_EQ(parsed.error().parameter, "truncation");
  }
  EXPECT_FALSE(Truncation::two_sided(0.0));
  EXPECT_FALSE(Truncation::upper(std::nan("")));
}

// One rupture of 0.01 a year whose ln-median at the site is ln 0.1 and whose
// sigma is 0.6, at levels whose epsilons are -5.36, -2.68, 0, 1.53, 2.68,
// 3.66 and 4.14. The expected rates are 0.01 P with P from the formulas of
// hazard.h evaluated in 50-digit arithmetic (mpmath, erfc(e / sqrt 2) / 2
// for 1 - Phi(e)), from the same doubles for mu, sigma and the levels.
TEST(HazardCurve, OneRuptureAtOneSiteForEachTruncation) {
  const IntensityLevels grid = levels({0.004, 0.02, 0.1, 0.25, 0.5, 0.9, 1.2});
  struct Case {
    std::string truncation;
    std::vector<double> rates;
  };
  const Case cases[] = {
      {"3", {0.01, 0.0099768882021786191, 0.005, 0.00062179680882868337, 2.311179782138135e-05, 0, 0}},
      {"none",
       {0.0099999995947895638, 0.0099634516190030917, 0.005, 0.00063361706456836091, 3.6548380996909263e-05,
        1.2510691909656201e-06, 1.7251259892123918e-07}},
      {"upper:3",
       {0.0099999995942418318, 0.009963402215726138, 0.0049932413864026588, 0.00062095631195529665,
        2.3080557079178427e-05, 0, 0}},
      {"2.5", {0.01, 0.01, 0.005, 0.00057870757199779714, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<double> rates(grid.size(), 0.0);
    ASSERT_FALSE(vesk::add_exceedance_rates(grid, std::log(0.1), 0.6, 0.01, truncation(c.truncation), rates));
    for (std::size_t i = 0; i < rates.size(); ++i) {
      if (c.rates[i] == 0) {
        EXPECT_EQ(rates[i], 0.0) << c.truncation << " level " << grid.values()[i];
      } else {
        EXPECT_NEAR(rates[i], c.rates[i], 1e-13 * c.rates[i]) << c.truncation << " level " << grid.values()[i];
      }
    }
  }
}

// The same bits, or both NaN.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Rows across the cut's boundaries, and rows wholly inside it, as the
// levels between the runs at 1 and 0 are.
TEST(HazardTruncation, ARowOfProbabilitiesIsEachOneAlone) {
  for (const char* text : {"3", "none", "upper:3", "2.5", "upper:0.5"}) {
    const Truncation cut = truncation(text);
    const double n = cut.n() > 0 ? cut.n() : 3.0;
    const std::vector<std::vector<double>> rows = {
        {-kInfinity, -1e300, std::nextafter(-n, -kInfinity), -n, std::nextafter(-n, 0.0), -1, -0.0, 0, 1e-300,
         std::nextafter(n, 0.0), n, std::nextafter(n, kInfinity), 40, kInfinity, kNaN, -kNaN},
        {std::nextafter(-n, 0.0), -0.3, -0.0, 0, 1e-300, 0.25, std::nextafter(n, 0.0)}};
    for (const std::vector<double>& epsilons : rows) {
      std::vector<double> row(epsilons.size(), 7.0);
      cut.exceedance_probabilities(epsilons, row);
      for (std::size_t k = 0; k < epsilons.size(); ++k) {
        const double alone = cut.exceedance_probability(epsilons[k]);
        EXPECT_TRUE(same_bits(row[k], alone) || (std::isnan(row[k]) && std::isnan(alone)))
            << text << " at " << epsilons[k] << ": " << row[k] << " against " << alone;
      }
    }
  }
}

// The sums level by level, each level's probability on its own, stopping
// at the first level at or above the truncation.
void add_level_by_level(const IntensityLevels& grid, double mu, double sigma, double rate, const Truncation& cut,
                        std::vector<double>& rates) {
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const double epsilon = (grid.logarithms()[i] - mu) / sigma;
    if (cut.kind() != Truncation::Kind::none && epsilon >= cut.n()) break;
    rates[i] += rate * cut.exceedance_probability(epsilon);
  }
}

// The levels found at probability 1 or 0 without their tails, and the rest
// in chunks, give the bits of the plain sum: medians that put a level's
// epsilon at -n or n or a few steps to either side, every level
// inside the cut or none, more levels than a chunk, and a single level.
TEST(HazardCurve, TheRunsAtOneAndZeroGiveTheSumsOfEachLevelAlone) {
  const std::vector<IntensityLevels> grids = {*IntensityLevels::log_spaced(0.001, 3.0, 40),
                                              *IntensityLevels::log_spaced(1e-4, 10.0, 150), levels({0.2})};
  for (const char* text : {"3", "none", "upper:3", "0.5"}) {
    const Truncation cut = truncation(text);
    const double n = cut.n() > 0 ? cut.n() : 3.0;
    for (const IntensityLevels& grid : grids) {
      std::vector<std::pair<double, double>> lognormals = {{std::log(0.1), 0.6}, {-40, 0.5},  {40, 0.5}, {0, 50},
                                                           {0, 1e-300},          {1e300, 0.7}};
      for (const std::size_t i : {std::size_t{0}, grid.size() / 2, grid.size() - 1}) {
        for (const double sigma : {0.6, 0.25, 0.7}) {
          for (const double side : {-1.0, 1.0}) {
            // Up to 4 steps of the last place either side of the median
            // that puts the level's epsilon at -n or n.
            double below = grid.logarithms()[i] - side * n * sigma, above = below;
            lognormals.emplace_back(below, sigma);
            for (int step = 0; step < 4; ++step) {
              below = std::nextafter(below, -kInfinity), above = std::nextafter(above, kInfinity);
              lognormals.emplace_back(below, sigma);
              lognormals.emplace_back(above, sigma);
            }
          }
        }
      }
      // And many more at random sigmas: a guess from the logarithms alone
      // falls on the wrong side of the run's end in about one in a thousand.
      std::mt19937_64 random(26);
      std::uniform_real_distribution<double> sigmas(0.2, 1.2);
      for (int draw = 0; draw < 20000; ++draw) {
        const double sigma = sigmas(random), side = random() % 2 == 0 ? -1.0 : 1.0;
        double mu = grid.logarithms()[random() % grid.size()] - side * n * sigma;
        for (int step = static_cast<int>(random() % 9) - 4; step != 0; step += step < 0 ? 1 : -1)
          mu = std::nextafter(mu, step < 0 ? -kInfinity : kInfinity);
        lognormals.emplace_back(mu, sigma);
      }
      for (const auto& [mu, sigma] : lognormals) {
        // Earlier sums in the rates, as a second rupture finds them, small
        // enough that a rate x P of 1e-20 near the cut still shows.
        std::vector<double> shortcut(grid.size()), long_way(grid.size());
        for (std::size_t k = 0; k < grid.size(); ++k) shortcut[k] = 1e-21 * static_cast<double>(k);
        long_way = shortcut;
        ASSERT_FALSE(vesk::add_exceedance_rates(grid, mu, sigma, 0.0123, cut, shortcut));
        add_level_by_level(grid, mu, sigma, 0.0123, cut, long_way);
        for (std::size_t k = 0; k < grid.size(); ++k)
          ASSERT_TRUE(same_bits(shortcut[k], long_way[k]))
              << text << ", " << grid.size() << " levels, mu " << mu << ", sigma " << sigma << ", level " << k;
      }
    }
  }
}

TEST(HazardCurve, TwoRupturesAddUpToEachAlone) {
  const auto grid = IntensityLevels::log_spaced(0.001, 3.0, 40);
  ASSERT_TRUE(grid);
  for (const char* text : {"3", "none", "upper:2"}) {
    std::vector<double> first(grid->size(), 0.0), second(grid->size(), 0.0), both(grid->size(), 0.0);
    ASSERT_FALSE(vesk::add_exceedance_rates(*grid, std::log(0.12), 0.65, 0.002, truncation(text), first));
    ASSERT_FALSE(vesk::add_exceedance_rates(*grid, std::log(0.4), 0.55, 0.0004, truncation(text), second));
    ASSERT_FALSE(vesk::add_exceedance_rates(*grid, std::log(0.12), 0.65, 0.002, truncation(text), both));
    ASSERT_FALSE(vesk::add_exceedance_rates(*grid, std::log(0.4), 0.55, 0.0004, truncation(text), both));
    for (std::size_t i = 0; i < both.size(); ++i) EXPECT_EQ(both[i], first[i] + second[i]) << text << " " << i;
  }
}

TEST(HazardCurve, RefusesBadParametersAndLeavesTheRates) {
  const IntensityLevels grid = levels({0.1, 0.2});
  struct Case {
    double mu, sigma, rate;
    std::string parameter;
  };
  for (const Case& c : {Case{kNaN, 0.6, 1, "mu"}, Case{kInfinity, 0.6, 1, "mu"}, Case{0, 0, 1, "sigma"},
                        Case{0, -0.6, 1, "sigma"}, Case{0, kNaN, 1, "sigma"}, Case{0, 0.6, -1e-9, "rate"},
                        Case{0, 0.6, kInfinity, "rate"}, Case{0, 0.6, kNaN, "rate"}}) {
    std::vector<double> rates{7, 7};
    auto fault = vesk::add_exceedance_rates(grid, c.mu, c.sigma, c.rate, Truncation(), rates);
    ASSERT_TRUE(fault) << c.parameter;
    EXPECT_EQ(fault->parameter, c.parameter);
    EXPECT_EQ(rates, (std::vector<double>{7, 7}));
  }
  std::vector<double> short_rates(1);
  auto fault = vesk::add_exceedance_rates(grid, 0, 0.6, 1, Truncation(), short_rates);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->kind, HazardError::Kind::sizes_differ);
}

TEST(HazardLevels, AreFinitePositiveAndRising) {
  for (const std::vector<double>& bad :
       {std::vector<double>{}, {0.1, 0.1}, {0.2, 0.1}, {0.0, 0.1}, {-0.1}, {0.1, kNaN}, {0.1, kInfinity}}) {
    EXPECT_FALSE(IntensityLevels::make(bad));
  }
  const auto spaced = IntensityLevels::log_spaced(0.001, 3.0, 40);
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->values().front(), 0.001);
  EXPECT_EQ(spaced->values().back(), 3.0);
  EXPECT_NEAR(spaced->values()[13], 0.001 * std::pow(3000.0, 13.0 / 39), 1e-15);
  EXPECT_EQ(IntensityLevels::log_spaced(0.5, 0.5, 1)->values()[0], 0.5);
  EXPECT_FALSE(IntensityLevels::log_spaced(3.0, 0.001, 40));  // falling
  EXPECT_FALSE(IntensityLevels::log_spaced(0.001, 3.0, 0));
}

TEST(HazardProbability, IsOneMinusExpWithoutCancellation) {
  // 1 - exp(-x) = x - x^2 / 2 + x^3 / 6 - ...; for x = 5e-9 the third term is below an ulp.
  const double x = 1e-10 * 50;
  EXPECT_NEAR(*vesk::probability_of_exceedance(1e-10, 50), x - x * x / 2, 1e-16 * x);
  EXPECT_NEAR(*vesk::probability_of_exceedance(1.0 / 475, 50), 1 - std::exp(-50.0 / 475), 1e-16);
  EXPECT_EQ(*vesk::probability_of_exceedance(0, 50), 0.0);
  // 10% in 50 years is the rate 1 / 474.56, 2% in 50 years 1 / 2474.92.
  EXPECT_NEAR(1 / *vesk::rate_of_exceedance(0.1, 50), -50 / std::log(0.9), 1e-9);
  EXPECT_NEAR(1 / *vesk::rate_of_exceedance(0.02, 50), -50 / std::log(0.98), 1e-9);
  EXPECT_NEAR(*vesk::probability_of_exceedance(*vesk::rate_of_exceedance(0.1, 50), 50), 0.1, 1e-16);

  EXPECT_EQ(vesk::probability_of_exceedance(-1, 50).error().message(), "rate must be a finite number, not negative");
  EXPECT_FALSE(vesk::probability_of_exceedance(kNaN, 50));
  EXPECT_EQ(vesk::probability_of_exceedance(1, 0).error().parameter, "years");
  EXPECT_FALSE(vesk::probability_of_exceedance(1, kInfinity));
  for (double poe : {-0.1, 1.0, 1.5, kNaN}) EXPECT_FALSE(vesk::rate_of_exceedance(poe, 50)) << poe;
  EXPECT_FALSE(vesk::rate_of_exceedance(0.1, -50));
}

// rate(y) = 0.01 (y / 0.01 g)^-2, a straight line in log-log: the rate
// 1/475 is reached at 0.01 g x (0.01 x 475)^(1/2) = 0.02179 g.
TEST(UniformHazard, ReadsTheLevelOfAPowerLawCurveAt475Years) {
  const auto grid = IntensityLevels::log_spaced(0.001, 3.0, 40);
  ASSERT_TRUE(grid);
  std::vector<double> rates;
  for (double y : grid->values()) rates.push_back(0.01 * std::pow(y / 0.01, -2.0));
  const auto at_475 = vesk::level_at_rate(*grid, rates, 1.0 / 475);
  ASSERT_TRUE(at_475);
  EXPECT_EQ(at_475->bound, LevelBound::interpolated);
  EXPECT_NEAR(at_475->level, 0.01 * std::sqrt(4.75), 1e-14);
}

TEST(UniformHazard, SaysWhichBoundAppliesWhereTheCurveDoesNotReachTheRate) {
  const IntensityLevels grid = levels({0.1, 0.2, 0.4});
  struct Case {
    std::vector<double> rates;
    double rate;
    double level;
    LevelBound bound;
  };
  const Case cases[] = {
      {{1e-2, 1e-4, 1e-6}, 1e-3, 0.1 * std::sqrt(2.0), LevelBound::interpolated},
      {{1e-2, 1e-4, 1e-6}, 1e-4, 0.2, LevelBound::interpolated},  // exactly at a level
      {{1e-2, 1e-4, 1e-6}, 1e-1, 0.1, LevelBound::at_most},       // the curve starts below the rate
      {{1e-2, 1e-4, 1e-6}, 1e-7, 0.4, LevelBound::at_least},      // and ends above it
      {{1e-2, 1e-4, 1e-6}, 1e-6, 0.4, LevelBound::interpolated},  // ends at it
      {{1e-2, 1e-4, 0.0}, 1e-5, 0.2, LevelBound::at_least},       // a truncated curve falls to 0
      {{1e-2, 1e-3, 1e-3}, 1e-3, 0.4, LevelBound::interpolated},  // flat: the last level at the rate
      {{0.0, 0.0, 0.0}, 1e-3, 0.1, LevelBound::at_most},
  };
  for (const Case& c : cases) {
    const auto got = vesk::level_at_rate(grid, c.rates, c.rate);
    ASSERT_TRUE(got) << c.rate;
    EXPECT_NEAR(got->level, c.level, 1e-15) << c.rate;
    EXPECT_EQ(got->bound, c.bound) << c.rate;
  }
}

TEST(UniformHazard, RefusesWhatIsNotACurveOrARate) {
  const IntensityLevels grid = levels({0.1, 0.2});
  EXPECT_EQ(vesk::level_at_rate(grid, std::vector<double>{1e-3, 1e-2}, 1e-3).error().kind,
            HazardError::Kind::not_a_curve);
  EXPECT_EQ(vesk::level_at_rate(grid, std::vector<double>{1e-3, -1e-4}, 1e-3).error().kind,
            HazardError::Kind::not_a_curve);
  EXPECT_EQ(vesk::level_at_rate(grid, std::vector<double>{kNaN, 1e-4}, 1e-3).error().kind,
            HazardError::Kind::not_a_curve);
  EXPECT_EQ(vesk::level_at_rate(grid, std::vector<double>{1e-3}, 1e-3).error().kind, HazardError::Kind::sizes_differ);
  for (double rate : {0.0, -1e-3, kNaN, kInfinity})
    EXPECT_EQ(vesk::level_at_rate(grid, std::vector<double>{1e-2, 1e-3}, rate).error().parameter, "rate");
}

vesk::Deaggregation deaggregation(const vesk::DeaggregationBins& bins = {}) {
  auto made = vesk::Deaggregation::make(bins);
  EXPECT_TRUE(made);
  return *made;
}

// Two ruptures at the level 0.2 g, untruncated: M 5.2 at 12 km with median
// 0.2 g (epsilon 0, P 1/2) and M 7.3 at 45 km with median 0.1 g, sigma
// ln 2 (epsilon 1, P 0.158655...).
TEST(Deaggregation, SharesSumToOneAndTheMeansWeighByContribution) {
  vesk::Deaggregation d = deaggregation();
  const Truncation none = Truncation::none();
  ASSERT_FALSE(d.add(5.2, 12, std::log(0.2), 0.6, 0.004, 0.2, none));
  ASSERT_FALSE(d.add(7.3, 45, std::log(0.1), std::log(2.0), 0.001, 0.2, none));
  const auto result = d.result();
  ASSERT_TRUE(result);
  const double first = 0.004 * 0.5, second = 0.001 * 0.5 * std::erfc(1 / std::sqrt(2.0));
  EXPECT_NEAR(result->rate, first + second, 1e-18);
  EXPECT_NEAR(std::accumulate(result->shares.begin(), result->shares.end(), 0.0), 1.0, 1e-15);
  // Mw 5.2 in [5, 5.5) (bin 2), 12 km in [10, 20) (bin 1), epsilon 0 in [0, 1) (bin 3).
  EXPECT_NEAR(result->share(2, 1, 3), first / (first + second), 1e-15);
  // Mw 7.3 in [7, 7.5) (bin 6), 45 km in [40, 50) (bin 4), epsilon 1 (bin 4, [1, 2)).
  EXPECT_NEAR(result->share(6, 4, 4), second / (first + second), 1e-15);
  EXPECT_NEAR(result->mean_magnitude, (5.2 * first + 7.3 * second) / (first + second), 1e-14);
  EXPECT_NEAR(result->mean_distance, (12 * first + 45 * second) / (first + second), 1e-13);
  EXPECT_NEAR(result->mean_epsilon, second / (first + second), 1e-15);
}

TEST(Deaggregation, TheEndBinsTakeWhatLiesBeyondThem) {
  vesk::Deaggregation d = deaggregation();
  // Mw 3 below the first magnitude bin, 900 km beyond the last distance
  // bin, epsilon -4.5 below the first epsilon bin.
  ASSERT_FALSE(d.add(3.0, 900, std::log(0.2) + 4.5 * 0.5, 0.5, 0.01, 0.2, Truncation::none()));
  const auto result = d.result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->share(0, 29, 0), 1.0);
  EXPECT_DOUBLE_EQ(result->mean_distance, 900.0);
  EXPECT_NEAR(result->mean_epsilon, -4.5, 1e-14);
}

TEST(Deaggregation, PartsAddUpToTheWhole) {
  vesk::Deaggregation whole = deaggregation(), first = deaggregation(), second = deaggregation();
  ASSERT_FALSE(whole.add(6.1, 30, -2.0, 0.6, 0.002, 0.1, Truncation()));
  ASSERT_FALSE(whole.add(6.8, 70, -2.5, 0.6, 0.001, 0.1, Truncation()));
  ASSERT_FALSE(first.add(6.1, 30, -2.0, 0.6, 0.002, 0.1, Truncation()));
  ASSERT_FALSE(second.add(6.8, 70, -2.5, 0.6, 0.001, 0.1, Truncation()));
  ASSERT_FALSE(first.add(second));
  EXPECT_EQ(first.result()->shares, whole.result()->shares);
  EXPECT_EQ(first.result()->mean_magnitude, whole.result()->mean_magnitude);

  vesk::DeaggregationBins other;
  other.epsilon.width = 0.5;
  EXPECT_EQ(first.add(deaggregation(other))->kind, HazardError::Kind::sizes_differ);
}

TEST(Deaggregation, RefusesBadBinsAndRupturesAndSaysWhenNothingContributed) {
  vesk::Deaggregation d = deaggregation();
  // Above the truncation: no contribution, no share.
  ASSERT_FALSE(d.add(6, 10, std::log(0.01), 0.5, 0.01, 1.0, Truncation()));
  EXPECT_EQ(d.result().error().kind, HazardError::Kind::no_exceedance);

  EXPECT_EQ(d.add(kNaN, 10, 0, 0.5, 0.01, 1.0, Truncation())->parameter, "Mw");
  EXPECT_EQ(d.add(6, -1, 0, 0.5, 0.01, 1.0, Truncation())->parameter, "Rrup");
  EXPECT_EQ(d.add(6, 10, 0, 0.5, 0.01, 0.0, Truncation())->parameter, "level");
  EXPECT_EQ(d.add(6, 10, 0, 0.0, 0.01, 1.0, Truncation())->parameter, "sigma");
  EXPECT_EQ(d.add(6, 10, 0, 0.5, -0.01, 1.0, Truncation())->parameter, "rate");

  vesk::DeaggregationBins bins;
  bins.magnitude.width = 0;
  EXPECT_EQ(vesk::Deaggregation::make(bins).error().parameter, "magnitude bins");
  bins = {};
  bins.distance.count = 0;
  EXPECT_EQ(vesk::Deaggregation::make(bins).error().parameter, "distance bins");
  bins = {};
  bins.epsilon.first_edge = kNaN;
  EXPECT_EQ(vesk::Deaggregation::make(bins).error().parameter, "epsilon bins");
  bins = {};
  bins.magnitude.count = 1000;
  bins.distance.count = 1000;
  EXPECT_EQ(vesk::Deaggregation::make(bins).error().kind, HazardError::Kind::too_many_bins);
}

// A stochastic event set: over `years`, each rupture happens a Poisson
// number of times and each event draws its epsilon from the truncated
// normal; the rate of events above a level is within three standard errors
// (sqrt(count) / years) of the curve. The seed is fixed so that the test
// gives the same answer every run: 3 standard errors at 18 correlated
// levels let about one seed in 30 through by chance (of seeds 1 to 300, 11
// put a level beyond them, none beyond 3.9), and this one is not among them.
TEST(HazardCurve, AStochasticEventSetAgreesWithTheCurve) {
  struct Rupture {
    double mu, sigma, rate;
  };
  const Rupture ruptures[] = {{std::log(0.15), 0.6, 0.02}, {std::log(0.05), 0.7, 0.1}, {std::log(0.4), 0.5, 0.002}};
  const IntensityLevels grid = levels({0.02, 0.05, 0.1, 0.2, 0.4, 0.8});
  const double years = 200000;
  std::mt19937_64 random(1);
  for (const char* text : {"3", "none", "upper:2"}) {
    const Truncation cut = truncation(text);
    std::vector<double> curve(grid.size(), 0.0), counts(grid.size(), 0.0);
    for (const Rupture& r : ruptures) {
      ASSERT_FALSE(vesk::add_exceedance_rates(grid, r.mu, r.sigma, r.rate, cut, curve));
      std::poisson_distribution<long> events(r.rate * years);
      std::normal_distribution<double> normal;
      for (long n = events(random); n > 0; --n) {
        double epsilon = normal(random);
        while ((cut.kind() == Truncation::Kind::two_sided && std::fabs(epsilon) > cut.n()) ||
               (cut.kind() == Truncation::Kind::upper && epsilon > cut.n()))
          epsilon = normal(random);
        for (std::size_t i = 0; i < grid.size(); ++i)
          if (r.mu + epsilon * r.sigma > grid.logarithms()[i]) counts[i] += 1;
      }
    }
    for (std::size_t i = 0; i < grid.size(); ++i) {
      const double standard_error = std::sqrt(std::max(curve[i] * years, 1.0)) / years;
      EXPECT_NEAR(counts[i] / years, curve[i], 3 * standard_error) << text << " level " << grid.values()[i];
    }
  }
}

}  // namespace
