/*
 * Turns the terms of a residuals run into the data of a figure. As the run hands over recordings,
 * ResidualTrends::add picks those of one measure and feeds them to binned sums, thinned points and
 * a histogram, so each recording is seen once and not stored. After the run, residuals_figure
 * reads those gatherers together with the result's summaries and builds panels, subtitle and
 * legend. The trends and the result must come from the same run, because the trends' measure
 * number indexes the result's measures.
 */
#include "tool/plot/residual_figures.h"

#include <cmath>
#include <numbers>

#include "tool/plot/figures.h"
#include "tool/scenario_options.h"
#include "vesk/scenario_inputs.h"

namespace vesk::tool::plot {

void BinnedValues::add(double x, double value) {
  // Written as a negation so that NaN is left out here too; log10 of 0 would be minus infinity.
  if (logarithmic_ && !(x > 0)) {
    ++left_out_;
    return;
  }
  // Adding 0.5 before the floor puts the multiples of the width in the middle of their bins. With
  // width 0.5, x = 6.7 gives 13.4 + 0.5, floor 13, the bin of 6.25 to 6.75. On a logarithmic axis
  // with width 0.25, x = 10 gives 4, whose middle is 10 again.
  const double bin = std::floor((logarithmic_ ? std::log10(x) : x) / width_ + 0.5);
  // Beyond any bin a long long numbers (or not a number): not counted.
  if (!(std::abs(bin) < 1e15)) {
    ++left_out_;
    return;
  }
  // The first value of a bin creates its zeroed entry, so a stored bin has at least one value and
  // empty bins take no memory.
  Sums& sums = sums_[static_cast<long long>(bin)];
  ++sums.count;
  // Welford's running update: the step is taken from the old mean, and the squares need the
  // deviation from the new one as well, so the order of these lines matters. For the values 1 and
  // 3 the mean goes 1, 2 and the squares 0, 2, a variance of 2.
  const double step = value - sums.mean;
  sums.mean += step / static_cast<double>(sums.count);
  sums.squares += step * (value - sums.mean);
}

std::vector<BinnedValues::Bin> BinnedValues::bins() const {
  std::vector<Bin> bins;
  for (const auto& [index, sums] : sums_) {
    // The edges are worked out in units of the axis and raised to powers of ten afterwards. Index
    // 4 at width 0.25 spans 0.875 to 1.125, that is about 7.5 to 13.3 around 10.
    const double middle = static_cast<double>(index) * width_, from = middle - width_ / 2, to = middle + width_ / 2;
    Bin& bin = bins.emplace_back();
    bin.x_from = logarithmic_ ? std::pow(10.0, from) : from;
    bin.x_to = logarithmic_ ? std::pow(10.0, to) : to;
    bin.x_middle = logarithmic_ ? std::pow(10.0, middle) : middle;
    bin.count = sums.count;
    bin.mean = sums.mean;
    // The divisor is one less than the count, which would be 0 for a single value.
    bin.standard_deviation = sums.count > 1 ? std::sqrt(sums.squares / static_cast<double>(sums.count - 1)) : 0;
  }
  return bins;
}

void ThinnedPoints::add(double x, double y) {
  // The counter goes up for skipped points too, so it is a point's place in the whole input. At
  // stride 4 the points 0, 4, 8 and so on are kept.
  if (given_++ % stride_ != 0) return;
  x_.push_back(x);
  y_.push_back(y);
  // The limit is passed by one point before the thinning. With a limit of 5000, the 5001st point
  // kept leaves points 0, 2, ..., 5000, which are 2501, and the stride becomes 2.
  if (x_.size() <= most_) return;
  // The points kept stand at multiples of the stride: keep every second.
  stride_ *= 2;
  std::size_t kept = 0;
  // Moving the points down in place is sound because the write position never passes the read
  // position.
  for (std::size_t i = 0; i < x_.size(); i += 2, ++kept) {
    x_[kept] = x_[i];
    y_[kept] = y_[i];
  }
  x_.resize(kept);
  y_.resize(kept);
}

void ResidualTrends::add(const RecordingTerms& recording) {
  if (recording.file != 0 || recording.measure != measure_) return;
  const Scenario& s = recording.scenario;
  const RecordResiduals& terms = recording.terms;
  // A measure numbers its events as its recordings first name them: a new
  // number is an event not met before.
  if (recording.event_number == events_seen_) {
    // This relies on a measure's event numbers running 0, 1, 2 without gaps in input order. The
    // between-event term belongs to the event, so its first recording enters it once; adding it
    // for each recording would weight an event by its number of recordings.
    ++events_seen_;
    between_by_magnitude_.add(s.Mw, terms.between);
    events_.add(s.Mw, terms.between);
  }
  within_by_distance_.add(s.Rrup, terms.within);
  distance_points_.add(s.Rrup, terms.within);
  within_by_vs30_.add(s.Vs30, terms.within);
  vs30_points_.add(s.Vs30, terms.within);
  ++recordings_;
  // Shifting by half the histogram's span makes -4 the start of bin 0. A residual of 0.1 gives 4.1
  // / 0.25 = 16.4, so bin 16, from 0 to 0.25. Exactly 4 gives 32 and counts as beyond.
  const double at = std::floor((terms.normalised_total + kHistogramWidth * kHistogramBins / 2) / kHistogramWidth);
  if (at >= 0 && at < kHistogramBins) {
    ++histogram_[static_cast<std::size_t>(at)];
  } else {
    // NaN fails both comparisons above and is counted here as well.
    ++beyond_histogram_;
  }
}

namespace {

constexpr int kPointStyle = 5;  // grey: the recordings under the means
constexpr int kMeanStyle = 0;
constexpr double kHistogramShade = 0.25;  // light blue on the boxes' scale

// Which points are drawn: "every recording and event", "one recording in 4, every event".
std::string points_text(std::uint64_t recordings, std::uint64_t events) {
  if (recordings == 1 && events == 1) return "every recording and event";
  const auto one_in = [](std::uint64_t stride, const std::string& what) {
    return stride == 1 ? "every " + what : "one " + what + " in " + std::to_string(stride);
  };
  return one_in(recordings, "recording") + ", " + one_in(events, "event");
}

Curve points_curve(std::string name, const ThinnedPoints& points) {
  Curve c;
  c.name = std::move(name);
  c.style = kPointStyle;
  c.draw = Draw::dots;
  c.single_precision = false;
  c.x = points.x();
  c.y = points.y();
  return c;
}

// The bins of two values or more: with one, there is no spread to draw.
Curve means_curve(const BinnedValues& values) {
  Curve c;
  c.name = "binned mean";
  c.style = kMeanStyle;
  c.draw = Draw::line_and_points;
  c.single_precision = false;
  for (const BinnedValues::Bin& bin : values.bins()) {
    if (bin.count < 2) continue;
    c.x.push_back(bin.x_middle);
    c.y.push_back(bin.mean);
    c.band_low.push_back(bin.mean - bin.standard_deviation);
    c.band_high.push_back(bin.mean + bin.standard_deviation);
  }
  return c;
}

Panel trend_panel(std::string title, const Axis& x, std::string y_title, Curve points, const BinnedValues& values) {
  Panel p;
  p.title = std::move(title);
  p.x = x;
  p.y.title = std::move(y_title);
  p.y.logarithmic = false;
  p.zero_line = true;
  p.curves.push_back(std::move(points));
  p.curves.push_back(means_curve(values));
  return p;
}

Axis input_axis(float Scenario::*field, bool logarithmic) {
  Axis axis;
  axis.title = input_label(scenario_input(field));
  axis.logarithmic = logarithmic;
  return axis;
}

Panel histogram_panel(const ResidualTrends& trends, const std::string& measure, const std::string& sigma) {
  Panel p;
  p.title = "Normalised total residuals, " + measure;
  // The limits -4 and 4 equal half of kHistogramWidth * kHistogramBins. They are written out here,
  // in the range of the normal curve and in the subtitle, so a change of either constant has to be
  // carried to those places.
  p.x = {"Total residual / " + sigma, false, true, -4, 4, {}};
  p.y.title = "Density";
  p.y.logarithmic = false;
  p.boxes_name = "histogram";
  // The total includes the recordings beyond the histogram, so the boxes' area is the share within
  // the limits and compares directly with the normal density. With 100 recordings, 20 in one bin
  // give a height of 20 / (100 * 0.25) = 0.8. Without recordings no bin has a count, and nothing
  // is divided by 0.
  const double total = static_cast<double>(trends.recordings());
  for (int bin = 0; bin < kHistogramBins; ++bin) {
    const double from = -kHistogramWidth * kHistogramBins / 2 + bin * kHistogramWidth;
    const double count = static_cast<double>(trends.histogram()[static_cast<std::size_t>(bin)]);
    if (count > 0)
      p.boxes.push_back({from, from + kHistogramWidth, 0, count / (total * kHistogramWidth), kHistogramShade});
  }
  Curve normal;
  normal.name = "N(0, 1)";
  normal.style = 1;
  normal.single_precision = false;
  // 161 points from -4 to 4 in steps of 0.05.
  for (int i = -80; i <= 80; ++i) {
    const double x = i / 20.0;
    normal.x.push_back(x);
    normal.y.push_back(std::exp(-x * x / 2) / std::sqrt(2 * std::numbers::pi));
  }
  p.curves.push_back(std::move(normal));
  return p;
}

// The fitted values against period, each with its band of one standard
// error; a measure without a fit is left out.
Panel period_panel(const ResidualsResult& result) {
  Panel p;
  p.title = "Bias and standard deviations against period";
  p.x.title = "T (s)";
  p.y.title = "ln units";
  p.y.logarithmic = false;
  p.zero_line = true;
  const auto curve = [](std::string name, int style, Draw draw) {
    Curve c;
    c.name = std::move(name);
    c.style = style;
    c.draw = draw;
    c.single_precision = false;
    return c;
  };
  Curve bias = curve("bias", 0, Draw::line_and_points);
  Curve tau = curve("tau_fit", 1, Draw::points), phi = curve("phi_fit", 2, Draw::points);
  Curve model_tau = curve("model tau", 1, Draw::line), model_phi = curve("model phi", 2, Draw::line);
  // A value that is not finite adds no point. An error that is not finite closes the band onto the
  // value, so the four vectors stay the same length.
  const auto add = [](Curve& c, double T, double value, double error) {
    if (!std::isfinite(value)) return;
    c.x.push_back(T);
    c.y.push_back(value);
    c.band_low.push_back(value - (std::isfinite(error) ? error : 0));
    c.band_high.push_back(value + (std::isfinite(error) ? error : 0));
  };
  for (std::size_t m = 0; m < result.measures.size(); ++m) {
    const float T = result.measures[m].period;
    // Measures without a positive period have no place on this axis.
    if (!(T > 0)) continue;
    const ResidualSummary& summary = result.summaries[0][m];
    if (std::isfinite(summary.bias)) {
      bias.x.push_back(T);
      bias.y.push_back(summary.bias);
    }
    if (summary.fit) {
      // The standard error of tau may be absent; its band then has no height.
      add(tau, T, summary.fit->tau, summary.fit->tau_standard_error.value_or(0));
      add(phi, T, summary.fit->phi, summary.fit->phi_standard_error);
    }
    if (std::isfinite(summary.model_tau)) {
      model_tau.x.push_back(T);
      model_tau.y.push_back(summary.model_tau);
    }
    if (std::isfinite(summary.model_phi)) {
      model_phi.x.push_back(T);
      model_phi.y.push_back(summary.model_phi);
    }
  }
  // The list holds pointers because the elements of an initializer list are const and could not be
  // moved from.
  for (Curve* c : {&model_tau, &model_phi, &bias, &tau, &phi}) p.curves.push_back(std::move(*c));
  return p;
}

std::string summary_text(const ResidualSummary& s) {
  std::string text =
      std::to_string(s.records) + " recordings of " + std::to_string(s.events) + " events; bias " + short_text(s.bias);
  if (s.fit) {
    text += ", c " + short_text(s.fit->c) + " ± " + short_text(s.fit->c_standard_error) + ", tau_fit " +
            short_text(s.fit->tau) + ", phi_fit " + short_text(s.fit->phi);
  } else {
    text += ", no fit (" + std::string(s.fit.error().message()) + ")";
  }
  return text + "; model tau " + short_text(s.model_tau) + ", phi " + short_text(s.model_phi) + "; LH " +
         short_text(s.likelihood) + ", LLH " + short_text(s.log_likelihood_score);
}

}  // namespace

Figure residuals_figure(const ResidualsResult& result, const ResidualTrends& trends,
                        const ResidualFigureInputs& inputs) {
  const std::string& measure = result.measures[trends.measure()].name;
  const std::string sigma = inputs.arbitrary_component ? "SigArb" : "SigT";
  std::size_t spectral = 0;
  // A period above 0 marks a spectral measure, the same test by which period_panel picks its
  // points.
  for (const ResidualMeasure& m : result.measures) spectral += m.period > 0 ? 1 : 0;

  Figure f;
  f.title = "Residuals of " + file_name(inputs.flatfile) + " against " + file_name(inputs.coefficient_file);
  // One stride speaks for both within-event panels: the distance and Vs30 points are added in the
  // same calls and have the same limit, so they are thinned alike.
  f.subtitle = measure + ": " + summary_text(result.summaries[0][trends.measure()]) + " (" + sigma + ")\n" +
               "Points: " + points_text(trends.distance_points().stride(), trends.events().stride()) +
               "; the binned means ± 1 standard deviation take them all, in bins of two or more";
  if (trends.beyond_histogram() > 0)
    f.subtitle += "; " + std::to_string(trends.beyond_histogram()) + " beyond ±4 outside the histogram";
  if (trends.within_by_distance().left_out() > 0)
    f.subtitle += "; " + std::to_string(trends.within_by_distance().left_out()) + " at Rrup 0 left out of its panel";

  f.panels.push_back(trend_panel("Between-event terms, " + measure, input_axis(&Scenario::Mw, false), "δB (ln units)",
                                 points_curve("event", trends.events()), trends.between_by_magnitude()));
  f.panels.push_back(trend_panel("Within-event terms against Rrup, " + measure, input_axis(&Scenario::Rrup, true),
                                 "δW (ln units)", points_curve("recording", trends.distance_points()),
                                 trends.within_by_distance()));
  f.panels.push_back(trend_panel("Within-event terms against Vs30, " + measure, input_axis(&Scenario::Vs30, true),
                                 "δW (ln units)", points_curve("recording", trends.vs30_points()),
                                 trends.within_by_vs30()));
  f.panels.push_back(histogram_panel(trends, measure, sigma));
  f.legend = {{"event (δB) or recording (δW)", kPointStyle, -1, Draw::dots, false, std::nullopt},
              {"binned mean ± 1 sd", kMeanStyle, -1, Draw::line_and_points, true, std::nullopt},
              {"histogram", 0, -1, Draw::line, false, kHistogramShade},
              {"N(0, 1)", 1, -1, Draw::line, false, std::nullopt}};
  // With a single period the panel would show lone points and no course against period.
  if (spectral >= 2) {
    f.panels.push_back(period_panel(result));
    f.legend.push_back({});
    f.legend.push_back({"bias", 0, -1, Draw::line_and_points, false, std::nullopt});
    f.legend.push_back({"tau_fit ± 1 se", 1, -1, Draw::points, true, std::nullopt});
    f.legend.push_back({"phi_fit ± 1 se", 2, -1, Draw::points, true, std::nullopt});
    f.legend.push_back({"model tau", 1, -1, Draw::line, false, std::nullopt});
    f.legend.push_back({"model phi", 2, -1, Draw::line, false, std::nullopt});
  } else {
    f.subtitle += "\nFewer than two SA periods: no panel against period";
  }
  // Four panels stand two by two; the period panel makes five, set in three columns.
  f.columns = f.panels.size() > 4 ? 3 : 2;
  return f;
}

}  // namespace vesk::tool::plot
