/*
 * Turns a computed HazardResult into figures for the renderer: exceedance curves, uniform-hazard
 * spectra and deaggregation bars. Each builder takes periods, levels and return periods from the
 * result's plan and fills a Figure with panels, curves, notes and legend entries; it draws no
 * pixels and writes no file. Deaggregations lie flat with the period running fastest, so slot site
 * * periods + p belongs to one site and period, an order that the function cutting a result down
 * to chosen sites has to keep. A site's position in the result is also its style number, so the
 * caller chooses and limits the sites before it calls a builder.
 */
#include "tool/plot/hazard_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tool/number_text.h"
#include "tool/plot/figures.h"
#include "tool/scenario_options.h"
#include "vesk/scenario_inputs.h"

namespace vesk::tool::plot {
namespace {

// The style of what stands for no single site: the rate lines, the markers of bounds and the mean
// of a deaggregation.
constexpr int kGreyStyle = 5;

std::string site_name(const std::string& site) { return "Site " + site; }

std::string years_text(float years) { return real_text(years) + " years"; }

std::string method_text(const HazardPlan& plan) {
  return "Epsilon truncation " + plan.truncation.text() + ", " + (plan.arbitrary_component ? "SigArb" : "SigT");
}

// The decade at or below (above) a positive value.
double decade_below(double value) { return std::pow(10.0, std::floor(std::log10(value) + 1e-9)); }
// The 1e-9 in both functions absorbs the rounding of log10: without it a value that is itself a
// power of ten could land a whole decade off. For 0.02, log10 is about -1.7, so the decade below
// is 0.01 and the one above 0.1.
double decade_above(double value) { return std::pow(10.0, std::ceil(std::log10(value) - 1e-9)); }

// "T = 0.6 s (interpolated)" for a period between the table's rows, as
// the model's figures mark it.
std::string panel_period_title(const HazardResult& result, std::size_t period) {
  // The flag is indexed like plan.periods and comes with the result, so no coefficient table is
  // needed here.
  return period_title(result.plan.periods[period]) + (result.interpolated[period] ? " (interpolated)" : "");
}

}  // namespace

// Copies field by field, so a field added to HazardResult must be copied here too, or the figures
// see its default. The indices are not checked against result.sites, and an index given twice
// yields that site twice.
HazardResult with_sites(const HazardResult& result, const std::vector<std::size_t>& sites) {
  HazardResult kept;
  kept.plan = result.plan;
  kept.interpolated = result.interpolated;
  const std::size_t periods = result.plan.periods.size();
  for (std::size_t site : sites) {
    kept.sites.push_back(result.sites[site]);
    for (std::size_t p = 0; p < periods; ++p) {
      std::span<const double> curve = result.curve(site, p);
      kept.rates.insert(kept.rates.end(), curve.begin(), curve.end());
      // A result without deaggregations has an empty vector here, and indexing it would run past
      // its end.
      if (!result.deaggregations.empty()) {
        // With 2 periods and sites {2, 0}, slots 4, 5, 0 and 1 are copied in that order, which
        // makes them slots 0 to 3 of the new result.
        kept.deaggregation_levels.push_back(result.deaggregation_levels[site * periods + p]);
        kept.deaggregations.push_back(result.deaggregations[site * periods + p]);
      }
    }
  }
  return kept;
}

Figure hazard_curves_figure(const HazardResult& result, const std::string& ruptures) {
  const HazardPlan& plan = result.plan;
  const std::span<const double> levels = plan.levels->values();
  struct Line {
    double poe;
    std::string text;
  };
  const std::vector<Line> lines = {{0.10, "10%"}, {0.02, "2%"}};
  std::vector<double> line_rates;
  // For 50 years the usual Poisson relation gives about 0.0021 and 0.0004 a year, return periods
  // of 475 and 2475 years. The result is dereferenced unchecked, so the plan must already hold a
  // span of years the function accepts.
  for (const Line& line : lines) line_rates.push_back(*rate_of_exceedance(line.poe, plan.years));

  // Whole decades round the rates above 0 and the lines, down to 1e-8 a year.
  double lowest = *std::min_element(line_rates.begin(), line_rates.end()) / 2;
  // Halving and doubling keep the two lines off the panel's edge even when a rate falls exactly on
  // a decade.
  double highest = *std::max_element(line_rates.begin(), line_rates.end()) * 2;
  for (double rate : result.rates) {
    // A zero rate has no logarithm, and a NaN fails this comparison as well, so neither can
    // disturb the range. A rate of 3e-12 counts as 1e-8, which keeps a curve's far tail from
    // stretching the axis.
    if (rate > 0) {
      lowest = std::min(lowest, std::max(rate, 1e-8));
      highest = std::max(highest, rate);
    }
  }

  Figure f;
  f.title = "Hazard curves: " + file_name(ruptures);
  f.subtitle = method_text(plan) + ".  Grey: the rates of 10% and 2% probability of exceedance in " +
               years_text(plan.years) + " (return periods of " + std::to_string(std::lround(1 / line_rates[0])) +
               " and " + std::to_string(std::lround(1 / line_rates[1])) + " years)";
  f.columns = plan.periods.size() <= 2 ? static_cast<int>(plan.periods.size()) : 3;
  f.legend_title = "Site";
  for (std::size_t site = 0; site < result.sites.size(); ++site) {
    // The style matches the one the site's curve gets in each panel below; the two must change
    // together for the key to hold.
    f.legend.push_back({site_name(result.sites[site]), static_cast<int>(site), -1, Draw::line, false, {}});
  }
  for (std::size_t p = 0; p < plan.periods.size(); ++p) {
    const float T = plan.periods[p];
    Panel& panel = f.panels.emplace_back();
    panel.title = panel_period_title(result, p);
    panel.x = {motion_title(T), true, true, levels.front(), levels.back(), {}};
    // The range was gathered over all sites and periods, so the panels share one y axis and can be
    // compared directly.
    panel.y = {"Annual rate of exceedance", true, true, decade_below(lowest), decade_above(highest), {}};
    for (std::size_t site = 0; site < result.sites.size(); ++site) {
      Curve& c = panel.curves.emplace_back();
      c.name = site_name(result.sites[site]);
      c.style = static_cast<int>(site);
      c.x.assign(levels.begin(), levels.end());
      const std::span<const double> curve = result.curve(site, p);
      c.y.assign(curve.begin(), curve.end());
      c.single_precision = false;
    }
    // Two points are enough for a line of constant rate. The label is shifted by factors, not by
    // sums, because on log axes a factor is the same distance wherever the line lies.
    for (std::size_t l = 0; l < lines.size(); ++l) {
      Curve& c = panel.curves.emplace_back();
      c.name = lines[l].text + " in " + years_text(plan.years);
      c.style = kGreyStyle;
      c.width = 1.2;
      c.single_precision = false;
      c.x = {levels.front(), levels.back()};
      c.y = {line_rates[l], line_rates[l]};
      // At the left, where the curves run high above the lines.
      panel.notes.push_back({levels.front() * 1.15, line_rates[l] * 1.25, c.name, 0.0});
    }
  }
  return f;
}

Figure uniform_hazard_figure(const HazardResult& result, const std::string& ruptures) {
  const HazardPlan& plan = result.plan;
  double shortest = HUGE_VAL, longest = 0;
  // The PGA is period 0 and is left out of the range, since log10 of 0 would make the axis
  // infinite.
  for (float T : plan.periods) {
    if (T > 0) {
      shortest = std::min(shortest, static_cast<double>(T));
      longest = std::max(longest, static_cast<double>(T));
    }
  }
  if (longest == 0) shortest = longest = 1;  // PGA alone
  const double first_decade = decade_below(shortest);
  double last_decade = decade_above(longest);
  // A lone period of 1 s has both its decades at 1, which would leave the axis almost no width; it
  // then runs to 10.
  if (last_decade <= first_decade) last_decade = first_decade * 10;
  // Room on the left for the PGA, which has no place on a log axis of period.
  const double axis_min = first_decade / 2.5;
  // For periods from 0.2 to 2 s the decades are 0.1 and 10, the axis starts at 0.04 and the PGA
  // sits at 0.052, left of any spectral period.
  const double pga_x = axis_min * 1.3;

  Figure f;
  f.title = "Uniform-hazard spectra: " + file_name(ruptures);
  f.subtitle = method_text(plan) + ".  PGA drawn at the left edge";
  std::string interpolated;
  for (std::size_t p = 0; p < plan.periods.size(); ++p) {
    if (result.interpolated[p]) interpolated += (interpolated.empty() ? "" : ", ") + real_text(plan.periods[p]);
  }
  if (!interpolated.empty()) f.subtitle += "\nInterpolated between the table's periods: " + interpolated + " s";
  Panel& panel = f.panels.emplace_back();
  panel.title = "The level exceeded once in each return period";
  panel.x = {"T (s)", true, true, axis_min, last_decade * 1.25, {}};
  panel.y.title = "SA (g)";
  bool bounds = false;
  double highest_pga = 0;
  for (std::size_t site = 0; site < result.sites.size(); ++site) {
    for (std::size_t k = 0; k < plan.return_periods.size(); ++k) {
      const float return_period = plan.return_periods[k];
      const std::string name = site_name(result.sites[site]) + ", " + years_text(return_period);
      Curve c;
      c.name = name;
      c.style = static_cast<int>(site);
      c.pattern = static_cast<int>(k);
      c.draw = Draw::line_and_points;
      c.single_precision = false;
      // The PGA gets curves of its own so that the line does not join it to the shortest period.
      // The two bound curves are grey markers laid over points that are also in c or pga.
      Curve pga = c, bound = c, pga_bound = c;
      pga.name = name + ", PGA";
      pga.draw = Draw::points;
      // The marker's place at pga_x is for show; this holds the period it really stands for.
      pga.listed_x = 0.0;
      bound.name = name + ", bounds: the curve does not reach the rate";
      bound.style = kGreyStyle;
      bound.draw = Draw::points;
      // Copied only after bound has its grey style and point drawing, so that the name and the
      // listed period are all that is left to change.
      pga_bound = bound;
      pga_bound.name = name + ", PGA, bound: the curve does not reach the rate";
      pga_bound.listed_x = 0.0;
      // Periods in rising order along the line.
      std::vector<std::size_t> order(plan.periods.size());
      // Indices are sorted rather than the periods themselves, because p must still address
      // result.curve in the plan's own order.
      for (std::size_t p = 0; p < order.size(); ++p) order[p] = p;
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return plan.periods[a] < plan.periods[b]; });
      for (std::size_t p : order) {
        const float T = plan.periods[p];
        auto found = level_at_rate(*plan.levels, result.curve(site, p), 1.0 / return_period);
        // A curve without a value (--allow-nonfinite) has no level to draw.
        if (!found) continue;
        const UniformHazardLevel level = *found;
        Curve& line = T == 0 ? pga : c;
        line.x.push_back(T == 0 ? pga_x : T);
        line.y.push_back(level.level);
        if (T == 0) highest_pga = std::max(highest_pga, level.level);
        // A bound stays in the line as well as being marked, so the spectrum is not broken where a
        // curve fails to reach the rate.
        if (level.bound != LevelBound::interpolated) {
          Curve& marked = T == 0 ? pga_bound : bound;
          marked.x.push_back(T == 0 ? pga_x : T);
          marked.y.push_back(level.level);
          bounds = true;
        }
      }
      // Curves without points are dropped. The others are moved from, which is why the legend
      // entry below uses name and not c.name.
      for (Curve* drawn : {&c, &pga, &bound, &pga_bound}) {
        if (!drawn->x.empty()) panel.curves.push_back(std::move(*drawn));
      }
      f.legend.push_back({name, static_cast<int>(site), static_cast<int>(k), Draw::line_and_points, false, {}});
    }
  }
  if (bounds) {
    f.legend.push_back({"a bound: the curve does not reach the rate", kGreyStyle, -1, Draw::points, false, {}});
  }
  // One label serves all sites and return periods, so it stands above the highest PGA marker.
  if (highest_pga > 0) panel.notes.push_back({pga_x, highest_pga * 1.45, "PGA"});
  return f;
}

Figure deaggregation_figure(const HazardResult& result, const std::string& ruptures) {
  const HazardPlan& plan = result.plan;
  const DeaggregationBins& bins = plan.bins;
  const std::size_t periods = plan.periods.size();
  // Gives a finite edge for the end bins too, where bin_edge may be infinite and no axis could be
  // drawn to it. The lower edge of bin + 1 is the upper edge of bin.
  const auto lower = [](const BinAxis& axis, std::size_t bin) {
    return axis.first_edge + axis.width * static_cast<double>(bin);
  };

  Figure f;
  f.title = "Deaggregation at " + years_text(plan.deaggregation_period) + ": " + file_name(ruptures);
  f.subtitle = method_text(plan) +
               ".  Bars: the share of each bin of Mw and Rrup, stacked by epsilon, its percentage "
               "above it (1% and more); the end bins take what lies beyond";
  f.columns = std::min<int>(3, static_cast<int>(std::max<std::size_t>(1, result.sites.size() * periods)));
  f.legend_title = "Epsilon";
  for (std::size_t e = 0; e < bins.epsilon.count; ++e) {
    const double from = bin_edge(bins.epsilon, e, false), to = bin_edge(bins.epsilon, e, true);
    const std::string text = !std::isfinite(from) && !std::isfinite(to) ? "all"
                             : !std::isfinite(from)                     ? "below " + real_text(to)
                             : !std::isfinite(to)                       ? "above " + real_text(from)
                                                                        : real_text(from) + " to " + real_text(to);
    // The colour is the middle of the bin's equal slice of the scale: with 4 bins 0.125, 0.375,
    // 0.625 and 0.875. The boxes below use the same expression, and the key is right only while
    // both agree.
    f.legend.push_back(
        {text, 0, -1, Draw::line, false, (static_cast<double>(e) + 0.5) / static_cast<double>(bins.epsilon.count)});
  }
  f.legend.push_back({"", 0, -1, Draw::line, false, {}});
  f.legend.push_back({"mean Mw and Rrup", kGreyStyle, -1, Draw::points, false, {}});
  // Built from the result as passed in, so after with_sites it lists just the sites drawn.
  f.data_table = hazard_table(result, OutputFormat::csv);

  for (std::size_t site = 0; site < result.sites.size(); ++site) {
    for (std::size_t p = 0; p < periods; ++p) {
      const std::optional<DeaggregationResult>& shares = result.deaggregations[site * periods + p];
      const UniformHazardLevel& at = result.deaggregation_levels[site * periods + p];
      const float T = plan.periods[p];
      Panel& panel = f.panels.emplace_back();
      const std::string_view unit = row_kind_unit(row_kind(T));
      panel.title = site_name(result.sites[site]) + ", " + panel_period_title(result, p) + ": " +
                    (at.bound == LevelBound::at_least  ? "at least "
                     : at.bound == LevelBound::at_most ? "at most "
                                                       : "") +
                    short_text(at.level) + " " + std::string(unit);
      panel.x = {input_label(scenario_input(&Scenario::Rrup)), false, true, 0, 0, {}};
      panel.y = {input_label(scenario_input(&Scenario::Mw)), false, true, 0, 0, {}};
      // The bins with a share, and the window round them.
      std::size_t m_low = bins.magnitude.count, m_high = 0, r_high = 0;
      // Stays 0 when no bin has a share. Until one is found m_low lies past the last bin, so the
      // first bin with a share sets it.
      double largest = 0;
      std::vector<double> totals(bins.magnitude.count * bins.distance.count, 0.0);
      if (shares) {
        for (std::size_t m = 0; m < bins.magnitude.count; ++m) {
          for (std::size_t r = 0; r < bins.distance.count; ++r) {
            // Totals are kept for the drawing pass, because no bar can be scaled before the
            // largest is known.
            double& total = totals[m * bins.distance.count + r];
            for (std::size_t e = 0; e < bins.epsilon.count; ++e) total += shares->share(m, r, e);
            if (total == 0) continue;
            m_low = std::min(m_low, m);
            m_high = std::max(m_high, m);
            r_high = std::max(r_high, r);
            largest = std::max(largest, total);
          }
        }
      }
      // Without this the window would run from past the last magnitude bin back to the first; the
      // full range is shown instead.
      if (largest == 0) {
        m_low = 0;
        m_high = bins.magnitude.count - 1;
        r_high = bins.distance.count - 1;
      }
      panel.x.min = lower(bins.distance, 0);
      panel.x.max = lower(bins.distance, r_high + 1);
      panel.y.min = lower(bins.magnitude, m_low);
      panel.y.max = lower(bins.magnitude, m_high + 1);
      // Comes after the axis limits, which place the note, and before the code below that
      // dereferences shares.
      if (!shares) {
        panel.notes.push_back(
            {(panel.x.min + panel.x.max) / 2, (panel.y.min + panel.y.max) / 2, "nothing exceeds the level"});
        continue;
      }
      for (std::size_t m = m_low; m <= m_high; ++m) {
        for (std::size_t r = 0; r <= r_high; ++r) {
          const double total = totals[m * bins.distance.count + r];
          if (total == 0) continue;
          const double centre = lower(bins.distance, r) + bins.distance.width / 2;
          // Bars take 70% of the bin's width: a 10 km bin from 20 to 30 km has its bar from 21.5
          // to 28.5.
          const double half = bins.distance.width * 0.35;
          // The largest bar fills seven tenths of its bin, leaving room for its percentage.
          const double scale = bins.magnitude.width * 0.7 / largest;
          // Bars start 4% of the bin's height above its floor, so the largest ends at 74% and its
          // percentage is placed at 80%.
          double y = lower(bins.magnitude, m) + bins.magnitude.width * 0.04;
          for (std::size_t e = 0; e < bins.epsilon.count; ++e) {
            const double share = shares->share(m, r, e);
            if (share == 0) continue;
            panel.boxes.push_back({centre - half, centre + half, y, y + share * scale,
                                   (static_cast<double>(e) + 0.5) / static_cast<double>(bins.epsilon.count)});
            y += share * scale;
          }
          // Percentages below 1 are left out: they would crowd the ones that matter.
          const double percent = total * 100;
          // The test comes before the rounding, so a share of 0.6% gets no label instead of a
          // rounded 1.
          if (percent >= 1)
            panel.notes.push_back({centre, y + bins.magnitude.width * 0.06, short_text(std::round(percent))});
        }
      }
      Curve& mean = panel.curves.emplace_back();
      mean.name = "mean Mw and Rrup";
      mean.style = kGreyStyle;
      mean.draw = Draw::points;
      mean.single_precision = false;
      mean.x = {shares->mean_distance};
      mean.y = {shares->mean_magnitude};
      panel.notes.push_back({panel.x.max - (panel.x.max - panel.x.min) * 0.02,
                             panel.y.max - (panel.y.max - panel.y.min) * 0.04,
                             "mean Mw " + short_text(shares->mean_magnitude) + ", Rrup " +
                                 short_text(shares->mean_distance) + " km, epsilon " + short_text(shares->mean_epsilon),
                             1.0});
    }
  }
  return f;
}

}  // namespace vesk::tool::plot
