// The figure of a residuals run (tool/residuals_run.h): the trends of one
// measure's terms with magnitude, distance and Vs30, its normalised total
// residuals against N(0, 1), and the bias and spreads against period. The
// trends are gathered while the run hands over each recording's terms, in
// memory bounded whatever the flatfile's size: the binned means and the
// histogram take every recording; the points drawn are thinned evenly.
//
//   ResidualTrends trends(0);  // the first measure
//   RecordingVisitor keep = [&](const RecordingTerms& r) { trends.add(r); return std::nullopt; };
//   std::optional<ResidualsResult> result = compute_residuals("plot residuals", options, &keep);
//   Figure figure = residuals_figure(*result, trends, {"flatfile.csv", "VESK_COEFS.TXT", false});
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tool/plot/figure.h"
#include "tool/residuals_run.h"

namespace vesk::tool::plot {

// Values in bins of x with fixed edges, each bin's count, mean and
// standard deviation: bins `width` wide in x, or in log10 x when
// `logarithmic` (where an x at 0 or below, like an x not finite, is left
// out and counted),
// centred on the multiples of `width`, so that the round values a
// flatfile holds (Mw 6.5, Rrup 10 km, Vs30 760 m/s) fall amid a bin.
class BinnedValues {
 public:
  BinnedValues(double width, bool logarithmic) : width_(width), logarithmic_(logarithmic) {}
  void add(double x, double value);

  struct Bin {
    double x_from = 0, x_to = 0, x_middle = 0;  // x_middle geometric on a logarithmic axis
    std::uint64_t count = 0;
    double mean = 0, standard_deviation = 0;  // of the values; 0 for one value
  };
  std::vector<Bin> bins() const;  // in order of x
  std::uint64_t left_out() const { return left_out_; }

 private:
  struct Sums {
    std::uint64_t count = 0;
    double mean = 0, squares = 0;  // the running mean and sum of squared deviations
  };
  double width_;
  bool logarithmic_;
  std::map<long long, Sums> sums_;
  std::uint64_t left_out_ = 0;
};

// Points in the order given, at most `most` of them kept: every point
// until there are more, then every second, fourth, ... point of all, so
// that the points kept are spread evenly over the whole and the same for
// the same input.
class ThinnedPoints {
 public:
  explicit ThinnedPoints(std::size_t most) : most_(most) {}
  void add(double x, double y);
  std::uint64_t stride() const { return stride_; }  // 1: every point
  std::uint64_t given() const { return given_; }
  const std::vector<double>& x() const { return x_; }
  const std::vector<double>& y() const { return y_; }

 private:
  std::size_t most_;
  std::uint64_t stride_ = 1, given_ = 0;
  std::vector<double> x_, y_;
};

// The points drawn in each cloud of a trend panel.
// A cloud of this many shows the spread; more would hide the means.
inline constexpr std::size_t kMostDrawnPoints = 5000;

// The normalised total residuals' histogram: bins of 0.25 from -4 to 4.
inline constexpr double kHistogramWidth = 0.25;
inline constexpr int kHistogramBins = 32;

// What the trend panels and the histogram draw of one measure of the
// first coefficient file, from each recording's terms in input order.
class ResidualTrends {
 public:
  explicit ResidualTrends(std::size_t measure) : measure_(measure) {}
  void add(const RecordingTerms& recording);  // those of other measures and files pass by

  std::size_t measure() const { return measure_; }
  const BinnedValues& between_by_magnitude() const { return between_by_magnitude_; }
  const BinnedValues& within_by_distance() const { return within_by_distance_; }
  const BinnedValues& within_by_vs30() const { return within_by_vs30_; }
  const ThinnedPoints& events() const { return events_; }  // Mw, dB_e: one an event
  const ThinnedPoints& distance_points() const { return distance_points_; }
  const ThinnedPoints& vs30_points() const { return vs30_points_; }
  const std::array<std::uint64_t, kHistogramBins>& histogram() const { return histogram_; }
  std::uint64_t recordings() const { return recordings_; }
  std::uint64_t beyond_histogram() const { return beyond_histogram_; }

 private:
  std::size_t measure_;
  std::size_t events_seen_ = 0;
  BinnedValues between_by_magnitude_{0.5, false}, within_by_distance_{0.25, true}, within_by_vs30_{0.1, true};
  ThinnedPoints events_{kMostDrawnPoints}, distance_points_{kMostDrawnPoints}, vs30_points_{kMostDrawnPoints};
  std::array<std::uint64_t, kHistogramBins> histogram_{};
  std::uint64_t recordings_ = 0, beyond_histogram_ = 0;
};

struct ResidualFigureInputs {
  std::string flatfile, coefficient_file;
  bool arbitrary_component = false;  // --sigma sigarb
};

// Panels: between-event terms against Mw; within-event terms against Rrup
// and against Vs30 (log x), each with its binned means +- one standard
// deviation (bins of two values or more) and the zero line; the normalised
// total residuals' histogram against the N(0, 1) density; and, when the
// result has two SA periods or more, the bias, tau_fit and phi_fit (+- one
// standard error) against period beside the model's tau and phi.
Figure residuals_figure(const ResidualsResult& result, const ResidualTrends& trends,
                        const ResidualFigureInputs& inputs);

}  // namespace vesk::tool::plot
