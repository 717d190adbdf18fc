// `vesk plot KIND ...`: the figures of the model, as SVG or PNG, with their
// numbers in a CSV file on request.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/number_text.h"
#include "tool/plot/data_file.h"
#include "tool/plot/figures.h"
#include "tool/plot/render.h"
#include "tool/plot/report_reader.h"
#include "tool/scenario_options.h"
#include "vesk/grid.h"
#include "vesk/scenario_inputs.h"
#include "vesk/sweeps.h"

namespace vesk::tool {
namespace {

using plot::Figure;
using plot::FigureError;

std::string fixed_inputs_help() {
  return "Inputs not given take the defaults of a vertical strike-slip rupture reaching the surface: " +
         secondary_defaults_text() + ". Rjb follows Rrup as for a vertical rupture: Rjb = sqrt(max(0, Rrup^2 - Ztor^2)).";
}

// The grid's periods as a list option's default.
std::vector<std::string> grid_period_texts() {
  std::vector<std::string> texts;
  for (float T : kGridPeriods) texts.push_back(real_text(T));
  return texts;
}

struct OutputOptions {
  std::string image;
  std::string data;
  int width = 1200;
  int height = 800;
};

struct ScenarioOptions {
  Scenario fixed = default_scenario();
};

struct SweepOptions {
  std::string coefficients = kDefaultCoefficientFile;
  std::vector<std::string> files;  // compare
  std::string report;              // tables
  // Lists as typed, read as numbers here so that an empty item is an error
  // and not a 0.
  std::vector<std::string> magnitudes;
  std::vector<std::string> periods;
  std::vector<std::string> Rrup;
  std::vector<std::string> Rjb;
  std::string distances = "1:300";
  std::size_t points = 100;
  bool single = false;  // one magnitude and one period
  OutputOptions output;
  ScenarioOptions scenario;
};

struct Failure {
  int exit_status;
  std::string message;
};

std::optional<plot::ImageFormat> format_of(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".svg") return plot::ImageFormat::svg;
  if (extension == ".png") return plot::ImageFormat::png;
  return std::nullopt;
}

std::optional<Failure> check_output(const OutputOptions& out) {
  if (!format_of(out.image)) {
    return Failure{kUsageError, "the output " + out.image + " must end in .svg or .png"};
  }
  // 4000 by 4000 is A4 at more than 300 dots an inch, in 64 MB of pixels.
  if (out.width < 400 || out.width > 4000 || out.height < 300 || out.height > 4000) {
    return Failure{kUsageError, "--width must lie between 400 and 4000 and --height between 300 and 4000"};
  }
  if (!out.data.empty() && std::filesystem::path(out.data) == std::filesystem::path(out.image)) {
    return Failure{kUsageError, "the data file and the figure must be different files"};
  }
  return std::nullopt;
}

bool read_number(std::string_view s, float& v) {
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
  return error == std::errc() && end == s.data() + s.size() && std::isfinite(v);
}

// A list such as "5,6,7" (CLI11 splits it at the commas).
std::optional<Failure> read_list(const std::vector<std::string>& texts, const char* option, const char* what,
                                 std::vector<float>& values) {
  values.clear();
  if (texts.empty() || (texts.size() == 1 && texts.front().empty())) {
    return Failure{kUsageError, std::string(option) + ": the list of " + what + " is empty"};
  }
  for (const std::string& text : texts) {
    float v = 0;
    if (!read_number(text, v)) {
      return Failure{kUsageError, std::string(option) + ": expected a finite number, found \"" + text + "\""};
    }
    values.push_back(v);
  }
  return std::nullopt;
}

// "FIRST:LAST" in km.
std::optional<Failure> parse_distances(const std::string& text, float& first, float& last) {
  const std::size_t colon = text.find(':');
  auto number = read_number;
  if (colon == std::string::npos || !number(std::string_view(text).substr(0, colon), first) ||
      !number(std::string_view(text).substr(colon + 1), last) || !(first > 0) || !(last > first)) {
    return Failure{kUsageError, "--rrup takes FIRST:LAST in km with 0 < FIRST < LAST, found \"" + text + "\""};
  }
  return std::nullopt;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<Failure> check_fixed(const Scenario& fixed) {
  Scenario probe = fixed;
  probe.Mw = 6;
  probe.Rrup = std::max(fixed.Ztor, 1.0f);
  probe.Rjb = rjb_for_vertical_rupture(probe.Rrup, fixed.Ztor);
  probe.T = 1;
  if (auto problem = check_scenario(probe)) {
    return Failure{kUsageError, "--" + lower(problem->input) + ": " + std::string(problem->rule)};
  }
  return std::nullopt;
}

Expected<plot::NamedTable, Failure> read_table(const std::string& path) {
  auto table = read_coefficient_file(path);
  if (!table) return unexpected(Failure{kDataFault, describe(table.error())});
  return plot::NamedTable{path, *table};
}

std::string part_name(const std::string& path) {
  std::filesystem::path p(path);
  return (p.parent_path() / ("." + p.filename().string() + "." + std::to_string(::getpid()) + ".part")).string();
}

// Both files under temporary names first; renamed into place only when
// both are complete, so that a failure leaves neither behind.
std::optional<Failure> write_outputs(const Figure& figure, const OutputOptions& out) {
  const std::string image_part = part_name(out.image);
  const std::string data_part = out.data.empty() ? std::string() : part_name(out.data);
  auto clean = [&] {
    std::error_code ignored;
    std::filesystem::remove(image_part, ignored);
    if (!data_part.empty()) std::filesystem::remove(data_part, ignored);
  };
  if (!data_part.empty()) {
    std::ofstream data(data_part, std::ios::binary | std::ios::trunc);
    data << plot::data_file_text(figure);
    data.close();
    if (!data) {
      clean();
      return Failure{kDataFault, "cannot write " + out.data};
    }
  }
  if (auto problem = plot::render(figure, image_part, *format_of(out.image), out.width, out.height)) {
    clean();
    return Failure{kDataFault, "cannot write " + out.image};
  }
  std::error_code error;
  std::filesystem::rename(image_part, out.image, error);
  if (error) {
    clean();
    return Failure{kDataFault, "cannot write " + out.image + ": " + error.message()};
  }
  if (!data_part.empty()) {
    std::filesystem::rename(data_part, out.data, error);
    if (error) {
      clean();
      std::filesystem::remove(out.image, error);
      return Failure{kDataFault, "cannot write " + out.data + ": " + error.message()};
    }
  }
  return std::nullopt;
}

using Builder = Expected<Figure, Failure> (*)(const SweepOptions&);

Expected<plot::SweepInputs, Failure> sweep_inputs(const SweepOptions& o) {
  plot::SweepInputs in;
  in.fixed = o.scenario.fixed;
  if (auto problem = read_list(o.magnitudes, "--mw", "magnitudes", in.magnitudes)) return unexpected(*problem);
  if (auto problem = read_list(o.periods, "--period", "periods", in.periods)) return unexpected(*problem);
  if (o.single && (in.magnitudes.size() != 1 || in.periods.size() != 1)) {
    return unexpected(Failure{kUsageError, "draws one magnitude and one period: give one --mw and one --period"});
  }
  in.points = o.points;
  if (auto problem = parse_distances(o.distances, in.Rrup_min, in.Rrup_max)) return unexpected(*problem);
  if (in.points < 2 || in.points > 100000) {
    return unexpected(Failure{kUsageError, "--points must lie between 2 and 100000"});
  }
  if (auto problem = check_fixed(in.fixed)) return unexpected(*problem);
  return in;
}

Expected<Figure, Failure> from(Expected<Figure, FigureError> figure) {
  if (!figure) return unexpected(Failure{figure.error().exit_status, figure.error().message});
  return std::move(*figure);
}

Expected<Figure, Failure> build_trellis(const SweepOptions& o) {
  auto in = sweep_inputs(o);
  if (!in) return unexpected(in.error());
  auto table = read_table(o.coefficients);
  if (!table) return unexpected(table.error());
  return from(plot::trellis_figure(*table, *in));
}

Expected<Figure, Failure> build_sigma(const SweepOptions& o) {
  auto in = sweep_inputs(o);
  if (!in) return unexpected(in.error());
  auto table = read_table(o.coefficients);
  if (!table) return unexpected(table.error());
  return from(plot::sigma_figure(*table, *in));
}

Expected<Figure, Failure> build_compare(const SweepOptions& o) {
  auto in = sweep_inputs(o);
  if (!in) return unexpected(in.error());
  std::vector<plot::NamedTable> tables;
  for (const std::string& path : o.files) {
    auto table = read_table(path);
    if (!table) return unexpected(table.error());
    tables.push_back(std::move(*table));
  }
  return from(plot::compare_figure(tables, *in));
}

Expected<Figure, Failure> build_spectrum(const SweepOptions& o) {
  plot::SpectrumInputs in;
  in.fixed = o.scenario.fixed;
  if (auto problem = read_list(o.magnitudes, "--mw", "magnitudes", in.magnitudes)) return unexpected(*problem);
  if (auto problem = read_list(o.Rrup, "--rrup", "distances", in.Rrup)) return unexpected(*problem);
  if (!o.Rjb.empty()) {
    if (auto problem = read_list(o.Rjb, "--rjb", "distances", in.Rjb)) return unexpected(*problem);
    if (in.Rjb.size() != in.Rrup.size()) {
      return unexpected(Failure{kUsageError, "--rjb: give one Rjb for each Rrup, or none"});
    }
  }
  if (auto problem = check_fixed(in.fixed)) return unexpected(*problem);
  for (std::size_t i = 0; i < in.Rrup.size(); ++i) {
    Scenario s = in.fixed;
    s.Mw = in.magnitudes.front();
    s.T = 1;
    s.Rrup = in.Rrup[i];
    s.Rjb = in.Rjb.empty() ? rjb_for_vertical_rupture(s.Rrup, s.Ztor) : (i < in.Rjb.size() ? in.Rjb[i] : 0.0f);
    if (auto problem = check_scenario(s)) {
      return unexpected(Failure{kUsageError, "--" + lower(problem->input) + ": " + std::string(problem->rule)});
    }
  }
  auto table = read_table(o.coefficients);
  if (!table) return unexpected(table.error());
  return from(plot::spectrum_figure(*table, in));
}

Expected<Figure, Failure> build_tables(const SweepOptions& o) {
  auto report = plot::read_report(o.report);
  if (!report) return unexpected(Failure{kDataFault, report.error()});
  return plot::report_figure(o.report, *report);
}

void add_output_options(CLI::App& sub, OutputOptions& out) {
  sub.add_option("-o,--output", out.image, "The figure: FILE.svg or FILE.png")->required();
  sub.add_option("--data", out.data, "Also write the numbers drawn, as CSV: panel,curve,x,y,y_low,y_high");
  sub.add_option("--width", out.width, "Width in pixels (points for SVG)")->capture_default_str();
  sub.add_option("--height", out.height, "Height in pixels (points for SVG)")->capture_default_str();
}

void add_fixed_options(CLI::App& sub, Scenario& fixed) {
  for (const ScenarioInput& input : kScenarioInputs) {
    if (!input.default_value) continue;
    sub.add_option("--" + std::string(input.column), fixed.*input.field, input_help(input))->capture_default_str();
  }
}

void add_coefficients_option(CLI::App& sub, SweepOptions& o) {
  sub.add_option("--coefs", o.coefficients, "The coefficient file")->capture_default_str();
}

void add_sweep_options(CLI::App& sub, SweepOptions& o) {
  if (!o.single) {
    sub.add_option("--mw", o.magnitudes, "Magnitudes, e.g. 5,6,7")->delimiter(',')->capture_default_str();
    sub.add_option("--period", o.periods, "Periods in s, e.g. 0.2,1 (0 PGA, -1 PGV)")
        ->delimiter(',')
        ->capture_default_str();
  } else {
    sub.add_option("--mw", o.magnitudes, "Magnitude")->delimiter(',')->capture_default_str();
    sub.add_option("--period", o.periods, "Period in s (0 PGA, -1 PGV)")->delimiter(',')->capture_default_str();
  }
  sub.add_option("--rrup", o.distances, "Distances FIRST:LAST in km, log-spaced")->capture_default_str();
  sub.add_option("--points", o.points, "Number of distances")->capture_default_str();
}

void on_run(CLI::App& sub, std::shared_ptr<SweepOptions> options, Builder build, CommandStatus& status) {
  const std::string command = "plot " + sub.get_name();
  sub.callback([options, build, &status, command] {
    auto fail = [&](const Failure& f) {
      report_error(command, f.message);
      status.exit_status = f.exit_status;
    };
    if (auto problem = check_output(options->output)) return fail(*problem);
    auto figure = build(*options);
    if (!figure) return fail(figure.error());
    if (auto problem = write_outputs(*figure, options->output)) return fail(*problem);
    status.exit_status = kSuccess;
  });
}

}  // namespace

void add_plot_command(CLI::App& app, CommandStatus& status) {
  CLI::App* plot = app.add_subcommand("plot", "Draw the model as an SVG or PNG figure");
  // A kind that is not one of ours lands here, so that the message can
  // name the kinds there are.
  auto unknown_kind = std::make_shared<std::string>();
  plot->add_option("kind", *unknown_kind, "trellis, spectrum, sigma, compare or tables");
  plot->callback([plot, unknown_kind, &status] {
    if (!plot->get_subcommands().empty()) return;
    report_error("plot", (unknown_kind->empty() ? std::string("which figure? ") : "unknown kind \"" + *unknown_kind + "\"; ") +
                             "the kinds are trellis, spectrum, sigma, compare and tables (vesk plot KIND --help)");
    status.exit_status = kUsageError;
  });
  plot->footer(wrapped("Kinds: trellis, spectrum, sigma, compare, tables. The extension of -o picks the format. " +
                       fixed_inputs_help()));

  {
    auto o = std::make_shared<SweepOptions>();
    o->magnitudes = {"5", "6", "7"};
    o->periods = grid_period_texts();
    CLI::App* sub = plot->add_subcommand(
        "trellis", "Median Y against Rrup: a panel per period, a curve per magnitude with its band Y exp(+-SigT), "
                   "the table program's distances marked");
    add_coefficients_option(*sub, *o);
    add_sweep_options(*sub, *o);
    add_fixed_options(*sub, o->scenario.fixed);
    add_output_options(*sub, o->output);
    sub->footer(wrapped(fixed_inputs_help()));
    on_run(*sub, o, build_trellis, status);
  }
  {
    auto o = std::make_shared<SweepOptions>();
    o->magnitudes = {"7"};
    o->Rrup = {"10"};
    CLI::App* sub = plot->add_subcommand(
        "spectrum", "Y against period for each magnitude and distance, with its band Y exp(+-SigT); PGA at the left");
    add_coefficients_option(*sub, *o);
    sub->add_option("--mw", o->magnitudes, "Magnitudes, e.g. 6,7")->delimiter(',')->capture_default_str();
    sub->add_option("--rrup", o->Rrup, "Rupture distances in km, e.g. 10,50")->delimiter(',')->capture_default_str();
    sub->add_option("--rjb", o->Rjb, "Joyner-Boore distances in km, one per Rrup (default: from Rrup)")
        ->delimiter(',');
    add_fixed_options(*sub, o->scenario.fixed);
    add_output_options(*sub, o->output);
    sub->footer(wrapped(fixed_inputs_help()));
    on_run(*sub, o, build_spectrum, status);
  }
  {
    auto o = std::make_shared<SweepOptions>();
    o->magnitudes = {"7"};
    o->periods = {"1"};
    o->single = true;
    CLI::App* sub = plot->add_subcommand("sigma", "Sigma, Tau, SigT and SigArb against Rrup for one magnitude and period");
    add_coefficients_option(*sub, *o);
    add_sweep_options(*sub, *o);
    add_fixed_options(*sub, o->scenario.fixed);
    add_output_options(*sub, o->output);
    sub->footer(wrapped(fixed_inputs_help()));
    on_run(*sub, o, build_sigma, status);
  }
  {
    auto o = std::make_shared<SweepOptions>();
    o->magnitudes = {"5", "6", "7"};
    o->periods = grid_period_texts();
    CLI::App* sub = plot->add_subcommand(
        "compare", "The trellis of each coefficient file in one figure, and under it ln Y - ln Y of the first file");
    sub->add_option("files", o->files, "Coefficient files, the first the reference")->required()->expected(2, 64);
    add_sweep_options(*sub, *o);
    add_fixed_options(*sub, o->scenario.fixed);
    add_output_options(*sub, o->output);
    sub->footer(wrapped(fixed_inputs_help()));
    on_run(*sub, o, build_compare, status);
  }
  {
    auto o = std::make_shared<SweepOptions>();
    CLI::App* sub = plot->add_subcommand("tables", "The tables of a report of the table program (VESK_TABLES.OUT)");
    sub->add_option("report", o->report, "The report file")->required();
    add_output_options(*sub, o->output);
    on_run(*sub, o, build_tables, status);
  }
  // Set last, so that the kinds, which take it from plot when added, do
  // not: an unknown option of a kind stays an error of its own.
  plot->allow_extras();
}

}  // namespace vesk::tool
