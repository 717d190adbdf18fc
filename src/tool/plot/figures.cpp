/*
 * Builds the figures of the plot program: medians against distance or across a rupture, standard
 * deviations, spectra, file comparisons, reports and maps. Apart from the report, which draws rows
 * already read, each builder evaluates the model first and copies the results into curves or a
 * raster. A failed evaluation or an unwanted non-finite result ends the builder with a text naming
 * the table and the scenario, so no half-filled figure is returned. A curve and its legend entry
 * are tied together only by equal style and pattern numbers, which each builder must keep in step.
 * The lists of magnitudes, periods and distances must not be empty where a builder takes their
 * first value or their range.
 */
#include "tool/plot/figures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>

#include "tool/number_text.h"
#include "tool/plot/data_file.h"
#include "tool/scenario_options.h"
#include "tool/validity_ranges.h"
#include "vesk/grid.h"
#include "vesk/scenario_inputs.h"
#include "vesk/sweeps.h"

namespace vesk::tool::plot {
namespace {

// The style of things that belong to no one table or curve: the magnitude patterns in a
// comparison's legend and the rupture's outline on a map.
constexpr int kGreyStyle = 5;

}  // namespace

std::string file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// At most three significant digits: 0.12345 gives 0.123 and 1234.5 gives 1.23e+03. The longest
// finite result is about ten characters, well inside the buffer.
std::string short_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// Only a spectral period is given in seconds, as in "T = 0.2 s". An unknown kind shows its bare
// number, and the other kinds go by name, since their T is a marker and not a period.
std::string period_title(float T) {
  RowKind kind = row_kind(T);
  if (kind == RowKind::spectral) return "T = " + real_text(T) + " s";
  if (kind == RowKind::unknown) return "T = " + real_text(T);
  return std::string(row_kind_name(kind));
}

// "T = 0.6 s (interpolated)" for a period between the table's rows.
std::string period_title(const CoefficientTable& table, float T) {
  return period_title(T) + (row_kind(T) == RowKind::spectral && !find_period_row(table, T) ? " (interpolated)" : "");
}

std::string motion_name(float T) {
  RowKind kind = row_kind(T);
  if (kind == RowKind::spectral) return "SA";
  if (kind == RowKind::unknown) return "Y";
  return std::string(row_kind_name(kind));
}

// A kind without a unit keeps its bare name, so that no empty brackets appear.
std::string motion_title(float T) {
  const std::string_view unit = row_kind_unit(row_kind(T));
  return unit.empty() ? motion_name(T) : motion_name(T) + " (" + std::string(unit) + ")";
}

namespace {

// The y axis of a motion panel: panels of one unit share a range on request.
Axis motion_axis(float T) {
  Axis axis;
  axis.title = motion_title(T);
  axis.share_group = row_kind_unit(row_kind(T));
  return axis;
}

// The flags are compared exactly and Frv is asked first. A fractional flag such as 0.5 reads as
// strike-slip, which is why the subtitle prints both numbers beside the word.
std::string fault_style(float Frv, float Fnm) {
  if (Frv == 1.0f) return "reverse";
  if (Fnm == 1.0f) return "normal";
  return "strike-slip";
}

std::string fixed_inputs_text(const Scenario& s, bool with_ztor = true) {
  std::string text = fault_style(s.Frv, s.Fnm) + " (Frv " + real_text(s.Frv) + ", Fnm " + real_text(s.Fnm) +
                     "), Vs30 " + real_text(s.Vs30) + " m/s, Z25 " + real_text(s.Z25) + " km, ";
  // This part brings its own comma, so the list reads on without a gap when it is left out.
  if (with_ztor) text += "Ztor " + real_text(s.Ztor) + " km, ";
  return text + "Dip " + real_text(s.Dip) + "°";
}

// The text names Mw, Rrup and T from `s`, so a caller must pass the very scenario that failed: the
// one at the failure's index, or a copy with its T set to the failing period.
std::string evaluation_fault(const NamedTable& table, const Scenario& s, const EvaluationError& error) {
  return table.path + ": " + std::string(error.message()) + " (Mw " + real_text(s.Mw) + ", Rrup " + real_text(s.Rrup) +
         " km, T " + real_text(s.T) + ")";
}

// A result that is NaN or infinite, unless `allow_nonfinite`: what is
// wrong, with the table and the scenario.
std::optional<std::string> not_finite_fault(const NamedTable& table, const Scenario& s, const ModelResult& r,
                                            bool allow_nonfinite) {
  // With this allowance nothing is checked, and NaN or infinity goes on into the curve or raster.
  if (allow_nonfinite) return std::nullopt;
  // A period between rows matches no row, so the lookup passed here can be empty; T is given
  // beside it.
  std::optional<std::string> problem =
      describe_not_finite(r, find_period_row(table.table, s.T), s.T, NonFiniteAllowance::left_out_of_figure);
  if (!problem) return std::nullopt;
  return table.path + ": " + *problem + " (Mw " + real_text(s.Mw) + ", Rrup " + real_text(s.Rrup) + " km)";
}

// The model along a list of distances.
Expected<std::vector<ModelResult>, std::string> sweep(const NamedTable& table, const Scenario& fixed, float Mw, float T,
                                                      std::span<const float> Rrup, std::span<const float> Rjb,
                                                      bool allow_nonfinite) {
  // Every scenario starts as a copy of the fixed inputs; only Mw, T and the two distances are then
  // replaced. Rjb is read at the index of Rrup, so it must be at least as long.
  std::vector<Scenario> scenarios(Rrup.size(), fixed);
  for (std::size_t i = 0; i < Rrup.size(); ++i) {
    scenarios[i].Mw = Mw;
    scenarios[i].T = T;
    scenarios[i].Rrup = Rrup[i];
    scenarios[i].Rjb = Rjb[i];
  }
  std::vector<ModelResult> results(Rrup.size());
  // Result i belongs to scenario i. The failure's index therefore finds the inputs to name, and
  // callers can pair the results with their distances by position.
  if (auto failure = evaluate(table.table, scenarios, results)) {
    return unexpected(evaluation_fault(table, scenarios[failure->index], failure->error));
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    // One non-finite result refuses the whole sweep, not just its own point.
    if (auto fault = not_finite_fault(table, scenarios[i], results[i], allow_nonfinite)) return unexpected(*fault);
  }
  return results;
}

// A point of a median curve at x, with its band Y exp(+-SigT) when asked.
void add_point(Curve& c, double x, float Y, float SigT, bool band) {
  c.x.push_back(x);
  c.y.push_back(Y);
  // The band grows together with x or not at all. Mixing the two within a curve would leave the
  // lengths unequal, and the data file would then drop the band. For Y 0.2 and SigT 0.5 the band
  // runs from about 0.121 to 0.330.
  if (band) {
    c.band_low.push_back(motion_at_epsilon(Y, SigT, -1.0));
    c.band_high.push_back(motion_at_epsilon(Y, SigT, 1.0));
  }
}

// The first list is only the abscissa: the profile passes Rx here. The results must be at least as
// long as it.
void fill_median(Curve& c, std::span<const float> Rrup, const std::vector<ModelResult>& results, bool band) {
  for (std::size_t i = 0; i < Rrup.size(); ++i) add_point(c, Rrup[i], results[i].Y, results[i].SigT, band);
}

std::pair<float, float> distance_range(const SweepInputs& in) {
  // Searching for both ends lets the distances come in any order. The list must not be empty,
  // since both iterators are read.
  const auto [low, high] = std::minmax_element(in.Rrup.begin(), in.Rrup.end());
  return {*low, *high};
}

// The distances at which the table program evaluates a magnitude of its
// grid, within the sweep's; none for a magnitude it does not evaluate.
std::vector<float> grid_distances(float Mw, const SweepInputs& in) {
  const auto [first, last] = distance_range(in);
  std::vector<float> inside;
  for (const MagnitudeCase& c : kMagnitudeCases) {
    // The magnitude must equal the grid's 32-bit value exactly; a near one gets no markers.
    if (c.Mw != Mw) continue;
    for (float R : c.Rrup) {
      // Both ends count: a sweep from 1 to 100 km keeps grid distances of 1 and 100.
      if (R >= first && R <= last) inside.push_back(R);
    }
  }
  return inside;
}

Axis distance_axis(const SweepInputs& in) {
  const auto [first, last] = distance_range(in);
  Axis axis;
  axis.title = input_label(scenario_input(&Scenario::Rrup));
  axis.fixed = true;
  // The margins are factors, not lengths, because the axis is logarithmic: 1 to 100 km gives 0.85
  // to 115. A positive first distance thus keeps the lower limit above 0, as the log axis needs.
  axis.min = static_cast<double>(first) * 0.85;
  axis.max = static_cast<double>(last) * 1.15;
  return axis;
}

std::string rjb_text(const SweepInputs& in) {
  // The formula is quoted only when Rjb was derived from Rrup. Otherwise the ends of the list are
  // read, so it must not be empty.
  if (in.Rjb_follows_Rrup) return "Rjb = √(max(0, Rrup² − Ztor²))";
  return "Rjb log-spaced from " + real_text(in.Rjb.front()) + " to " + real_text(in.Rjb.back()) + " km";
}

constexpr const char* kBandsText = "Bands: median·exp(±SigT)";

// The points of a spectrum's curve, log-spaced over the table's span.
constexpr std::size_t kSpectrumPeriods = 200;

std::string magnitude_name(float Mw) { return "Mw " + real_text(Mw); }

}  // namespace

// The fixed inputs start from the library's default scenario, so a caller needs to set only those
// that differ.
SweepInputs::SweepInputs() : fixed(default_scenario()) {}
SpectrumInputs::SpectrumInputs() : fixed(default_scenario()) {}

namespace {

// Y along a profile across a rupture's strike, Rx the abscissa.
Expected<Figure, std::string> profile_figure(const NamedTable& table, const SweepInputs& in) {
  // A profile shows the first magnitude only; further ones are not drawn.
  const float Mw = in.magnitudes.front();
  Figure f;
  f.title = "Median ground motion across the rupture's strike: " + file_name(table.path);
  f.subtitle = magnitude_name(Mw) + ", " + fixed_inputs_text(in.fixed) + "; Rrup and Rjb from the rupture plane\n" +
               "Shaded: the rupture's surface projection (Rx " + real_text(static_cast<float>(in.projection.first)) +
               " to " + real_text(static_cast<float>(in.projection.second)) + " km); Rx positive on the hanging wall" +
               (in.bands ? std::string(".  ") + kBandsText : std::string());
  // One or two periods fill a single row. More go in rows of three, so five periods give a row of
  // three and a row of two.
  f.columns = in.periods.size() <= 2 ? static_cast<int>(in.periods.size()) : 3;
  f.legend_title = "Magnitude";
  // Style 0 here matches the style that the profile's curves keep by default.
  f.legend.push_back({magnitude_name(Mw), 0, -1, Draw::line, in.bands, {}});
  const auto [low, high] = std::minmax_element(in.Rx.begin(), in.Rx.end());
  for (float T : in.periods) {
    Panel& p = f.panels.emplace_back();
    p.title = period_title(table.table, T);
    p.x.title = "Rx (km)";
    p.x.logarithmic = false;
    p.x.fixed = true;
    p.x.min = *low;
    // A single Rx would give an axis of no length, so the range is widened to 1 km.
    p.x.max = *high > *low ? *high : *low + 1;
    p.y = motion_axis(T);
    p.x_span = in.projection;
    // Rx, Rrup and Rjb run in parallel: entry i of each describes the same point. The model takes
    // the two distances, and Rx only places the result on the axis.
    auto results = sweep(table, in.fixed, Mw, T, in.Rrup, in.Rjb, in.allow_nonfinite);
    if (!results) return unexpected(results.error());
    Curve& c = p.curves.emplace_back();
    c.name = magnitude_name(Mw);
    fill_median(c, in.Rx, *results, in.bands);
  }
  return f;
}

}  // namespace

Expected<Figure, std::string> trellis_figure(const NamedTable& table, const SweepInputs& in) {
  // Filled Rx values mark the sweep as a profile, which has its own layout and no grid markers.
  if (!in.Rx.empty()) return profile_figure(table, in);
  // Markers where the table program evaluates a magnitude of its grid: at
  // its distances, on the curve of the same Rrup and Rjb.
  std::vector<std::vector<float>> grid;
  std::string marked;
  for (float Mw : in.magnitudes) {
    // The markers derive Rjb from Rrup, so they lie on the curve only when the sweep does the
    // same. An empty list is still added otherwise, to keep grid[m] in step with magnitude m.
    grid.push_back(in.Rjb_follows_Rrup ? grid_distances(Mw, in) : std::vector<float>());
    // Only magnitudes with a marker inside the range are named, joined as in "5 and 7".
    if (!grid.back().empty()) marked += (marked.empty() ? "" : " and ") + real_text(Mw);
  }

  Figure f;
  f.title = "Median ground motion against distance: " + file_name(table.path);
  std::string notes;
  if (in.bands) notes = kBandsText;
  if (!marked.empty())
    notes += std::string(notes.empty() ? "" : ".  ") + "Markers: the table program's distances for Mw " + marked;
  f.subtitle = fixed_inputs_text(in.fixed) + ", " + rjb_text(in) + (notes.empty() ? "" : "\n" + notes);
  f.columns = in.periods.size() <= 2 ? static_cast<int>(in.periods.size()) : 3;
  f.legend_title = "Magnitude";
  // Index m is the style of the legend entry, the curve and the markers alike. Changing it in one
  // place would give a magnitude two colours.
  for (std::size_t m = 0; m < in.magnitudes.size(); ++m) {
    f.legend.push_back({magnitude_name(in.magnitudes[m]),
                        static_cast<int>(m),
                        -1,
                        grid[m].empty() ? Draw::line : Draw::line_and_points,
                        in.bands,
                        {}});
  }
  for (float T : in.periods) {
    Panel& p = f.panels.emplace_back();
    p.title = period_title(table.table, T);
    p.x = distance_axis(in);
    p.y = motion_axis(T);
    for (std::size_t m = 0; m < in.magnitudes.size(); ++m) {
      const float Mw = in.magnitudes[m];
      auto results = sweep(table, in.fixed, Mw, T, in.Rrup, in.Rjb, in.allow_nonfinite);
      if (!results) return unexpected(results.error());
      Curve& c = p.curves.emplace_back();
      c.name = magnitude_name(Mw);
      c.style = static_cast<int>(m);
      fill_median(c, in.Rrup, *results, in.bands);
      // Without grid distances there is nothing to evaluate, and the curve stands alone.
      if (grid[m].empty()) continue;

      std::vector<float> grid_Rjb;
      // By the formula in the subtitle, Rrup 5 km and Ztor 3 km give Rjb 4 km; an Rrup below Ztor
      // gives 0.
      for (float R : grid[m]) grid_Rjb.push_back(rjb_for_vertical_rupture(R, in.fixed.Ztor));
      auto at_grid = sweep(table, in.fixed, Mw, T, grid[m], grid_Rjb, in.allow_nonfinite);
      if (!at_grid) return unexpected(at_grid.error());
      // Adding a curve may move the earlier ones in memory, so `c` must not be used after this.
      Curve& g = p.curves.emplace_back();
      g.name = magnitude_name(Mw) + " at the table program's distances";
      g.style = static_cast<int>(m);
      g.draw = Draw::points;
      // The band is already drawn with the curve, so the markers carry none.
      fill_median(g, grid[m], *at_grid, false);
    }
  }
  return f;
}

Expected<Figure, std::string> sigma_figure(const NamedTable& table, const SweepInputs& in) {
  // This figure has one panel, for the first magnitude and the first period only.
  const float Mw = in.magnitudes.front(), T = in.periods.front();
  auto results = sweep(table, in.fixed, Mw, T, in.Rrup, in.Rjb, in.allow_nonfinite);
  if (!results) return unexpected(results.error());

  Figure f;
  f.title = "Standard deviations of ln " + motion_name(T) + " against distance: " + file_name(table.path);
  f.subtitle = magnitude_name(Mw) + ", " + period_title(table.table, T) + ", " + fixed_inputs_text(in.fixed) + ", " +
               rjb_text(in);
  Panel& p = f.panels.emplace_back();
  p.title = magnitude_name(Mw) + ", " + period_title(table.table, T);
  p.x = distance_axis(in);
  p.y.title = "Standard deviation of ln " + motion_name(T);
  p.y.logarithmic = false;
  struct Column {
    const char* name;
    float ModelResult::*value;
  };
  // Each entry pairs a legend text with the member of the result that holds the value, so one
  // sweep feeds all four curves. A new entry needs a name with a space after its first word, where
  // the curve's name is cut.
  constexpr std::array<Column, 4> columns = {{{"Sigma (intra-event)", &ModelResult::Sigma},
                                              {"Tau (inter-event)", &ModelResult::Tau},
                                              {"SigT (total)", &ModelResult::SigT},
                                              {"SigArb (arbitrary component)", &ModelResult::SigArb}}};
  for (std::size_t k = 0; k < columns.size(); ++k) {
    Curve& c = p.curves.emplace_back();
    // "Sigma (intra-event)" is cut to "Sigma" for the data file; the legend keeps the full text.
    c.name = std::string(columns[k].name).substr(0, std::string(columns[k].name).find(' '));
    c.style = static_cast<int>(k);
    for (std::size_t i = 0; i < in.Rrup.size(); ++i) {
      c.x.push_back(in.Rrup[i]);
      c.y.push_back((*results)[i].*(columns[k].value));
    }
    f.legend.push_back({columns[k].name, static_cast<int>(k), -1, Draw::line, false, {}});
  }
  return f;
}

Expected<Figure, std::string> spectrum_figure(const NamedTable& table, const SpectrumInputs& in) {
  // The spectral rows, each period once (the model takes the first row that
  // carries a period), in rising period.
  std::vector<std::size_t> rows;
  // Table rows count from 1, while the spectrum's points further down count from 0.
  for (std::size_t r = 1; r <= kRowCount; ++r) {
    float T = table.table.row(r).T;
    // The lookup gives the first row of a period, so a repeated period fails this test and is
    // marked once.
    if (row_kind(T) == RowKind::spectral && find_period_row(table.table, T) == r) rows.push_back(r);
  }
  if (rows.empty()) return unexpected(table.path + " has no spectral row (positive period)");
  std::stable_sort(rows.begin(), rows.end(),
                   [&](std::size_t a, std::size_t b) { return table.table.row(a).T < table.table.row(b).T; });
  // Period 0 stands for PGA. It is kept apart from the sorted rows and may be absent, in which
  // case no PGA marker or note is drawn.
  const std::optional<std::size_t> pga_row = find_period_row(table.table, 0.0f);

  // The rows are sorted by now, so the first and the last hold the shortest and the longest
  // period.
  const double T_min = table.table.row(rows.front()).T, T_max = table.table.row(rows.back()).T;
  // The small shift absorbs 32-bit rounding. The float 0.01 lies just below 0.01, so its logarithm
  // is just under -2, and a plain floor would start the axis a whole decade too low, at 0.001.
  const double first_decade = std::pow(10.0, std::floor(std::log10(T_min) + 1e-6));
  double last_decade = std::pow(10.0, std::ceil(std::log10(T_max) - 1e-6));
  // A lone period of 1 s gives 1 for both ends; the upper one then becomes 10 so that the axis has
  // a length.
  if (last_decade <= first_decade) last_decade = first_decade * 10;
  // Room on the left for the PGA, which has no place on a log axis of period.
  const double axis_min = first_decade / 2.5;
  // For a first decade of 0.01 the axis starts at 0.004 and the PGA stands at 0.0052, left of
  // every spectral period.
  const double pga_x = axis_min * 1.3;

  Figure f;
  f.title = "Response spectrum: " + file_name(table.path);
  f.subtitle = fixed_inputs_text(in.fixed) + (in.Rjb.empty() ? ", Rjb = √(max(0, Rrup² − Ztor²))" : "") + "\n" +
               (in.bands ? std::string(kBandsText) + ".  " : std::string()) +
               "Markers: the table's periods, interpolated in ln T between them.  PGA drawn at the left edge";
  // The curve at log-spaced periods over the spectral span, each between
  // two rows interpolated as every interface interpolates it.
  const std::vector<float> periods =
      log_spaced(table.table.row(rows.front()).T, table.table.row(rows.back()).T, kSpectrumPeriods);
  // One buffer serves all curves. It is refilled for each scenario and must be copied into a curve
  // before the next.
  std::vector<ModelResult> along(periods.size());
  Panel& p = f.panels.emplace_back();
  p.title = "Median spectrum";
  // The fields are title, logarithmic, fixed, min, max and share group, in the order the axis
  // declares them.
  p.x = {"T (s)", true, true, axis_min, last_decade * 1.25, {}};
  p.y.title = "SA (g)";
  double highest_pga = 0;
  int style = 0;
  for (float Mw : in.magnitudes) {
    // The style counts on across both loops: two magnitudes and three distances take styles 0 to
    // 5, one for each pair.
    for (std::size_t d = 0; d < in.Rrup.size(); ++d, ++style) {
      Scenario s = in.fixed;
      s.Mw = Mw;
      s.Rrup = in.Rrup[d];
      // Given Rjb values run in parallel with Rrup. Without them Rjb follows from Rrup and the
      // fixed Ztor.
      s.Rjb = in.Rjb.empty() ? rjb_for_vertical_rupture(s.Rrup, s.Ztor) : in.Rjb[d];
      auto spectrum = evaluate_spectrum(table.table, s);
      if (!spectrum) return unexpected(evaluation_fault(table, s, spectrum.error()));
      const std::string name = magnitude_name(Mw) + ", Rrup " + real_text(s.Rrup) + " km" +
                               (in.Rjb.empty() ? std::string() : ", Rjb " + real_text(s.Rjb) + " km");
      // A point's error is looked at only when its row is drawn, so a row that fails but has no
      // place in this figure does not stop it. Rows count from 1, hence the index row - 1.
      auto point_of = [&](std::size_t row) -> Expected<ModelResult, std::string> {
        const SpectrumPoint& point = (*spectrum)[row - 1];
        if (point.error) {
          Scenario at = s;
          at.T = point.T;
          return unexpected(evaluation_fault(table, at, *point.error));
        }
        Scenario at = s;
        // The shared scenario does not hold this row's period, so a copy is given it for the
        // message.
        at.T = point.T;
        if (auto fault = not_finite_fault(table, at, point.result, in.allow_nonfinite)) return unexpected(*fault);
        return point.result;
      };
      // The curve is evaluated apart from the rows above, at its own closely spaced periods. A
      // failure gives the index of the period to name.
      if (auto failed = evaluate_periods(table.table, s, periods, along)) {
        Scenario at = s;
        at.T = periods[failed->index];
        return unexpected(evaluation_fault(table, at, failed->error));
      }
      // Each interpolated result is checked before any curve of this scenario is added.
      for (std::size_t i = 0; i < periods.size(); ++i) {
        Scenario at = s;
        at.T = periods[i];
        if (auto fault = not_finite_fault(table, at, along[i], in.allow_nonfinite)) return unexpected(*fault);
      }
      Curve& c = p.curves.emplace_back();
      c.name = name;
      c.style = style;
      for (std::size_t i = 0; i < periods.size(); ++i) add_point(c, periods[i], along[i].Y, along[i].SigT, in.bands);
      // From here on `c` may point to moved memory; the three curves of a scenario are each
      // finished before the next is added.
      Curve& marks = p.curves.emplace_back();
      marks.name = name + " at the table's periods";
      marks.style = style;
      marks.draw = Draw::points;
      for (std::size_t row : rows) {
        auto r = point_of(row);
        if (!r) return unexpected(r.error());
        add_point(marks, table.table.row(row).T, r->Y, r->SigT, false);
      }
      if (pga_row) {
        auto r = point_of(*pga_row);
        if (!r) return unexpected(r.error());
        Curve& pga = p.curves.emplace_back();
        pga.name = name + ", PGA";
        pga.style = style;
        pga.draw = Draw::points;
        // The data file lists period 0 for this point, not the 0.0052 or so at which it is drawn.
        pga.listed_x = 0.0;
        pga.x.push_back(pga_x);
        pga.y.push_back(r->Y);
        // The maximum keeps its first value when the second is NaN, so a NaN that was allowed
        // through does not disturb the note's height.
        highest_pga = std::max(highest_pga, static_cast<double>(r->Y));
      }
      f.legend.push_back({name, style, -1, Draw::line_and_points, in.bands, {}});
    }
  }
  // One note serves all the PGA markers, above the highest: 0.4 g puts it at 0.58. The height must
  // be above 0 for the factor to raise it.
  if (pga_row && highest_pga > 0) p.notes.push_back({pga_x, highest_pga * 1.45, "PGA"});
  return f;
}

// The first table is the reference for every difference, so the order of the tables matters and
// there must be at least one.
Expected<Figure, std::string> compare_figure(const std::vector<NamedTable>& tables, const SweepInputs& in) {
  const std::vector<float>& Rrup = in.Rrup;
  const std::string first = file_name(tables.front().path);

  Figure f;
  f.title = "Coefficient files compared: " + first;
  // Three files read as "A, B and C": only the last is joined by the word.
  for (std::size_t i = 1; i < tables.size(); ++i)
    f.title += (i + 1 == tables.size() ? " and " : ", ") + file_name(tables[i].path);
  f.subtitle = "Median against distance, " + fixed_inputs_text(in.fixed) + ", " + rjb_text(in) +
               "\nLower row: the difference of ln median from " + first;
  // One column a period makes two rows: the first loop over periods below fills the upper one with
  // medians, the second the lower one with differences. Both must add one panel a period in the
  // same order to stay aligned.
  f.columns = static_cast<int>(in.periods.size());
  for (std::size_t t = 0; t < tables.size(); ++t) {
    // Colour tells the tables apart and line pattern the magnitudes, so the legend lists the two
    // separately: tables in solid lines here, magnitudes in grey further down.
    f.legend.push_back({file_name(tables[t].path), static_cast<int>(t), 0, Draw::line, false, {}});
  }
  // An entry without text is a gap between the two parts of the legend.
  f.legend.push_back({"", kGreyStyle, 0, Draw::points, false, {}});
  for (std::size_t m = 0; m < in.magnitudes.size(); ++m) {
    f.legend.push_back({magnitude_name(in.magnitudes[m]), kGreyStyle, static_cast<int>(m), Draw::line, false, {}});
  }

  // medians[t][period][magnitude]
  std::vector<std::vector<std::vector<std::vector<ModelResult>>>> medians(tables.size());
  // Everything is evaluated before any panel is built, because the lower row needs the reference's
  // medians as well as each table's own. Two tables, three periods and four magnitudes take 24
  // sweeps.
  for (std::size_t t = 0; t < tables.size(); ++t) {
    for (float T : in.periods) {
      auto& per_period = medians[t].emplace_back();
      for (float Mw : in.magnitudes) {
        auto results = sweep(tables[t], in.fixed, Mw, T, Rrup, in.Rjb, in.allow_nonfinite);
        if (!results) return unexpected(results.error());
        // The results are moved, not copied, so `results` holds nothing of use after this.
        per_period.push_back(std::move(*results));
      }
    }
  }
  for (std::size_t k = 0; k < in.periods.size(); ++k) {
    Panel& p = f.panels.emplace_back();
    // Whether a period counts as interpolated is judged by the first table alone.
    p.title = period_title(tables.front().table, in.periods[k]);
    p.x = distance_axis(in);
    p.y = motion_axis(in.periods[k]);
    for (std::size_t t = 0; t < tables.size(); ++t) {
      for (std::size_t m = 0; m < in.magnitudes.size(); ++m) {
        Curve& c = p.curves.emplace_back();
        c.name = file_name(tables[t].path) + " " + magnitude_name(in.magnitudes[m]);
        c.style = static_cast<int>(t);
        c.pattern = static_cast<int>(m);
        // The reference drawn wider, so that it shows round a curve that
        // lies on it.
        if (t == 0) c.width = 4.5;
        fill_median(c, Rrup, medians[t][k][m], false);
      }
    }
  }
  for (std::size_t k = 0; k < in.periods.size(); ++k) {
    Panel& p = f.panels.emplace_back();
    p.title = period_title(tables.front().table, in.periods[k]) + ", difference";
    p.x = distance_axis(in);
    const std::string motion = motion_name(in.periods[k]);
    // The axis is linear and takes its limits from the data, since differences can be negative.
    // The shared group name allows all difference panels one range.
    p.y = {"ln " + motion + " − ln " + motion + "(" + first + ")", false, false, 0, 0, "difference of ln"};
    p.zero_line = true;
    // Starting at 1 leaves out the reference, whose difference from itself would be zero
    // throughout.
    for (std::size_t t = 1; t < tables.size(); ++t) {
      for (std::size_t m = 0; m < in.magnitudes.size(); ++m) {
        Curve& c = p.curves.emplace_back();
        c.name = file_name(tables[t].path) + " " + magnitude_name(in.magnitudes[m]) + " minus " + first;
        c.style = static_cast<int>(t);
        c.pattern = static_cast<int>(m);
        // The differences are worked out in 64 bits, so the data file lists them with the digits
        // of a 64-bit real unless a float holds them exactly.
        c.single_precision = false;
        for (std::size_t i = 0; i < Rrup.size(); ++i) {
          c.x.push_back(Rrup[i]);
          // Medians of 0.22 and a reference of 0.2 give ln 1.1, about 0.095. Widening before the
          // logarithm keeps small differences from being lost in 32-bit rounding.
          c.y.push_back(std::log(static_cast<double>(medians[t][k][m][i].Y)) -
                        std::log(static_cast<double>(medians[0][k][m][i].Y)));
        }
      }
    }
  }
  return f;
}

// Nothing is evaluated here, so there is no failure to return: the medians and deviations are
// those of the report's own rows.
Figure report_figure(const std::string& path, const std::vector<ReportTable>& report, bool bands) {
  std::vector<std::string> codes;
  std::vector<float> periods;
  std::vector<std::pair<float, float>> cases;  // Mw, Ztor
  // Gives the position of a value in a list and adds the value at the end when it is new, so the
  // lists keep the order of first appearance.
  auto index_of = [](auto& list, const auto& value) {
    auto it = std::find(list.begin(), list.end(), value);
    if (it == list.end()) {
      list.push_back(value);
      return list.size() - 1;
    }
    return static_cast<std::size_t>(it - list.begin());
  };
  // This pass must meet every table before the panels are laid out. The later lookups then find
  // each value and add none; a value added later would point past the panels.
  for (const ReportTable& t : report) {
    index_of(codes, t.fault_code);
    index_of(periods, t.T);
    index_of(cases, std::pair{t.Mw, t.Ztor});
  }

  Figure f;
  f.title = "Report " + file_name(path) + ": median against distance";
  std::string fixed;
  for (const std::string& code : codes) {
    for (const ReportTable& t : report) {
      if (t.fault_code != code) continue;
      fixed += code + ": Frv " + real_text(t.Frv) + ", Fnm " + real_text(t.Fnm) + ", Dip " + real_text(t.Dip) +
               "°, Vs30 " + real_text(t.Vs30) + " m/s, Z25 " + real_text(t.Z25) + " km;   ";
      // The first table of a code speaks for all of that code in the subtitle.
      break;
    }
  }
  f.subtitle = fixed + (bands ? "\n" + std::string(kBandsText) : std::string());
  // With one column a period, each row of panels belongs to one fault code.
  f.columns = static_cast<int>(periods.size());
  f.legend_title = "Magnitude";
  for (std::size_t c = 0; c < cases.size(); ++c) {
    f.legend.push_back({magnitude_name(cases[c].first) + ", Ztor " + real_text(cases[c].second) + " km",
                        static_cast<int>(c),
                        -1,
                        Draw::line_and_points,
                        bands,
                        {}});
  }
  // Codes outside and periods inside is the order that the panel index below relies on.
  for (const std::string& code : codes) {
    for (float T : periods) {
      Panel& p = f.panels.emplace_back();
      p.title = code + ", " + period_title(T);
      // All panels have the same fixed distance window, whatever the report holds, so they compare
      // at a glance.
      p.x = {input_label(scenario_input(&Scenario::Rrup)), true, true, 0.8, 250, {}};
      p.y = motion_axis(T);
    }
  }
  for (const ReportTable& t : report) {
    // With three periods, the second code and the third period give panel 1 * 3 + 2 = 5.
    Panel& p = f.panels[index_of(codes, t.fault_code) * periods.size() + index_of(periods, t.T)];
    Curve& c = p.curves.emplace_back();
    // The header line keeps apart two tables of the same Mw and Ztor, which share a style and a
    // legend entry.
    c.name = magnitude_name(t.Mw) + ", Ztor " + real_text(t.Ztor) + " km, line " + std::to_string(t.header_line);
    c.style = static_cast<int>(index_of(cases, std::pair{t.Mw, t.Ztor}));
    c.draw = Draw::line_and_points;
    for (const ReportRow& row : t.rows) add_point(c, row.Rrup(), row.Y(), row.SigT(), bands);
  }
  return f;
}

}  // namespace vesk::tool::plot

namespace vesk::tool::plot {

Expected<Figure, std::string> map_figure(const NamedTable& table, const MapInputs& in, ScenarioScreen& screen) {
  Figure f;
  const float T = in.site.T;
  f.title = "Median " + motion_name(T) +
            (row_kind(T) == RowKind::spectral ? "(" + real_text(T) + " s)" : std::string()) + " for Mw " +
            real_text(in.rupture.Mw) + ": " + file_name(table.path);
  // This scenario is built only to read the inputs that follow from the rupture. Its distances are
  // empty ones and are not used.
  const Scenario inputs = site_scenario(in.rupture, SiteDistances{});
  Scenario described = in.site;
  // The subtitle thus shows the rupture's own mechanism, top depth and dip, with Vs30 and Z25 from
  // the site.
  described.Frv = inputs.Frv, described.Fnm = inputs.Fnm, described.Ztor = inputs.Ztor, described.Dip = inputs.Dip;
  f.subtitle = fixed_inputs_text(described) + ", strike " + real_text(in.rupture.strike) + "°, " +
               real_text(in.rupture.length) + " by " + real_text(in.rupture.width) +
               " km\nLine: the rupture's surface projection, its top edge thicker; distances from the rupture plane";
  Panel& p = f.panels.emplace_back();
  p.title = period_title(table.table, T);
  // Grid points are the middles of cells, so the window reaches half a step past the outer ones:
  // longitudes from 10 in steps of 0.2 start at 9.9. The step is taken from the first two points,
  // so the grid must be even; a single point gets 0.05 degrees on each side.
  const auto half_step = [](const std::vector<double>& v) { return v.size() > 1 ? (v[1] - v[0]) / 2 : 0.05; };
  p.x.title = "Longitude (°)";
  p.y.title = "Latitude (°)";
  for (auto [axis, values] : {std::pair{&p.x, &in.lon}, std::pair{&p.y, &in.lat}}) {
    axis->logarithmic = false;
    axis->fixed = true;
    axis->min = values->front() - half_step(*values);
    axis->max = values->back() + half_step(*values);
  }
  const double middle = (in.lat.front() + in.lat.back()) / 2;
  // A degree of longitude shrinks with the cosine of latitude. A map from 59 to 61 degrees has its
  // middle at 60 and an aspect of 0.5. The arc cosine of -1 is pi, which turns degrees into
  // radians.
  p.aspect = std::cos(middle * std::acos(-1.0) / 180);

  Raster& r = p.raster.emplace();
  r.name = "median";
  r.y_name = "latitude";
  r.bar_title = motion_title(T);
  r.columns = in.lon.size();
  r.rows = in.lat.size();
  r.x = in.lon;
  r.y = in.lat;
  r.values.reserve(r.columns * r.rows);
  // These four buffers hold one row of the grid and are reused for each latitude; only the medians
  // are kept for the whole map.
  std::vector<Site> sites(r.columns);
  std::vector<SiteDistances> distances(r.columns);
  std::vector<Scenario> scenarios(r.columns);
  std::vector<ModelResult> results(r.columns);
  // Latitude outside and longitude inside gives the order a raster needs: rows of constant y, each
  // from the first x.
  for (double lat : in.lat) {
    for (std::size_t i = 0; i < r.columns; ++i) sites[i] = Site{in.lon[i], lat};
    // The namespace is spelled out because the local vector of the same name hides the function.
    if (auto failure = vesk::distances(in.rupture, sites, distances))
      return unexpected(std::string(failure->error.rule));
    for (std::size_t i = 0; i < r.columns; ++i) {
      // This replaces the whole scenario, so the site's own inputs must be set after it, for every
      // row anew.
      scenarios[i] = site_scenario(in.rupture, distances[i]);
      scenarios[i].Vs30 = in.site.Vs30, scenarios[i].Z25 = in.site.Z25, scenarios[i].T = T;
      // Each point is screened before its row is evaluated, and one refused point ends the map.
      // The same screen object sees all points.
      if (std::optional<std::string> refused = screen.refused(scenarios[i])) return unexpected(*refused);
    }
    if (auto failure = evaluate(table.table, scenarios, results)) {
      return unexpected(evaluation_fault(table, scenarios[failure->index], failure->error));
    }
    for (std::size_t i = 0; i < r.columns; ++i) {
      if (auto fault = not_finite_fault(table, scenarios[i], results[i], in.allow_nonfinite)) return unexpected(*fault);
    }
    // The row is added only after all its results have passed, so `values` grows by whole rows.
    for (const ModelResult& result : results) r.values.push_back(result.Y);
  }

  Expected<std::array<Site, 4>, GeometryError> outline = surface_outline(in.rupture);
  if (!outline) return unexpected(std::string(outline.error().rule));
  Curve& around = p.curves.emplace_back();
  around.name = "surface projection";
  around.style = kGreyStyle;
  around.pattern = 0;  // solid
  around.single_precision = false;
  // Running one step past the last corner and wrapping round gives corners 0, 1, 2, 3, 0, which
  // closes the outline.
  for (std::size_t k = 0; k <= outline->size(); ++k) {
    around.x.push_back((*outline)[k % outline->size()].lon);
    around.y.push_back((*outline)[k % outline->size()].lat);
  }
  // The outline's curve is finished here; adding this one may move it, so `around` must not be
  // used again.
  Curve& top = p.curves.emplace_back();
  top.name = "top edge";
  top.style = kGreyStyle;
  top.pattern = 0;
  top.width = 5.0;
  top.single_precision = false;
  // Corners 0 and 1 are taken as the ends of the top edge, so this relies on the order in which
  // the outline lists its corners.
  for (std::size_t k = 0; k < 2; ++k) {
    top.x.push_back((*outline)[k].lon);
    top.y.push_back((*outline)[k].lat);
  }
  return f;
}

}  // namespace vesk::tool::plot
