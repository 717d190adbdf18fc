/*
 * Gives the rate of events by magnitude under an exponential law cut off at Mmax, and splits that
 * law into bins. Both factories check their parameters before they reach the constructor and
 * reduce their input to one stored number, the rate above Mmin. The other rates are derived from
 * it through rate_between, which also fills the bins.
 */
#include "vesk/magnitude_frequency.h"

#include <cmath>
#include <optional>
#include <string_view>

namespace vesk {
namespace {

constexpr double kLn10 = 2.302585092994045684;

Unexpected<HazardError> refused(std::string_view parameter, std::string_view rule,
                                HazardError::Kind kind = HazardError::Kind::out_of_domain) {
  return unexpected(HazardError{kind, parameter, rule});
}

// Returns the first parameter at fault. Mmax equal to Mmin is refused because in_range_ would then
// be 0, and rate_between divides by it.
std::optional<HazardError> check_law(double b, double Mmin, double Mmax) {
  const auto fault = [](std::string_view parameter, std::string_view rule) {
    return HazardError{HazardError::Kind::out_of_domain, parameter, rule};
  };
  if (!std::isfinite(b) || !(b > 0)) return fault("b", "must be a finite number above 0");
  if (!std::isfinite(Mmin)) return fault("Mmin", "must be a finite number");
  if (!std::isfinite(Mmax)) return fault("Mmax", "must be a finite number");
  if (!(Mmax > Mmin)) return fault("Mmax", "must be above Mmin");
  return std::nullopt;
}

}  // namespace

// in_range_ is computed from beta_, and members are initialised in the order the class declares
// them, so beta_ has to stay declared before in_range_. expm1 keeps the digits that 1 - exp(x)
// would lose for a small range. With b = 1 and a range of 2, in_range_ is 1 - 10^-2 = 0.99.
TruncatedGutenbergRichter::TruncatedGutenbergRichter(double rate, double b, double Mmin, double Mmax)
    : rate_(rate), b_(b), Mmin_(Mmin), Mmax_(Mmax), beta_(b * kLn10), in_range_(-std::expm1(-beta_ * (Mmax - Mmin))) {}

// With a = 4, b = 1, Mmin = 5 and Mmax = 7 the rate is 10^-1 times 0.99, or 0.099.
Expected<TruncatedGutenbergRichter, HazardError> TruncatedGutenbergRichter::from_a_value(double a, double b,
                                                                                         double Mmin, double Mmax) {
  if (!std::isfinite(a)) return refused("a", "must be a finite number");
  if (std::optional<HazardError> fault = check_law(b, Mmin, Mmax)) return unexpected(*fault);
  // 10^(a - b Mmin) - 10^(a - b Mmax) = 10^(a - b Mmin) (1 - 10^(-b (Mmax - Mmin))).
  const double rate = std::pow(10.0, a - b * Mmin) * -std::expm1(-b * kLn10 * (Mmax - Mmin));
  // Finite parameters can still overflow the power: a = 400 with b = 1 and Mmin = 5 asks for
  // 10^395.
  if (!std::isfinite(rate)) return refused("a", "gives a rate above Mmin too large for a number");
  return TruncatedGutenbergRichter(rate, b, Mmin, Mmax);
}

Expected<TruncatedGutenbergRichter, HazardError> TruncatedGutenbergRichter::from_rate_above_minimum(double rate,
                                                                                                    double b,
                                                                                                    double Mmin,
                                                                                                    double Mmax) {
  // A rate of 0 is accepted and makes the rate of each bin 0.
  if (!std::isfinite(rate) || rate < 0) return refused("rate", "must be a finite number, not negative");
  if (std::optional<HazardError> fault = check_law(b, Mmin, Mmax)) return unexpected(*fault);
  return TruncatedGutenbergRichter(rate, b, Mmin, Mmax);
}

double TruncatedGutenbergRichter::rate_above(double m) const {
  if (!(m > Mmin_)) return rate_;
  // Nothing happens above Mmax, and stopping here keeps rate_between from getting a lower bound
  // beyond its upper one, which would give a negative rate.
  if (m >= Mmax_) return 0.0;
  return rate_between(m, Mmax_);
}

// The bounds are not clamped: the caller keeps them in order and within [Mmin, Mmax].
double TruncatedGutenbergRichter::rate_between(double lower, double upper) const {
  // N(m1) - N(m2) = N(Mmin) exp(-beta (m1 - Mmin)) (1 - exp(-beta (m2 - m1))) / (1 - exp(-beta (Mmax - Mmin))).
  return rate_ * std::exp(-beta_ * (lower - Mmin_)) * -std::expm1(-beta_ * (upper - lower)) / in_range_;
}

Expected<std::vector<MagnitudeBin>, HazardError> magnitude_bins(const TruncatedGutenbergRichter& distribution,
                                                                double width) {
  if (!std::isfinite(width) || !(width > 0)) return refused("bin width", "must be a finite number above 0");
  const double widths = (distribution.Mmax() - distribution.Mmin()) / width;
  // Tested before the conversion to an integer below, so that an infinite or huge quotient never
  // reaches the cast or the allocation.
  if (!(widths <= static_cast<double>(kMaximumBins)))
    return refused("bin width", "gives more than 1000000 bins", HazardError::Kind::too_many_bins);
  // A range of 2.0 in bins of 0.1 is 19.999999999999996 widths: 20 bins, not 21.
  const double whole = std::round(widths);
  // A quotient within 1e-9 of a whole number counts as that number, and others round up: a range
  // of 2.05 in bins of 0.1 is 20.5 widths, so 21 bins.
  const double count_real = std::fabs(widths - whole) <= 1e-9 ? whole : std::ceil(widths);
  // A range far smaller than the width rounds to 0 widths and still gets one bin.
  const std::size_t count = count_real < 1 ? 1 : static_cast<std::size_t>(count_real);
  std::vector<MagnitudeBin> bins(count);
  for (std::size_t k = 0; k < count; ++k) {
    MagnitudeBin& bin = bins[k];
    // Edges are multiplied out from Mmin instead of summed, so rounding does not build up and a
    // bin's upper edge equals the next one's lower edge.
    bin.lower = distribution.Mmin() + static_cast<double>(k) * width;
    // The last bin ends exactly at Mmax and may be narrower than the others.
    bin.upper = k + 1 == count ? distribution.Mmax() : distribution.Mmin() + static_cast<double>(k + 1) * width;
    bin.magnitude = 0.5 * (bin.lower + bin.upper);
    bin.rate = distribution.rate_between(bin.lower, bin.upper);
  }
  return bins;
}

}  // namespace vesk
