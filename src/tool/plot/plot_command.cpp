// `vesk plot KIND ...`: the figures of the model, as SVG or PNG, with their
// numbers in a CSV file on request. A kind takes the options of the
// subcommand that computes what it draws (trellis, spectrum), read by the
// same code, with the same defaults, messages and exit statuses; only the
// options of the figure itself are its own.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/hazard_run.h"
#include "tool/interpolated_periods.h"
#include "tool/number_text.h"
#include "tool/output.h"
#include "tool/plot/data_file.h"
#include "tool/plot/figures.h"
#include "tool/plot/hazard_figures.h"
#include "tool/plot/render.h"
#include "tool/plot/report_reader.h"
#include "tool/plot/residual_figures.h"
#include "tool/residuals_run.h"
#include "tool/rupture_file.h"
#include "tool/scenario_csv.h"
#include "tool/scenario_options.h"
#include "tool/scenario_screen.h"
#include "tool/sweep_options.h"
#include "tool/validity_ranges.h"
#include "vesk/grid.h"
#include "vesk/scenario_inputs.h"
#include "vesk/sweeps.h"

namespace vesk::tool {
namespace {

using plot::Figure;

// Common to all kinds. A kind that does not offer --share-y or --no-bands leaves the flag false,
// so later code can read both without asking which kind it serves.
struct FigureOptions {
  std::string image;
  std::optional<std::string> data;
  int width = 1200;
  int height = 800;
  bool share_y = false;
  bool no_bands = false;
};

// What a kind of figure has, and so which of the figure's options it takes.
struct FigureTraits {
  bool panels = false;  // more than one: --share-y
  bool bands = false;   // --no-bands
};

std::optional<plot::ImageFormat> format_of(const std::string& path) {
  // Only the last extension counts, so a.svg.png is a PNG. A bare ".svg" is a file name without an
  // extension to std::filesystem and gives no format.
  std::string extension = std::filesystem::path(path).extension().string();
  // tolower is undefined for negative values other than EOF, so each char goes through unsigned
  // char. Lower-casing makes FIG.PNG as good as fig.png.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".svg") return plot::ImageFormat::svg;
  if (extension == ".png") return plot::ImageFormat::png;
  return std::nullopt;
}

// Binds the options by reference, so the struct must outlive the parsing. The check on -o runs
// while the command line is parsed, which is what lets write_figure dereference format_of without
// a test.
void add_figure_options(CLI::App& command, FigureOptions& options, FigureTraits traits) {
  command.add_option("-o,--output", options.image, "The figure: FILE.svg or FILE.png (the extension picks the format)")
      ->required()
      ->type_name("FILE")
      ->check(CLI::Validator(
          [](const std::string& name) {
            // To CLI11 an empty string from a validator means the value is accepted; any other
            // text is the error message.
            return format_of(name) ? std::string() : "the figure must end in .svg or .png, found \"" + name + "\"";
          },
          ""));
  command.add_option("--data", options.data, "Also write the numbers drawn, as CSV: panel,curve,x,y,y_low,y_high")
      ->type_name("FILE");
  // 4000 by 4000 is A4 at more than 300 dots an inch, in 64 MB of pixels.
  command.add_option("--width", options.width, "Width in pixels (points for SVG)")
      ->check(CLI::Range(400, 4000))
      ->capture_default_str();
  command.add_option("--height", options.height, "Height in pixels (points for SVG)")
      ->check(CLI::Range(300, 4000))
      ->capture_default_str();
  if (traits.panels) command.add_flag("--share-y", options.share_y, "One y range for all panels of one unit");
  if (traits.bands) command.add_flag("--no-bands", options.no_bands, "The medians without their bands Y exp(+-SigT)");
  add_quiet_option(command);
}

// The figure, and its numbers with --data, written as one unit: both, or
// neither with the old files left as they were.
int write_figure(std::string_view command, Figure figure, const FigureOptions& options) {
  if (options.data) {
    // Takes the error code so that absolute does not throw on a file-system error.
    std::error_code ignored;
    const auto normal = [&](const std::string& path) {
      return std::filesystem::absolute(path, ignored).lexically_normal();
    };
    // Compared as absolute, normalised paths, so that fig.svg and ./fig.svg count as one file.
    // Otherwise the image and its numbers would be written to the same place and one of them lost.
    if (normal(*options.data) == normal(options.image)) {
      throw CLI::ValidationError("--data", "the data file and the figure must be different files");
    }
  }
  figure.share_y = options.share_y;
  // Rendering finishes in memory before any file is opened for writing, so a rendering fault
  // leaves earlier output as it was.
  Expected<std::string, std::string> image =
      plot::render(figure, *format_of(options.image), options.width, options.height);
  if (!image) {
    report_error(command, image.error());
    return kDataFault;
  }
  std::vector<WholeFile> files = {{options.image, *image}};
  // Declared outside the if so that the text lives until write_or_report returns, whether or not
  // WholeFile keeps a copy of it.
  std::string data;
  if (options.data) {
    data = plot::data_file_text(figure);
    files.push_back({*options.data, data});
  }
  return write_or_report(command, files);
}

// The callers return kDataFault on an empty result without a message of their own, so the report
// has to come from load_coefficients. The path is kept beside the table for titles and messages.
std::optional<plot::NamedTable> load_table(std::string_view command, const std::string& path) {
  std::optional<CoefficientTable> table = load_coefficients(command, path);
  if (!table) return std::nullopt;
  return plot::NamedTable{path, std::move(*table)};
}

// The grid's periods as a list option's default.
std::string grid_periods_text() {
  // Builds the list in the form a user would type, since the default goes through the same parser
  // as a given --period.
  std::string text;
  for (float T : kGridPeriods) text += (text.empty() ? "" : ",") + real_text(T);
  return text;
}

std::string inputs_footer(std::string_view rjb_rule) {
  return wrapped(std::string(rjb_rule) + "\nDefaults: " + secondary_defaults_text() + ".\n" + ranges_footer_text());
}

constexpr std::string_view kRjbOverDistance =
    "Rjb follows Rrup as for a vertical rupture, Rjb = sqrt(max(0, Rrup^2 - Ztor^2)), unless --rjb FIRST:LAST gives "
    "its own log-spaced distances.";

constexpr std::string_view kProfileFigure =
    "\nWith --rupture FILE --profile FIRST:LAST (as vesk trellis takes them), Y along the line through the top "
    "edge's centre across strike, against Rx (positive on the hanging wall), with the rupture's surface projection "
    "shaded; the rupture gives Mw, Frv, Fnm, Ztor and Dip.";

// trellis, sigma and compare: a sweep over distance, as `vesk trellis` takes it.
struct SweepFigureOptions {
  // For trellis and sigma; compare leaves this at its default and loads the paths in files
  // instead.
  std::string coefficient_file = kDefaultCoefficientFile;
  std::vector<std::string> files;  // compare
  DistanceSweepOptions sweep;
  std::optional<std::string> rupture_file, profile;  // trellis
  SecondaryOptions secondary;
  FigureOptions figure;
  bool exact_periods = false;
  bool allow_extreme = false;
  bool allow_nonfinite = false;
};

// The sweep the options ask for; usage errors are thrown, as `trellis`
// throws them.
plot::SweepInputs sweep_inputs(const SweepFigureOptions& options, bool one_each) {
  // Comes first because the distances below need Ztor, which is one of the secondary options.
  plot::SweepInputs in;
  in.fixed = options.secondary.scenario();
  // A rupture brings its own magnitude, so the list stays empty here and run_profile_figure fills
  // it.
  if (!options.rupture_file) in.magnitudes = option_reals("--mw", options.sweep.magnitudes);
  in.periods = option_periods("--period", options.sweep.periods);
  // The lists arrive as text, so whether "6,7" holds one value or two is known only after parsing.
  if (one_each && (in.magnitudes.size() != 1 || in.periods.size() != 1)) {
    throw CLI::ValidationError("--mw", "the figure draws one magnitude and one period: give one --mw and one --period");
  }
  // Checked before the distances are laid out between the first and the last, which takes two
  // points.
  if (options.sweep.points < 2) throw CLI::ValidationError("--points", "a curve needs at least 2 points");
  // When Rjb follows Rrup it depends on Ztor: with Ztor 3 km, an Rrup of 5 km gives sqrt(25 - 9) =
  // 4 km, and an Rrup of 2 km gives 0.
  SweepDistances distances = sweep_distances(options.sweep, in.fixed.Ztor);
  in.Rrup = std::move(distances.Rrup);
  in.Rjb = std::move(distances.Rjb);
  in.Rjb_follows_Rrup = distances.Rjb_follows_Rrup;
  in.bands = !options.figure.no_bands;
  in.allow_nonfinite = options.allow_nonfinite;
  return in;
}

// The tables take every period (a row's, or with PeriodRule::interpolated
// one between two rows), and the model every scenario of the sweep, as
// `trellis` checks them.
bool sweep_is_sound(std::string_view command, const plot::SweepInputs& in, const std::vector<plot::NamedTable>& tables,
                    PeriodRule rule, bool allow_extreme) {
  // Periods are checked before scenarios, for each table in turn, and the first fault ends the run
  // with a single message.
  for (const plot::NamedTable& table : tables) {
    for (float T : in.periods) {
      if (Expected<PeriodRows, EvaluationError> rows = find_period_rows(table.table, T, rule); !rows) {
        // The path is named only when several tables are in play, as in compare; with one table
        // there is no doubt which is meant.
        report_error(command, (tables.size() > 1 ? table.path + ": " : std::string()) +
                                  evaluation_error_message(table.table, T, rows.error()));
        return false;
      }
    }
  }
  ScenarioScreen screen(allow_extreme);
  // The visitor returns false for a refused scenario, and that makes the whole sweep unsound. The
  // error is reported inside the visitor because the reason is known only there.
  const bool sound = visit_sweep(in.fixed, in.magnitudes, in.periods, in.Rrup, in.Rjb, [&](const Scenario& s) {
    std::optional<std::string> refused = screen.refused(s);
    if (refused) report_error(command, *refused);
    return !refused;
  });
  if (!sound) return false;
  // Warns once for the whole sweep, and not after a refusal, so a failed run shows its error
  // alone.
  screen.warn(command);
  return true;
}

using SweepFigure = Expected<Figure, std::string> (*)(const plot::NamedTable&, const plot::SweepInputs&);

// The common path of the kinds that draw one table. Usage errors are thrown while the inputs are
// built, before the coefficient file is read; then table, periods and scenarios are checked, and
// only then is the figure drawn and written.
int run_sweep_figure(std::string_view command, const SweepFigureOptions& options, SweepFigure draw, bool one_each) {
  const plot::SweepInputs in = sweep_inputs(options, one_each);
  std::optional<plot::NamedTable> table = load_table(command, options.coefficient_file);
  // Both calls report their own faults, so only the status is left to return. The order matters:
  // the table is dereferenced for the second call, which is not reached when loading failed.
  if (!table || !sweep_is_sound(command, in, {*table}, period_rule(options.exact_periods), options.allow_extreme))
    return kDataFault;
  Expected<Figure, std::string> figure = draw(*table, in);
  if (!figure) {
    report_error(command, figure.error());
    return kDataFault;
  }
  return write_figure(command, std::move(*figure), options.figure);
}

// The profile of --rupture and --profile in place of the sweep's distances.
int run_profile_figure(const SweepFigureOptions& options) {
  constexpr std::string_view kCommand = "plot trellis";
  // Used here for the periods, the site and the flags. The distances it lays out are replaced
  // below by those of the profile.
  plot::SweepInputs in = sweep_inputs(options, false);
  if (options.sweep.points < 2) throw CLI::ValidationError("--points", "a curve needs at least 2 points");
  // options.profile is dereferenced without a test, so it must be set whenever rupture_file is.
  // in.fixed goes in with the secondary options and is replaced by the profile's base scenario
  // afterwards.
  Expected<RuptureProfile, std::string> profile =
      rupture_profile(*options.rupture_file, *options.profile, options.sweep.points, in.fixed);
  if (!profile) {
    report_error(kCommand, profile.error());
    return kDataFault;
  }
  in.fixed = profile->base;
  // The profile has one magnitude, the rupture's, so each panel gets a single curve.
  in.magnitudes = {profile->base.Mw};
  in.Rrup = std::move(profile->distances.Rrup);
  in.Rjb = std::move(profile->distances.Rjb);
  // These distances come from the rupture's geometry, not from the vertical-rupture rule. Left
  // true, this would let trellis_figure add the table program's markers, which belong to that
  // rule.
  in.Rjb_follows_Rrup = false;
  in.Rx = std::move(profile->Rx);
  // In Rx the projection starts at the top edge, 0, and extends to its full width on the positive
  // side.
  in.projection = {0.0, profile->projection_width};
  std::optional<plot::NamedTable> table = load_table(kCommand, options.coefficient_file);
  if (!table || !sweep_is_sound(kCommand, in, {*table}, period_rule(options.exact_periods), options.allow_extreme))
    return kDataFault;
  Expected<Figure, std::string> figure = plot::trellis_figure(*table, in);
  if (!figure) {
    report_error(kCommand, figure.error());
    return kDataFault;
  }
  return write_figure(kCommand, std::move(*figure), options.figure);
}

int run_trellis(const SweepFigureOptions& options) {
  // Only trellis registers --rupture, so this is the one kind that has to branch.
  if (options.rupture_file) return run_profile_figure(options);
  return run_sweep_figure("plot trellis", options, plot::trellis_figure, false);
}

int run_sigma(const SweepFigureOptions& options) {
  return run_sweep_figure("plot sigma", options, plot::sigma_figure, true);
}

// Like the single-table path, but the tables are loaded in the order given, because compare_figure
// takes the first as its reference. The first file that cannot be loaded ends the run.
int run_compare(const SweepFigureOptions& options) {
  constexpr std::string_view kCommand = "plot compare";
  const plot::SweepInputs in = sweep_inputs(options, false);
  std::vector<plot::NamedTable> tables;
  for (const std::string& path : options.files) {
    std::optional<plot::NamedTable> table = load_table(kCommand, path);
    if (!table) return kDataFault;
    tables.push_back(std::move(*table));
  }
  // A period missing from any one of the tables stops the figure, since the curves of all files
  // share its panels.
  if (!sweep_is_sound(kCommand, in, tables, period_rule(options.exact_periods), options.allow_extreme))
    return kDataFault;
  Expected<Figure, std::string> figure = plot::compare_figure(tables, in);
  if (!figure) {
    report_error(kCommand, figure.error());
    return kDataFault;
  }
  return write_figure(kCommand, std::move(*figure), options.figure);
}

// spectrum: the scenarios of `vesk spectrum`, with lists where it takes one.
struct SpectrumFigureOptions {
  std::string coefficient_file = kDefaultCoefficientFile;
  // Kept as text because each may be a list; run_spectrum parses them, naming the option in any
  // error.
  std::string magnitudes = "7", Rrup = "10";
  std::optional<std::string> Rjb;
  SecondaryOptions secondary;
  FigureOptions figure;
  bool allow_extreme = false;
  bool allow_nonfinite = false;
};

// Builds the inputs, screens each pair of magnitude and distance, and then has spectrum_figure
// evaluate them. No period is checked, as there is no option for one: the spectrum runs over
// periods itself.
int run_spectrum(const SpectrumFigureOptions& options) {
  constexpr std::string_view kCommand = "plot spectrum";
  plot::SpectrumInputs in;
  in.fixed = options.secondary.scenario();
  in.magnitudes = option_reals("--mw", options.magnitudes);
  in.Rrup = option_reals("--rrup", options.Rrup);
  if (options.Rjb) {
    in.Rjb = option_reals("--rjb", *options.Rjb);
    // Rjb is matched to Rrup by position, not combined with it: --rrup 10,50 --rjb 8,49 gives the
    // pairs (10, 8) and (50, 49), and a single Rjb for two Rrup is refused.
    if (in.Rjb.size() != in.Rrup.size()) throw CLI::ValidationError("--rjb", "give one Rjb for each Rrup, or none");
  }
  in.bands = !options.figure.no_bands;
  in.allow_nonfinite = options.allow_nonfinite;
  std::optional<plot::NamedTable> table = load_table(kCommand, options.coefficient_file);
  if (!table) return kDataFault;
  ScenarioScreen screen(options.allow_extreme);
  for (float Mw : in.magnitudes) {
    for (std::size_t i = 0; i < in.Rrup.size(); ++i) {
      // A fresh copy for each pair, so nothing carries over from the pair before. The screening
      // happens ahead of the drawing because spectrum_figure is given no screen of its own.
      Scenario s = in.fixed;
      s.Mw = Mw;
      s.Rrup = in.Rrup[i];
      // Must stay the rule that spectrum_figure applies to an empty Rjb list; otherwise the
      // scenarios checked here would not be the ones drawn.
      s.Rjb = in.Rjb.empty() ? rjb_for_vertical_rupture(s.Rrup, s.Ztor) : in.Rjb[i];
      if (std::optional<std::string> refused = screen.refused(s)) {
        report_error(kCommand, *refused);
        return kDataFault;
      }
    }
  }
  screen.warn(kCommand);
  Expected<Figure, std::string> figure = plot::spectrum_figure(*table, in);
  if (!figure) {
    report_error(kCommand, figure.error());
    return kDataFault;
  }
  return write_figure(kCommand, std::move(*figure), options.figure);
}

// tables: a report of the table program, read back.
struct ReportFigureOptions {
  std::string report;
  FigureOptions figure;
};

// Needs neither a coefficient file nor a screen, because the numbers are read from the report and
// not evaluated again. Reading is the step that can fail before rendering; report_figure returns a
// plain Figure.
int run_tables(const ReportFigureOptions& options) {
  constexpr std::string_view kCommand = "plot tables";
  auto report = plot::read_report(options.report);
  if (!report) {
    report_error(kCommand, report.error());
    return kDataFault;
  }
  return write_figure(kCommand, plot::report_figure(options.report, *report, !options.figure.no_bands), options.figure);
}

// map: one rupture's median over a grid, as `vesk map --grid` takes it.
struct MapFigureOptions {
  std::string coefficient_file = kDefaultCoefficientFile;
  std::string rupture_file, grid, period;
  SecondaryOptions site;
  FigureOptions figure;
  bool exact_periods = false;
  bool allow_extreme = false;
  bool allow_nonfinite = false;
};

// Beyond this a figure's cells are finer than its pixels, and an SVG of
// them grows past what a viewer opens readily; `vesk map` has no limit.
constexpr std::uint64_t kMostMapPoints = 250000;

int run_map(const MapFigureOptions& options) {
  constexpr std::string_view kCommand = "plot map";
  const GridAxes grid = option_grid(options.grid);
  // The limit is inclusive: 500 by 500 is exactly 250000 points and passes, 501 by 500 does not. A
  // single row or column is refused because the map needs an extent in both directions.
  if (grid.lon.count < 2 || grid.lat.count < 2 || grid.lon.count * grid.lat.count > kMostMapPoints) {
    throw CLI::ValidationError("--grid", "a map's figure takes from 2 by 2 to " + std::to_string(kMostMapPoints) +
                                             " points, found " + std::to_string(grid.lon.count) + " by " +
                                             std::to_string(grid.lat.count));
  }
  // The period text goes in with the site, and the parsed period comes back as map->site.T, which
  // the check further down reads.
  Expected<MapRupture, std::string> map =
      read_map_rupture(options.rupture_file, options.period, options.site.scenario());
  if (!map) {
    report_error(kCommand, map.error());
    return kDataFault;
  }
  // The values follow the order of MapInputs' members; the two empty lists are lon and lat, filled
  // next. A member added to that struct in the middle would shift what comes after it.
  plot::MapInputs in{map->rupture, map->site, {}, {}, options.allow_nonfinite};
  for (std::uint64_t i = 0; i < grid.lon.count; ++i) in.lon.push_back(grid.lon.at(i));
  for (std::uint64_t i = 0; i < grid.lat.count; ++i) in.lat.push_back(grid.lat.at(i));
  std::optional<plot::NamedTable> table = load_table(kCommand, options.coefficient_file);
  if (!table) return kDataFault;
  // Checked once for the whole grid, since all points share one period, so a period the table
  // lacks is reported before any point is evaluated.
  if (Expected<PeriodRows, EvaluationError> rows =
          find_period_rows(table->table, in.site.T, period_rule(options.exact_periods));
      !rows) {
    report_error(kCommand, evaluation_error_message(table->table, in.site.T, rows.error()));
    return kDataFault;
  }
  ScenarioScreen screen(options.allow_extreme);
  // Each point's distances are worked out inside map_figure, so the scenarios are screened there
  // and not ahead of the drawing as in the other kinds. The warning therefore has to wait until
  // this call returns.
  Expected<Figure, std::string> figure = plot::map_figure(*table, in, screen);
  if (!figure) {
    report_error(kCommand, figure.error());
    return kDataFault;
  }
  screen.warn(kCommand);
  return write_figure(kCommand, std::move(*figure), options.figure);
}

// hazard, uhs and deagg: what `vesk hazard` computes, from the same options.
struct HazardFigureOptions {
  std::string coefficient_file = kDefaultCoefficientFile;
  HazardOptions hazard;
  // Left empty, this asks for all sites of the rupture list, provided the figure has room for
  // them.
  std::vector<std::string> sites;
  FigureOptions figure;
};

// The sites to draw, as indices into result.sites: those --site names, or
// every one when there are few enough; nothing after a fault reported.
std::optional<std::vector<std::size_t>> chosen_sites(std::string_view command, const HazardFigureOptions& options,
                                                     const HazardResult& result, std::size_t most) {
  // Named sites keep the order of --site, and that order decides their styles in the figure. Their
  // number was already limited by run_hazard_figure, so only the case without names is counted
  // here.
  std::vector<std::size_t> chosen;
  if (options.sites.empty()) {
    // Can be tested only now: how many sites the rupture list has is not known until the hazard
    // result exists.
    if (result.sites.size() > most) {
      report_error(command, options.hazard.ruptures + " has " + std::to_string(result.sites.size()) +
                                " sites; the figure draws at most " + std::to_string(most) + ": name them with --site");
      return std::nullopt;
    }
    for (std::size_t site = 0; site < result.sites.size(); ++site) chosen.push_back(site);
    return chosen;
  }
  for (const std::string& name : options.sites) {
    // The id must match exactly, including case.
    auto found = std::find(result.sites.begin(), result.sites.end(), name);
    if (found == result.sites.end()) {
      // Lists at most ten ids, so that a long rupture list does not bury the message.
      std::string known;
      for (std::size_t site = 0; site < std::min<std::size_t>(result.sites.size(), 10); ++site)
        known += (site == 0 ? "" : ", ") + result.sites[site];
      if (result.sites.size() > 10) known += ", ...";
      report_error(command, options.hazard.ruptures + " has no site \"" + name + "\"; its sites are " + known);
      return std::nullopt;
    }
    chosen.push_back(static_cast<std::size_t>(found - result.sites.begin()));
  }
  return chosen;
}

using HazardFigure = Figure (*)(const HazardResult&, const std::string&);

int run_hazard_figure(std::string_view command, const HazardFigureOptions& options, HazardOutputs outputs,
                      HazardFigure draw) {
  // Reads the options into a plan first, so that the limits below refuse a figure that cannot be
  // drawn before any hazard is computed.
  HazardPlan plan = plan_hazard(options.hazard);
  // The panels a figure can tell apart, one site a style (or, for a
  // deaggregation, one panel a site and period).
  const std::size_t most = outputs == HazardOutputs::deaggregation
                               ? std::max<std::size_t>(1, plot::kMaximumDeaggregationPanels / plan.periods.size())
                               : plot::kMaximumHazardSites;
  // With 2 periods the limit above is 6 / 2 = 3 sites, and with 4 it is 1. With 7 the quotient is
  // 0 and is raised to 1, but even one site would need 7 panels, so the run is refused here.
  if (outputs == HazardOutputs::deaggregation && plan.periods.size() > plot::kMaximumDeaggregationPanels) {
    throw CLI::ValidationError("--imt", "the figure draws at most " +
                                            std::to_string(plot::kMaximumDeaggregationPanels) +
                                            " panels, one a site and period: give fewer periods");
  }
  if (options.sites.size() > most) {
    throw CLI::ValidationError("--site", "the figure draws at most " + std::to_string(most) + " sites" +
                                             (outputs == HazardOutputs::deaggregation ? " at these periods" : ""));
  }
  if (outputs == HazardOutputs::uniform_hazard) {
    // A negative period marks a measure that is not a spectral one, such as PGV, and has no place
    // on an axis of period. Zero is the PGA, which the figure draws at its left edge.
    for (float T : plan.periods) {
      if (T < 0) {
        throw CLI::ValidationError("--imt", period_text(T) + ": a uniform-hazard spectrum draws SA and PGA (0) only");
      }
    }
    // Each return period takes a line pattern by its index, so their number is capped in the same
    // way as the sites.
    if (plan.return_periods.size() > plot::kMaximumHazardSites) {
      throw CLI::ValidationError("--uhs", "the figure draws at most " + std::to_string(plot::kMaximumHazardSites) +
                                              " return periods, one line pattern each");
    }
  }
  // The plan is moved away here, so what depends on it, such as the limit on sites, must be worked
  // out before; afterwards the plan is read from the result.
  std::optional<HazardResult> result = compute_hazard(command, options.coefficient_file, options.hazard,
                                                      std::move(plan), NonFiniteAllowance::left_out_of_figure);
  if (!result) return kDataFault;
  std::optional<std::vector<std::size_t>> sites = chosen_sites(command, options, *result, most);
  if (!sites) return kDataFault;
  // The result is cut down before it is drawn, so the styles count from 0 over the chosen sites,
  // wherever they stand in the rupture list.
  return write_figure(command, draw(plot::with_sites(*result, *sites), options.hazard.ruptures), options.figure);
}

int run_hazard_curves(const HazardFigureOptions& options) {
  return run_hazard_figure("plot hazard", options, HazardOutputs::curves, plot::hazard_curves_figure);
}

int run_uniform_hazard(const HazardFigureOptions& options) {
  return run_hazard_figure("plot uhs", options, HazardOutputs::uniform_hazard, plot::uniform_hazard_figure);
}

int run_deaggregation(const HazardFigureOptions& options) {
  return run_hazard_figure("plot deagg", options, HazardOutputs::deaggregation, plot::deaggregation_figure);
}

// Registers one hazard kind. outputs selects both the options offered and the footer, while run
// passes its own value to run_hazard_figure; nothing ties the two together, so a caller must give
// a matching pair.
void add_hazard_figure(CLI::App& plot, CommandStatus& status, std::string name, std::string summary,
                       int (*run)(const HazardFigureOptions&), HazardOutputs outputs) {
  auto [command, options] = add_command<HazardFigureOptions>(plot, status, std::move(name), std::move(summary), run);
  add_coefficients_option(*command, options->coefficient_file);
  add_hazard_options(*command, options->hazard, outputs);
  // The delimiter lets one --site carry several ids, so --site A,B asks for two sites.
  command->add_option("--site", options->sites, "The sites to draw, by id (default: every site, when few enough)")
      ->type_name("ID[,ID...]")
      ->delimiter(',');
  // Neither flag is offered: these figures have no bands of the median, and their builders choose
  // the y range of the panels themselves.
  add_figure_options(*command, options->figure, {false, false});
  command->footer(wrapped(
      "The rupture list, the options and the hazard computed from them are those of vesk hazard (vesk hazard "
      "--help says more); the figure draws " +
      std::string(outputs == HazardOutputs::curves ? "the curves, with the rates of 10% and 2% probability of "
                                                     "exceedance in --years years across them"
                  : outputs == HazardOutputs::uniform_hazard
                      ? "the level at each return period against period, with grey markers where a curve does not "
                        "reach the rate (a bound, as vesk hazard --uhs writes it)"
                      : "a panel per site and period: in each bin of Mw and Rrup a bar as high as its share, "
                        "stacked by epsilon bin; --data writes the table of vesk hazard --deagg") +
      "."));
}

// residuals: what `vesk residuals` computes, from the same options.
struct ResidualsFigureOptions {
  ResidualsOptions residuals;
  FigureOptions figure;
};

// Computes the residuals while a visitor collects the terms for the trend panels, then draws both
// together. Options the figure cannot serve are refused first, before the flatfile is opened.
int run_residuals(const ResidualsFigureOptions& options) {
  constexpr std::string_view kCommand = "plot residuals";
  const ResidualsOptions& inputs = options.residuals;
  if (inputs.coefficient_files.size() > 1)
    throw CLI::ValidationError("--coefs",
                               "the figure draws one coefficient file's residuals: give --coefs once (vesk residuals "
                               "ranks several)");
  // Standard input cannot be read again from the start, so a flatfile given as "-" would be empty
  // on the second pass.
  if (inputs.flatfile == "-")
    throw CLI::ValidationError("flatfile",
                               "the figure reads the flatfile twice: give it as a file, not standard input");
  // The trend panels show the first measure: the first of --imt, or the
  // flatfile's first measure column.
  plot::ResidualTrends trends(0);
  // Called for each recording during the computation. Returning no text means there is no fault
  // and the reading goes on. It holds trends by reference, so trends must live until the
  // computation is over.
  const RecordingVisitor keep = [&](const RecordingTerms& recording) -> std::optional<std::string> {
    trends.add(recording);
    return std::nullopt;
  };
  std::optional<ResidualsResult> result = compute_residuals(kCommand, inputs, &keep);
  if (!result) return kDataFault;
  // The computation can succeed for other measures while the first has no recordings. The trend
  // panels would then be empty, so this is reported as a fault that names the measure.
  if (trends.recordings() == 0) {
    report_error(kCommand, inputs.flatfile + ": " + result->measures.front().name +
                               ", the measure the trend panels show, has no recordings: pick one with --imt");
    return kDataFault;
  }
  // front() is the one coefficient file in use, since several were refused above. The last value
  // tells the figure whether sigma is that of the arbitrary component.
  return write_figure(
      kCommand,
      plot::residuals_figure(*result, trends,
                             {inputs.flatfile, inputs.coefficient_files.front(), inputs.sigma == "sigarb"}),
      options.figure);
}

// Registers a kind that sweeps over distance. one_each sets the defaults and the options to a
// single magnitude and period; it must agree with what run itself demands, as sigma does on both
// sides.
void add_sweep_figure(CLI::App& plot, CommandStatus& status, std::string name, std::string summary,
                      int (*run)(const SweepFigureOptions&), bool one_each) {
  auto [command, options] = add_command<SweepFigureOptions>(plot, status, std::move(name), std::move(summary), run);
  // The kind is told by its name here and twice below, so renaming a subcommand means changing
  // these tests as well.
  if (command->get_name() == "compare") {
    command->add_option("files", options->files, "Coefficient files, the first the reference")
        ->required()
        ->expected(2, 64)
        ->type_name("FILE");
  } else {
    add_coefficients_option(*command, options->coefficient_file);
  }
  // Set before the options are added, so that a default captured for the help is the one in force.
  // Without one_each, three magnitudes are drawn in a panel for each period of the grid.
  options->sweep.magnitudes = one_each ? "7" : "5,6,7";
  options->sweep.periods = one_each ? "1" : grid_periods_text();
  add_distance_sweep_options(*command, options->sweep, one_each);
  add_secondary_options(*command, options->secondary);
  // With one_each there is a single panel, so --share-y would have nothing to do. --no-bands is
  // offered by trellis alone among the sweeps.
  add_figure_options(*command, options->figure, {!one_each, command->get_name() == "trellis"});
  add_exact_periods_option(*command, options->exact_periods);
  add_allow_extreme_option(*command, options->allow_extreme);
  add_allow_nonfinite_option(*command, options->allow_nonfinite, NonFiniteAllowance::left_out_of_figure);
  const std::string footer = std::string(kRjbOverDistance) +
                             " A period between two of the table's is interpolated, and its panel says so, unless "
                             "--exact-periods.";
  // Only here are --rupture and --profile registered, so in the other sweeps rupture_file stays
  // empty and sweep_inputs reads the magnitudes from --mw.
  if (command->get_name() == "trellis") {
    add_profile_options(*command, options->rupture_file, options->profile);
    command->footer(inputs_footer(footer + std::string(kProfileFigure)));
  } else {
    command->footer(inputs_footer(footer));
  }
}

}  // namespace

// Builds the plot subcommand with its kinds beneath it. Nothing is computed here: each kind's run
// function is stored for the time after parsing, and its exit status reaches the program through
// status, which must outlive the parsing.
void add_plot_command(CLI::App& app, CommandStatus& status) {
  CLI::App* plot = app.add_subcommand("plot", "Draw the model as an SVG or PNG figure");
  // A kind that is not one of ours lands here, so that the message can
  // name the kinds there are.
  auto unknown_kind = std::make_shared<std::string>();
  // CLI11 writes into this string during parsing, after this function has returned. The callback's
  // copy of the shared pointer keeps it alive until then.
  plot->add_option("kind", *unknown_kind,
                   "trellis, spectrum, sigma, compare, map, tables, hazard, uhs, deagg or residuals");
  plot->callback([plot, unknown_kind, &status] {
    // CLI11 runs the parent's callback even when a subcommand was given, so without this return
    // each valid kind would also be reported as unknown.
    if (!plot->get_subcommands().empty()) return;
    report_error(
        "plot",
        (unknown_kind->empty() ? std::string("which figure? ") : "unknown kind \"" + *unknown_kind + "\"; ") +
            "the kinds are trellis, spectrum, sigma, compare, map, tables, hazard, uhs, deagg and residuals (vesk plot "
            "KIND --help)");
    // Set directly instead of thrown, since the message has already been printed in the command's
    // own form.
    status.exit_status = kUsageError;
  });
  plot->footer(wrapped(
      "Kinds: trellis, spectrum, sigma, compare, map, tables, hazard, uhs, deagg, residuals. The extension of -o picks the format. "
      "Each kind takes the options of the subcommand that computes what it draws (trellis, spectrum, hazard), with "
      "the same defaults."));

  add_sweep_figure(*plot, status, "trellis",
                   "Median Y against Rrup: a panel per period, a curve per magnitude with its band Y exp(+-SigT)",
                   run_trellis, false);
  {
    // Each block gives command and options a scope of their own, so the names can be used again
    // for the next kind.
    auto [command, options] = add_command<SpectrumFigureOptions>(
        *plot, status, "spectrum",
        "Y against period for each magnitude and distance, with its band Y exp(+-SigT); PGA at the left", run_spectrum);
    add_coefficients_option(*command, options->coefficient_file);
    command->add_option("--mw", options->magnitudes, input_help(scenario_input(&Scenario::Mw)) + ", e.g. 6,7")
        ->type_name("MW[,MW...]")
        ->capture_default_str();
    command->add_option("--rrup", options->Rrup, input_help(scenario_input(&Scenario::Rrup)) + ", e.g. 10,50")
        ->type_name("R[,R...]")
        ->capture_default_str();
    command
        ->add_option("--rjb", options->Rjb,
                     input_help(scenario_input(&Scenario::Rjb)) + ", one per Rrup (default: the vertical-rupture rule)")
        ->type_name("R[,R...]");
    add_secondary_options(*command, options->secondary);
    // One panel holds all the spectra, so there is no --share-y, but each median has a band that
    // can be left out.
    add_figure_options(*command, options->figure, {false, true});
    add_allow_extreme_option(*command, options->allow_extreme);
    add_allow_nonfinite_option(*command, options->allow_nonfinite, NonFiniteAllowance::left_out_of_figure);
    command->footer(
        inputs_footer("Rjb, when not given, is that of a vertical rupture: sqrt(max(0, Rrup^2 - Ztor^2))."));
  }
  add_sweep_figure(*plot, status, "sigma", "Sigma, Tau, SigT and SigArb against Rrup for one magnitude and period",
                   run_sigma, true);
  add_sweep_figure(*plot, status, "compare",
                   "The trellis of each coefficient file in one figure, and under it ln Y - ln Y of the first file",
                   run_compare, false);
  {
    auto [command, options] = add_command<MapFigureOptions>(
        *plot, status, "map", "One rupture's median over a grid of sites, in colour on a log scale", run_map);
    add_coefficients_option(*command, options->coefficient_file);
    command->add_option("--rupture", options->rupture_file, "The rupture: a JSON file (see vesk distances --help)")
        ->required()
        ->type_name("FILE");
    command->add_option("--grid", options->grid, "The grid of sites: longitudes, then latitudes")
        ->required()
        ->type_name("LON0:LON1:N,LAT0:LAT1:M");
    command->add_option("--period", options->period, "Period: seconds, SA(T), PGA, PGV or PGD")
        ->required()
        ->type_name("T");
    // Just the site's inputs are offered: magnitude, mechanism and distances follow from the
    // rupture file and the grid, and an option for them would contradict it.
    add_input_options(*command, options->site, {&Scenario::Vs30, &Scenario::Z25});
    // The y axis is latitude and the median is shown as colour, so neither a shared y range nor
    // bands apply.
    add_figure_options(*command, options->figure, {false, false});
    add_exact_periods_option(*command, options->exact_periods);
    add_allow_extreme_option(*command, options->allow_extreme);
    add_allow_nonfinite_option(*command, options->allow_nonfinite, NonFiniteAllowance::left_out_of_figure);
    command->footer(wrapped(
        "The median of one period at every point of the grid, as vesk map --grid gives it (N longitudes from LON0 to "
        "LON1 and M latitudes from LAT0 to LAT1, the ends exact; 2 by 2 to 250000 points), in colour on a log scale "
        "with a labelled bar, the rupture's surface projection outlined (its top edge thicker), longitude and latitude "
        "to scale at the middle latitude. An SVG holds every point as a cell of its own (about 270 bytes each). --data "
        "lists each row of the grid as a curve \"median at latitude LAT\" of x the longitude and y the median, then "
        "the outline. A period between two of the table's is interpolated, and the title says so, unless "
        "--exact-periods."));
  }
  {
    auto [command, options] = add_command<ReportFigureOptions>(
        *plot, status, "tables", "The tables of a report of the table program (VESK_TABLES.OUT)", run_tables);
    command->add_option("report", options->report, "The report file")->required()->type_name("FILE");
    // Takes both flags: a report gives a panel per fault type and period, and run_tables passes
    // the choice of bands on to report_figure.
    add_figure_options(*command, options->figure, {true, true});
  }
  // In this call and the next two, the run function and the HazardOutputs value must name the same
  // product, or the options offered would not fit the figure drawn.
  add_hazard_figure(*plot, status, "hazard",
                    "Hazard curves from a rupture list: annual rate of exceedance against level", run_hazard_curves,
                    HazardOutputs::curves);
  add_hazard_figure(*plot, status, "uhs", "Uniform-hazard spectra from a rupture list: the level at each return period",
                    run_uniform_hazard, HazardOutputs::uniform_hazard);
  add_hazard_figure(*plot, status, "deagg", "The deaggregation of the level at a return period by Mw, Rrup and epsilon",
                    run_deaggregation, HazardOutputs::deaggregation);
  {
    auto [command, options] = add_command<ResidualsFigureOptions>(
        *plot, status, "residuals",
        "Residuals of a flatfile's recordings: trends with Mw, Rrup and Vs30, their spread and the fit against period",
        run_residuals);
    add_residuals_options(*command, options->residuals, ResidualsReader::figure);
    // The panels show different quantities, so no common y range is offered, and there are no
    // median bands to leave out.
    add_figure_options(*command, options->figure, {false, false});
    command->footer(wrapped(
        "The flatfile, the options and the residuals computed from them are those of vesk residuals (vesk residuals "
        "--help says more), for one coefficient file. The panels: the between-event terms against Mw (one point an "
        "event), the within-event terms against Rrup and against Vs30, each with the means of bins of fixed edges "
        "(0.5 in Mw, a quarter of a decade in Rrup, a tenth of one in Vs30, centred on their multiples) +- one standard deviation, over bins of "
        "two values or more, and the zero line; the normalised total residuals' histogram (bins of 0.25 from -4 to "
        "4) against the N(0, 1) density; with two SA periods or more, the bias, tau_fit and phi_fit (+- one standard "
        "error) against period beside the model's tau and phi. The trend panels and the histogram show the first "
        "measure: the first of --imt, or the flatfile's first measure column; the subtitle gives its summary. The "
        "means and the histogram take every recording; the points drawn are at most 5000 a panel: past that, one "
        "recording (or event) in 2, 4, 8, ... in the file's order, and the subtitle says which. Memory: the "
        "events and the points drawn, whatever the recordings. The flatfile is read once more than vesk residuals "
        "reads it, for each recording's terms: give it as a file."));
  }
  // Set last, so that the kinds, which take it from plot when added, do
  // not: an unknown option of a kind stays an error of its own.
  plot->allow_extras();
}

}  // namespace vesk::tool
