// The truncated Gutenberg-Richter magnitude-frequency distribution of a
// source: annual rates of magnitudes between Mmin and Mmax, log10 N(M)
// falling with slope b, and its magnitude bins with the rate of each by the
// exact integral of the distribution over the bin.
//
// The cumulative rate, for Mmin <= m <= Mmax and beta = b ln 10:
//   N(m) = N(Mmin) (exp(-beta (m - Mmin)) - exp(-beta (Mmax - Mmin))) / (1 - exp(-beta (Mmax - Mmin)))
// and a bin [m1, m2] has the rate N(m1) - N(m2). From an a value (log10 of
// the rate of magnitudes at or above 0 of the untruncated law),
// N(Mmin) = 10^(a - b Mmin) - 10^(a - b Mmax).
//
//   auto source = vesk::TruncatedGutenbergRichter::from_rate_above_minimum(0.1, 1.0, 5.0, 7.0);
//   auto bins = vesk::magnitude_bins(*source);     // 20 bins of 0.1: [5.0, 5.1] ... [6.9, 7.0]
//   // (*bins)[0].magnitude == 5.05, (*bins)[0].rate == 0.1 (1 - 10^-0.1) / (1 - 10^-2) = 0.02077...
#pragma once

#include <vector>

#include "vesk/expected.h"
#include "vesk/hazard_error.h"

namespace vesk {

class TruncatedGutenbergRichter {
 public:
  // a, b and the magnitude range: a finite, b finite and above 0, Mmin and
  // Mmax finite with Mmax above Mmin; the rate above Mmin must come out finite.
  static Expected<TruncatedGutenbergRichter, HazardError> from_a_value(double a, double b, double Mmin, double Mmax);
  // The annual rate of magnitudes from Mmin to Mmax (finite, not negative),
  // b and the range as above.
  static Expected<TruncatedGutenbergRichter, HazardError> from_rate_above_minimum(double rate, double b, double Mmin,
                                                                                  double Mmax);

  double b() const { return b_; }
  double Mmin() const { return Mmin_; }
  double Mmax() const { return Mmax_; }
  double rate_above_minimum() const { return rate_; }

  // N(m): the annual rate of magnitudes from m to Mmax; N(Mmin) below Mmin,
  // 0 above Mmax.
  double rate_above(double m) const;
  // N(lower) - N(upper) for Mmin <= lower <= upper <= Mmax, by one expm1:
  // no cancellation for narrow bins.
  double rate_between(double lower, double upper) const;

 private:
  TruncatedGutenbergRichter(double rate, double b, double Mmin, double Mmax);
  double rate_, b_, Mmin_, Mmax_;
  double beta_;      // b ln 10
  double in_range_;  // 1 - exp(-beta (Mmax - Mmin))
};

struct MagnitudeBin {
  double lower = 0, upper = 0;  // its edges
  double magnitude = 0;         // its centre, the magnitude its ruptures take
  double rate = 0;              // annual
};

// Bins of `width` (finite, above 0) from Mmin: [Mmin + k width, Mmin + (k + 1) width],
// the last one ending at Mmax, shorter when the range is not a whole number
// of widths (to 1e-9 of a width). Their rates sum to the rate above Mmin.
// At most kMaximumBins bins.
Expected<std::vector<MagnitudeBin>, HazardError> magnitude_bins(const TruncatedGutenbergRichter& distribution,
                                                                double width = 0.1);

}  // namespace vesk
