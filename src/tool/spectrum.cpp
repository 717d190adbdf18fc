// vesk spectrum: every row of the coefficient table for one scenario.
#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/number_text.h"
#include "tool/output.h"
#include "tool/scenario_options.h"
#include "tool/scenario_screen.h"
#include "tool/validity_ranges.h"
#include "vesk/model.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kCommand = "spectrum";

struct Options {
  CommonOptions common;
  std::string Mw, Rrup;
  std::optional<std::string> Rjb;
  SecondaryOptions secondary;
  bool allow_extreme = false;
  bool allow_nonfinite = false;
};

int run(const Options& options) {
  Scenario s = options.secondary.scenario();
  s.Mw = option_real("--mw", options.Mw);
  s.Rrup = option_real("--rrup", options.Rrup);
  s.Rjb = options.Rjb ? option_real("--rjb", *options.Rjb) : rjb_for_vertical_rupture(s.Rrup, s.Ztor);
  ScenarioScreen screen(options.allow_extreme);
  if (std::optional<std::string> refused = screen.refused(s)) {
    report_error(kCommand, *refused);
    return kDataFault;
  }
  std::optional<CoefficientTable> table = load_coefficients(kCommand, options.common.coefficient_file);
  if (!table) return kDataFault;
  Expected<std::array<SpectrumPoint, kRowCount>, EvaluationError> spectrum = evaluate_spectrum(*table, s);
  if (!spectrum) {
    report_error(kCommand, std::string(spectrum.error().message()));
    return kDataFault;
  }
  for (const SpectrumPoint& point : *spectrum) {
    if (point.error) {
      report_error(kCommand, "row " + std::to_string(point.row) + " (period " + real_text(point.T) +
                                 "): " + std::string(point.error->message()));
      return kDataFault;
    }
    if (options.allow_nonfinite) continue;
    if (std::optional<std::string> problem = describe_not_finite(point.result, point.row, point.T)) {
      report_error(kCommand, *problem);
      return kDataFault;
    }
  }
  screen.warn(kCommand);

  std::vector<std::string> columns = scenario_columns();
  for (const char* name : {"row", "period", "kind", "unit"}) columns.emplace_back(name);
  columns.insert(columns.end(), kResultColumns.begin(), kResultColumns.end());
  TableWriter writer(options.common.output_format(), columns);
  std::string out;
  writer.begin(out);
  std::vector<Cell> cells;
  for (const SpectrumPoint& point : *spectrum) {
    cells.clear();
    append_scenario_cells(cells, s);
    const RowKind kind = row_kind(point.T);
    const ModelResult& r = point.result;
    cells.push_back(Cell::integer(static_cast<std::int64_t>(point.row)));
    cells.push_back(Cell::real(point.T));
    cells.push_back(Cell::text(row_kind_name(kind)));
    cells.push_back(Cell::text(row_kind_unit(kind)));
    append_result_cells(cells, r);
    writer.row(out, cells);
  }
  writer.end(out);
  return write_or_report(kCommand, out);
}

}  // namespace

void add_spectrum_command(CLI::App& app, CommandStatus& status) {
  auto [command, options] = add_command<Options>(app, status, "spectrum", "Every period of the table for one scenario", run);
  command->footer(
      "Every row of the coefficient table, in file order, for one scenario: the period, its\n"
      "kind (spectral, PGA, PGV, PGD) and unit (g; PGV cm/s, PGD cm), the median y and the\n"
      "standard deviations of ln y. Every row echoes the scenario, defaults included.\n"
      "Rjb, when not given, is that of a vertical rupture: sqrt(max(0, Rrup^2 - Ztor^2)).\n"
      "Defaults: " + secondary_defaults_text() + ".\n" +
      wrapped("Validity ranges (outside: a warning): " + validity_ranges_text() + ".\n" +
              "Beyond any physical meaning (refused unless --allow-extreme): " + physical_limits_text() + "."));
  add_common_options(*command, options->common);
  command->add_option("--mw", options->Mw, input_help(scenario_input(&Scenario::Mw)))->required()->type_name("NUMBER");
  command->add_option("--rrup", options->Rrup, input_help(scenario_input(&Scenario::Rrup)))->required()->type_name("NUMBER");
  command->add_option("--rjb", options->Rjb, input_help(scenario_input(&Scenario::Rjb)) + " (default: the vertical-rupture rule)")
      ->type_name("NUMBER");
  add_secondary_options(*command, options->secondary);
  add_allow_extreme_option(*command, options->allow_extreme);
  add_allow_nonfinite_option(*command, options->allow_nonfinite);
}

}  // namespace vesk::tool
