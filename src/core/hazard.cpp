#include "vesk/hazard.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ranges>
#include <string>
#include <system_error>

namespace vesk {
namespace {

Unexpected<HazardError> refused(std::string_view parameter, std::string_view rule,
                                HazardError::Kind kind = HazardError::Kind::out_of_domain) {
  return unexpected(HazardError{kind, parameter, rule});
}

// 1 - Phi(e), from the complementary error function so that the upper tail
// keeps its digits where Phi(e) is close to 1.
double upper_tail(double epsilon) { return 0.5 * std::erfc(epsilon * M_SQRT1_2); }

std::optional<HazardError> check_lognormal(double mu, double sigma, double rate) {
  if (!std::isfinite(mu)) return HazardError{HazardError::Kind::out_of_domain, "mu", "must be a finite number"};
  if (!std::isfinite(sigma) || !(sigma > 0))
    return HazardError{HazardError::Kind::out_of_domain, "sigma", "must be a finite number above 0"};
  if (!std::isfinite(rate) || rate < 0)
    return HazardError{HazardError::Kind::out_of_domain, "rate", "must be a finite number, not negative"};
  return std::nullopt;
}

// A whole text as a finite number above 0.
std::optional<double> positive_number(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [stop, fault] = std::from_chars(text.data(), end, value);
  if (fault != std::errc() || stop != end || !std::isfinite(value) || !(value > 0)) return std::nullopt;
  return value;
}

// The end of the run of indices at the start of `ln_levels` (which rise)
// where `inside` holds, for an `inside` that holds on such a run and
// nowhere after it: from the first logarithm above `threshold`, moved until
// `inside` holds just before it and not at it. The guess only saves steps.
template <typename Inside>
std::size_t run_end(std::span<const double> ln_levels, double threshold, Inside inside) {
  std::size_t end = static_cast<std::size_t>(std::ranges::upper_bound(ln_levels, threshold) - ln_levels.begin());
  while (end > 0 && !inside(end - 1)) --end;
  while (end < ln_levels.size() && inside(end)) ++end;
  return end;
}

constexpr std::string_view kTruncationRule =
    "must be a number of standard deviations above 0 (3), none, or upper:n (upper:3)";

}  // namespace

Truncation::Truncation() : Truncation(Kind::two_sided, 3.0) {}

Truncation::Truncation(Kind kind, double n) : kind_(kind), n_(n) {
  tail_at_n_ = kind == Kind::none ? 0.0 : upper_tail(n);
  mass_ = kind == Kind::two_sided ? 1.0 - 2.0 * tail_at_n_ : 1.0 - tail_at_n_;
}

Expected<Truncation, HazardError> Truncation::two_sided(double n) {
  if (!std::isfinite(n) || !(n > 0)) return refused("truncation", "must be a finite number above 0");
  return Truncation(Kind::two_sided, n);
}

Truncation Truncation::none() { return Truncation(Kind::none, 0.0); }

Expected<Truncation, HazardError> Truncation::upper(double n) {
  if (!std::isfinite(n) || !(n > 0)) return refused("truncation", "must be a finite number above 0");
  return Truncation(Kind::upper, n);
}

Expected<Truncation, HazardError> Truncation::parse(std::string_view text) {
  if (text == "none") return none();
  constexpr std::string_view upper_prefix = "upper:";
  const bool upper_only = text.starts_with(upper_prefix);
  if (upper_only) text.remove_prefix(upper_prefix.size());
  std::optional<double> n = positive_number(text);
  if (!n) return refused("truncation", kTruncationRule, HazardError::Kind::syntax);
  return upper_only ? upper(*n) : two_sided(*n);
}

std::string Truncation::text() const {
  if (kind_ == Kind::none) return "none";
  // The shortest text that reads back as the same double.
  char digits[32];
  auto [end, fault] = std::to_chars(digits, digits + sizeof digits, n_);
  std::string number(digits, fault == std::errc() ? end : digits);
  return kind_ == Kind::upper ? "upper:" + number : number;
}

double Truncation::exceedance_probability(double epsilon) const {
  if (kind_ == Kind::none || std::isnan(epsilon)) return upper_tail(epsilon);
  if (epsilon >= n_) return 0.0;
  if (kind_ == Kind::two_sided && epsilon <= -n_) return 1.0;
  // (Phi(n) - Phi(e)) / mass, with Phi(n) - Phi(e) = Q(e) - Q(n) in upper
  // tails: no cancellation near n, where the rates of large levels come from.
  return (upper_tail(epsilon) - tail_at_n_) / mass_;
}

void Truncation::exceedance_probabilities(std::span<const double> epsilons, std::span<double> probabilities) const {
  const std::size_t count = std::min(epsilons.size(), probabilities.size());
  // Where exceedance_probability renormalises a tail (not for a NaN), and
  // where it gives 0 or 1 without one.
  const auto renormalised = [this](double epsilon) {
    return kind_ != Kind::none && epsilon < n_ && !(kind_ == Kind::two_sided && epsilon <= -n_);
  };
  const auto cut = [this](double epsilon) {
    return kind_ != Kind::none && !std::isnan(epsilon) &&
           (epsilon >= n_ || (kind_ == Kind::two_sided && epsilon <= -n_));
  };
  // A row wholly inside the cut, as the levels between the runs at 1 and
  // 0 are, needs no test level by level.
  bool inside = kind_ != Kind::none;
  for (std::size_t k = 0; k < count; ++k) inside &= renormalised(epsilons[k]);
  for (std::size_t k = 0; k < count; ++k) {
    const double epsilon = epsilons[k];
    probabilities[k] = inside || !cut(epsilon) ? upper_tail(epsilon) : epsilon >= n_ ? 0.0 : 1.0;
  }
  if (kind_ == Kind::none) return;
  if (inside) {
    for (std::size_t k = 0; k < count; ++k) probabilities[k] = (probabilities[k] - tail_at_n_) / mass_;
    return;
  }
  // Every level divided and the cut ones' own values kept: a loop without
  // a branch, which the compiler may run on several levels at once.
  for (std::size_t k = 0; k < count; ++k) {
    const double kept = (probabilities[k] - tail_at_n_) / mass_;
    probabilities[k] = renormalised(epsilons[k]) ? kept : probabilities[k];
  }
}

Expected<IntensityLevels, HazardError> IntensityLevels::make(std::vector<double> levels) {
  if (levels.empty()) return refused("levels", "must hold at least one level");
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (!std::isfinite(levels[i]) || !(levels[i] > 0)) return refused("levels", "must be finite numbers above 0");
    if (i > 0 && !(levels[i] > levels[i - 1])) return refused("levels", "must increase strictly");
  }
  IntensityLevels made;
  made.logarithms_.reserve(levels.size());
  for (double level : levels) made.logarithms_.push_back(std::log(level));
  made.logarithms_rise_ = std::is_sorted(made.logarithms_.begin(), made.logarithms_.end());
  made.levels_ = std::move(levels);
  return made;
}

Expected<IntensityLevels, HazardError> IntensityLevels::log_spaced(double first, double last, std::size_t count) {
  if (count == 0) return refused("levels", "must hold at least one level");
  if (!std::isfinite(first) || !(first > 0) || !std::isfinite(last) || !(last > 0))
    return refused("levels", "must be finite numbers above 0");
  if (count > kMaximumBins)
    return refused("levels", "must be at most 1000000 levels", HazardError::Kind::too_many_bins);
  std::vector<double> levels(count, first);
  if (count > 1) {
    const double ln_first = std::log(first), step = (std::log(last) - ln_first) / static_cast<double>(count - 1);
    for (std::size_t i = 1; i + 1 < count; ++i) levels[i] = std::exp(ln_first + step * static_cast<double>(i));
    levels[count - 1] = last;
  }
  return make(std::move(levels));
}

std::optional<HazardError> add_exceedance_rates(const IntensityLevels& levels, double mu, double sigma, double rate,
                                                const Truncation& truncation, std::span<double> rates) {
  if (rates.size() != levels.size())
    return HazardError{HazardError::Kind::sizes_differ, "rates", "must be as long as the levels"};
  if (std::optional<HazardError> fault = check_lognormal(mu, sigma, rate)) return fault;
  const std::span<const double> ln_levels = levels.logarithms();
  const double n = truncation.n();
  const auto epsilon = [&](std::size_t i) { return (ln_levels[i] - mu) / sigma; };
  // Where the logarithms rise, so do the epsilons (the subtraction and the
  // division round monotonically), and the levels whose probability is 1
  // (below -n, two-sided) and 0 (from n on, truncated) are a run at each
  // end: each run's end is guessed from the logarithms alone, without a
  // division, and then moved level by level until the epsilons on both
  // sides of it agree. Otherwise the first level at n ends the sum.
  std::size_t first = 0, end = ln_levels.size();
  const auto below_n = [&](std::size_t i) { return !(epsilon(i) >= n); };
  if (truncation.kind() != Truncation::Kind::none && !levels.logarithms_rise()) {
    end = 0;
    while (end < ln_levels.size() && below_n(end)) ++end;
  } else if (truncation.kind() != Truncation::Kind::none) {
    end = run_end(ln_levels, mu + n * sigma, below_n);
    if (truncation.kind() == Truncation::Kind::two_sided)
      first = run_end(ln_levels.first(end), mu - n * sigma, [&](std::size_t i) { return epsilon(i) <= -n; });
  }
  for (std::size_t i = 0; i < first; ++i) rates[i] += rate;  // rate x 1
  // A chunk of levels at a time: their epsilons, their probabilities, then
  // the sums, each a loop of its own so that the divisions and erfc calls
  // of neighbouring levels overlap rather than wait on each other.
  constexpr std::size_t kChunk = 64;
  std::array<double, kChunk> epsilons, probabilities;
  for (std::size_t start = first; start < end; start += kChunk) {
    const std::size_t count = std::min(kChunk, end - start);
    for (std::size_t k = 0; k < count; ++k) epsilons[k] = epsilon(start + k);
    truncation.exceedance_probabilities(std::span(epsilons.data(), count), std::span(probabilities.data(), count));
    for (std::size_t k = 0; k < count; ++k) rates[start + k] += rate * probabilities[k];
  }
  return std::nullopt;
}

Expected<double, HazardError> probability_of_exceedance(double rate, double years) {
  if (!std::isfinite(rate) || rate < 0) return refused("rate", "must be a finite number, not negative");
  if (!std::isfinite(years) || !(years > 0)) return refused("years", "must be a finite number above 0");
  return -std::expm1(-rate * years);
}

Expected<double, HazardError> rate_of_exceedance(double poe, double years) {
  if (!(poe >= 0 && poe < 1)) return refused("poe", "must be at least 0 and below 1");
  if (!std::isfinite(years) || !(years > 0)) return refused("years", "must be a finite number above 0");
  return -std::log1p(-poe) / years;
}

Expected<UniformHazardLevel, HazardError> level_at_rate(const IntensityLevels& levels, std::span<const double> rates,
                                                        double rate) {
  if (rates.size() != levels.size())
    return refused("rates", "must be as long as the levels", HazardError::Kind::sizes_differ);
  if (!std::isfinite(rate) || !(rate > 0)) return refused("rate", "must be a finite number above 0");
  for (std::size_t i = 0; i < rates.size(); ++i) {
    if (!std::isfinite(rates[i]) || rates[i] < 0)
      return refused("rates", "must be finite numbers, not negative", HazardError::Kind::not_a_curve);
    if (i > 0 && rates[i] > rates[i - 1])
      return refused("rates", "must not rise with the level", HazardError::Kind::not_a_curve);
  }
  const std::span<const double> values = levels.values(), ln_levels = levels.logarithms();
  if (rates[0] < rate) return UniformHazardLevel{values[0], LevelBound::at_most};
  std::size_t i = 0;  // the last level whose rate is at or above `rate`
  while (i + 1 < rates.size() && rates[i + 1] >= rate) ++i;
  if (rates[i] == rate) return UniformHazardLevel{values[i], LevelBound::interpolated};
  if (i + 1 == rates.size() || rates[i + 1] == 0) return UniformHazardLevel{values[i], LevelBound::at_least};
  const double ln_rate_i = std::log(rates[i]), ln_rate_next = std::log(rates[i + 1]);
  const double fraction = (std::log(rate) - ln_rate_i) / (ln_rate_next - ln_rate_i);
  return UniformHazardLevel{std::exp(ln_levels[i] + fraction * (ln_levels[i + 1] - ln_levels[i])),
                            LevelBound::interpolated};
}

std::size_t BinAxis::bin_of(double value) const {
  if (count == 0) return 0;
  const double position = std::floor((value - first_edge) / width);
  if (!(position > 0)) return 0;
  if (position >= static_cast<double>(count - 1)) return count - 1;
  return static_cast<std::size_t>(position);
}

Deaggregation::Deaggregation(const DeaggregationBins& bins)
    : bins_(bins), rates_(bins.magnitude.count * bins.distance.count * bins.epsilon.count, 0.0) {}

Expected<Deaggregation, HazardError> Deaggregation::make(const DeaggregationBins& bins) {
  const std::pair<std::string_view, const BinAxis*> axes[] = {
      {"magnitude bins", &bins.magnitude}, {"distance bins", &bins.distance}, {"epsilon bins", &bins.epsilon}};
  std::size_t total = 1;
  for (const auto& [name, axis] : axes) {
    if (!std::isfinite(axis->first_edge)) return refused(name, "must start at a finite number");
    if (!std::isfinite(axis->width) || !(axis->width > 0)) return refused(name, "must have a finite width above 0");
    if (axis->count == 0) return refused(name, "must number at least one");
    if (axis->count > kMaximumBins / total)
      return refused("deaggregation bins", "must number at most 1000000 in all", HazardError::Kind::too_many_bins);
    total *= axis->count;
  }
  return Deaggregation(bins);
}

std::optional<HazardError> Deaggregation::add(double Mw, double Rrup, double mu, double sigma, double rate,
                                              double level, const Truncation& truncation) {
  if (!std::isfinite(Mw)) return HazardError{HazardError::Kind::out_of_domain, "Mw", "must be a finite number"};
  if (!std::isfinite(Rrup) || Rrup < 0)
    return HazardError{HazardError::Kind::out_of_domain, "Rrup", "must be a finite number, not negative"};
  if (!std::isfinite(level) || !(level > 0))
    return HazardError{HazardError::Kind::out_of_domain, "level", "must be a finite number above 0"};
  if (std::optional<HazardError> fault = check_lognormal(mu, sigma, rate)) return fault;
  const double epsilon = (std::log(level) - mu) / sigma;
  const double contribution = rate * truncation.exceedance_probability(epsilon);
  if (!(contribution > 0)) return std::nullopt;
  const std::size_t m = bins_.magnitude.bin_of(Mw), r = bins_.distance.bin_of(Rrup), e = bins_.epsilon.bin_of(epsilon);
  rates_[(m * bins_.distance.count + r) * bins_.epsilon.count + e] += contribution;
  rate_ += contribution;
  magnitude_sum_ += contribution * Mw;
  distance_sum_ += contribution * Rrup;
  epsilon_sum_ += contribution * epsilon;
  return std::nullopt;
}

std::optional<HazardError> Deaggregation::add(const Deaggregation& other) {
  const auto same_axis = [](const BinAxis& a, const BinAxis& b) {
    return a.first_edge == b.first_edge && a.width == b.width && a.count == b.count;
  };
  if (!same_axis(bins_.magnitude, other.bins_.magnitude) || !same_axis(bins_.distance, other.bins_.distance) ||
      !same_axis(bins_.epsilon, other.bins_.epsilon))
    return HazardError{HazardError::Kind::sizes_differ, "deaggregation bins", "must be the same in both"};
  for (std::size_t i = 0; i < rates_.size(); ++i) rates_[i] += other.rates_[i];
  rate_ += other.rate_;
  magnitude_sum_ += other.magnitude_sum_;
  distance_sum_ += other.distance_sum_;
  epsilon_sum_ += other.epsilon_sum_;
  return std::nullopt;
}

Expected<DeaggregationResult, HazardError> Deaggregation::result() const {
  if (!(rate_ > 0))
    return refused("level", "is exceeded by no rupture: nothing to deaggregate", HazardError::Kind::no_exceedance);
  DeaggregationResult result;
  result.bins = bins_;
  result.shares.reserve(rates_.size());
  for (double bin_rate : rates_) result.shares.push_back(bin_rate / rate_);
  result.rate = rate_;
  result.mean_magnitude = magnitude_sum_ / rate_;
  result.mean_distance = distance_sum_ / rate_;
  result.mean_epsilon = epsilon_sum_ / rate_;
  return result;
}

}  // namespace vesk
