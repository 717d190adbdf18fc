// The probabilistic hazard integral for ground motions that are lognormal
// about the model's median: exceedance probabilities under a truncated
// normal epsilon, the annual rates of exceeding a set of levels summed over
// ruptures, the probability of exceedance in a number of years, the level
// of a curve at a rate (the uniform-hazard spectrum) and the deaggregation
// of a rate by magnitude, distance and epsilon.
//
// Pure functions of their arguments: no state, nothing printed, no
// exception; a refused parameter comes back as a HazardError.
//
//   auto levels = vesk::IntensityLevels::log_spaced(0.001, 3.0, 40);     // g
//   std::vector<double> rates(levels->size(), 0.0);
//   vesk::Truncation truncation;                                         // two-sided, 3 sigma
//   // one rupture of 0.01 per year whose median at the site is 0.1 g, SigT 0.6:
//   vesk::add_exceedance_rates(*levels, std::log(0.1), 0.6, 0.01, truncation, rates);
//   auto at_475 = vesk::level_at_rate(*levels, rates, 1.0 / 475);
//   // at_475->level == 0.1612 g, interpolated (the exact level: 0.1618 g)
//   auto poe = vesk::probability_of_exceedance(rates[0], 50);  // 1 - exp(-0.5) = 0.3935
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/expected.h"
#include "vesk/hazard_error.h"

namespace vesk {

// How the normal distribution of epsilon = (ln Y - mu) / sigma is cut:
// - two_sided n (the text "n", 3 by default): at +-n, renormalised,
//   P(epsilon > e) = (Phi(n) - Phi(e)) / (2 Phi(n) - 1) for |e| <= n, 0 above n, 1 below -n;
// - none (the text "none"): P(epsilon > e) = 1 - Phi(e);
// - upper n (the text "upper:n"): the upper tail only, at +n, renormalised,
//   P(epsilon > e) = (Phi(n) - Phi(e)) / Phi(n) for e <= n, 0 above.
// n is a finite number above 0.
class Truncation {
 public:
  enum class Kind { two_sided, none, upper };

  Truncation();  // two-sided at 3 standard deviations
  static Expected<Truncation, HazardError> two_sided(double n);
  static Truncation none();
  static Expected<Truncation, HazardError> upper(double n);

  // "3", "2.5", "none", "upper:3": the texts above, nothing around them.
  static Expected<Truncation, HazardError> parse(std::string_view text);
  std::string text() const;  // back to that syntax: parse(t.text()) == t

  Kind kind() const { return kind_; }
  double n() const { return n_; }  // 0 for none

  // P(epsilon > e) as above; NaN for a NaN e.
  double exceedance_probability(double epsilon) const;
  // probabilities[k] = exceedance_probability(epsilons[k]), the same bits,
  // over the first min(sizes) of them: the tails of a row of epsilons one
  // after another and the renormalisation after them, so that the erfc of
  // one and the division of another are worked on at once.
  void exceedance_probabilities(std::span<const double> epsilons, std::span<double> probabilities) const;

  friend bool operator==(const Truncation&, const Truncation&) = default;

 private:
  Truncation(Kind kind, double n);
  Kind kind_;
  double n_;
  double tail_at_n_;  // 1 - Phi(n), 0 for none
  double mass_;       // the probability the cut keeps: 2 Phi(n) - 1, Phi(n) or 1
};

// The levels of a hazard curve (g; cm/s for PGV): finite, above 0,
// strictly increasing, at least one; their natural logarithms are kept
// beside them.
class IntensityLevels {
 public:
  static Expected<IntensityLevels, HazardError> make(std::vector<double> levels);
  // `count` levels from `first` to `last`, evenly spaced in ln: the ends
  // exactly `first` and `last`; one level is `first`.
  static Expected<IntensityLevels, HazardError> log_spaced(double first, double last, std::size_t count);

  std::size_t size() const { return levels_.size(); }
  std::span<const double> values() const { return levels_; }
  std::span<const double> logarithms() const { return logarithms_; }
  // Whether the logarithms rise with the levels, as the levels do: true
  // unless the logarithm's rounding were to fall back somewhere.
  bool logarithms_rise() const { return logarithms_rise_; }

 private:
  IntensityLevels() = default;
  std::vector<double> levels_, logarithms_;
  bool logarithms_rise_ = true;
};

// rates[i] += rate * P(ln Y > ln levels[i]) for one rupture at one site and
// intensity measure: ln Y normal with mean mu (the ln of the model's median)
// and standard deviation sigma, epsilon cut as `truncation` says. mu finite,
// sigma finite and above 0, rate finite and not negative, rates as long as
// levels; rates is left untouched when a parameter is refused. Summed over
// the ruptures in one order, the same bits for the same order.
std::optional<HazardError> add_exceedance_rates(const IntensityLevels& levels, double mu, double sigma, double rate,
                                                const Truncation& truncation, std::span<double> rates);

// The probability of at least one exceedance in `years` of a Poisson process
// of annual rate `rate`: 1 - exp(-rate years), computed as -expm1(-rate years)
// so that small rates keep every digit (rate 1e-10, 50 years: 5e-9).
// rate finite, not negative; years finite, above 0.
Expected<double, HazardError> probability_of_exceedance(double rate, double years);

// The annual rate whose probability of exceedance in `years` is `poe`:
// -log1p(-poe) / years; 10% in 50 years is 1 / 474.56. poe in [0, 1).
Expected<double, HazardError> rate_of_exceedance(double poe, double years);

// Where a level read from a curve stands against the curve's levels.
enum class LevelBound {
  interpolated,  // log-log between two levels whose rates bracket the rate (or at a level)
  at_least,      // the curve's rate at `level` is still above the rate: the answer is higher
  at_most,       // the curve's rate at its lowest level is below the rate: the answer is lower
};

struct UniformHazardLevel {
  double level = 0;
  LevelBound bound = LevelBound::interpolated;
};

// The level of the hazard curve (levels, rates) at annual rate `rate`, by
// linear interpolation of ln rate against ln level between the last level
// whose rate is at or above `rate` and the next. Where the curve does not
// reach the rate: at_most the lowest level when even its rate is below
// `rate`; at_least the highest level when its rate is at or above `rate`
// (exactly at it: interpolated); at_least the last level with a rate above
// 0 when the next level's rate is 0 (a truncated curve ends there, and ln 0
// has no line to it). rates: as long as levels, finite, not negative, not
// rising with the level; rate finite and above 0.
//
//   levels 0.1, 0.2 g with rates 1e-2, 1e-4; rate 1e-3: 0.1 x 2^(1/2) = 0.1414 g, interpolated
Expected<UniformHazardLevel, HazardError> level_at_rate(const IntensityLevels& levels, std::span<const double> rates,
                                                        double rate);

// Bins of width `width` from `first_edge` on, `count` of them:
// [first_edge + k width, first_edge + (k + 1) width); the first bin also
// takes every value below it and the last every value above it.
struct BinAxis {
  double first_edge = 0;
  double width = 0;
  std::size_t count = 0;
  std::size_t bin_of(double value) const;  // clamped to [0, count - 1]; NaN and a count of 0 give 0
};

struct DeaggregationBins {
  BinAxis magnitude{4.0, 0.5, 12};  // Mw 4 to 10
  BinAxis distance{0.0, 10.0, 30};  // Rrup 0 to 300 km
  BinAxis epsilon{-3.0, 1.0, 6};    // -3 to 3
};

struct DeaggregationResult {
  DeaggregationBins bins;
  // Each bin's share of the rate, summing to 1: the share of magnitude bin
  // m, distance bin r and epsilon bin e is shares[(m * R + r) * E + e] for
  // R distance and E epsilon bins; share(m, r, e) reads it.
  std::vector<double> shares;
  double rate = 0;  // the rate deaggregated: the sum of the contributions
  double mean_magnitude = 0, mean_distance = 0, mean_epsilon = 0;  // weighted by contribution
  double share(std::size_t m, std::size_t r, std::size_t e) const {
    return shares[(m * bins.distance.count + r) * bins.epsilon.count + e];
  }
};

// The contributions of ruptures to the rate of exceeding one level at one
// site: each rupture adds rate * P(ln Y > ln level) to the bin of its Mw,
// Rrup and epsilon = (ln level - mu) / sigma, the epsilon at which its
// motion reaches the level. Contributions of 0 (above the truncation) are
// left out of the means too.
class Deaggregation {
 public:
  // Every axis: first_edge finite, width finite and above 0, count at least
  // 1; at most kMaximumBins bins in all.
  static Expected<Deaggregation, HazardError> make(const DeaggregationBins& bins);

  // Mw, Rrup finite (Rrup not negative), level finite and above 0, and mu,
  // sigma, rate as add_exceedance_rates takes them.
  std::optional<HazardError> add(double Mw, double Rrup, double mu, double sigma, double rate, double level,
                                 const Truncation& truncation);
  // Adds the sums of another deaggregation of the same bins (a thread's part).
  std::optional<HazardError> add(const Deaggregation& other);

  // The shares and means; no_exceedance when nothing contributed.
  Expected<DeaggregationResult, HazardError> result() const;

 private:
  explicit Deaggregation(const DeaggregationBins& bins);
  DeaggregationBins bins_;
  std::vector<double> rates_;
  double rate_ = 0, magnitude_sum_ = 0, distance_sum_ = 0, epsilon_sum_ = 0;
};

}  // namespace vesk
