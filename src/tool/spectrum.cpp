// vesk spectrum: every row of the coefficient table for one scenario, or
// the scenario at the periods of --periods (a smooth spectrum between the
// table's periods).
#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/interpolated_periods.h"
#include "tool/number_text.h"
#include "tool/output.h"
#include "tool/scenario_options.h"
#include "tool/scenario_screen.h"
#include "tool/validity_ranges.h"
#include "vesk/intensity_measure.h"
#include "vesk/model.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kCommand = "spectrum";

// The numbers stay text until run parses them, so that parsing can name the option at fault. An
// empty optional means the option was not given, which selects the derived Rjb or the table's own
// rows.
struct Options {
  CommonOptions common;
  std::string Mw, Rrup;
  std::optional<std::string> Rjb;
  std::optional<std::string> periods;
  bool exact_periods = false;
  SecondaryOptions secondary;
  bool allow_extreme = false;
  bool allow_nonfinite = false;
};

// The columns of a spectrum's rows: the scenario, then `leading` (row and
// period, or period), the period's name, kind and unit, the results and
// whether they are interpolated.
std::vector<std::string> spectrum_columns(std::initializer_list<std::string_view> leading) {
  // The header and the cells are built apart and matched by position. A column added here needs a
  // cell at the same place in both every_row and at_periods, or in append_period_cells, which they
  // share.
  std::vector<std::string> columns = scenario_columns();
  for (std::string_view name : leading) columns.emplace_back(name);
  for (std::string_view name : {kIntensityMeasureColumn, std::string_view("kind"), std::string_view("unit")}) {
    columns.emplace_back(name);
  }
  columns.insert(columns.end(), kResultColumns.begin(), kResultColumns.end());
  columns.emplace_back(kInterpolatedColumn);
  return columns;
}

// Appends the cells that follow the leading ones, in the order of spectrum_columns. The name is
// passed in because a string made here would be gone before the caller writes the row.
void append_period_cells(std::vector<Cell>& cells, float T, const std::string& name, const ModelResult& r,
                         bool interpolated) {
  const RowKind kind = row_kind(T);
  cells.push_back(Cell::text(name));
  cells.push_back(Cell::text(row_kind_name(kind)));
  cells.push_back(Cell::text(row_kind_unit(kind)));
  append_result_cells(cells, r);
  cells.push_back(Cell::flag(interpolated));
}

// Every row of the table, in file order.
std::optional<std::string> every_row(const CoefficientTable& table, const Scenario& s, OutputFormat format,
                                     bool allow_nonfinite) {
  // An error here is for the spectrum as a whole; a single point can also carry its own, which the
  // loop below looks at.
  Expected<std::array<SpectrumPoint, kRowCount>, EvaluationError> spectrum = evaluate_spectrum(table, s);
  if (!spectrum) {
    report_error(kCommand, std::string(spectrum.error().message()));
    return std::nullopt;
  }
  // The points are checked in a pass of their own before any output is built, so one bad row means
  // an error and no table, not a table cut short.
  for (const SpectrumPoint& point : *spectrum) {
    if (point.error) {
      report_error(kCommand, "row " + std::to_string(point.row) + " (period " + real_text(point.T) +
                                 "): " + std::string(point.error->message()));
      return std::nullopt;
    }
    // Allowing results that are not finite lifts this check alone; a point's error above still
    // ends the command.
    if (allow_nonfinite) continue;
    if (std::optional<std::string> problem = describe_not_finite(point.result, point.row, point.T)) {
      report_error(kCommand, *problem);
      return std::nullopt;
    }
  }
  TableWriter writer(format, spectrum_columns({"row", "period"}));
  std::string out;
  writer.begin(out);
  std::vector<Cell> cells;
  for (const SpectrumPoint& point : *spectrum) {
    cells.clear();
    append_scenario_cells(cells, s);
    cells.push_back(Cell::integer(static_cast<std::int64_t>(point.row)));
    cells.push_back(Cell::real(point.T));
    // The cells hold a view of the name: it lives until the row is written.
    const std::string name = intensity_measure_name(point.T);
    // The flag is false because each point is a row of the table itself.
    append_period_cells(cells, point.T, name, point.result, false);
    writer.row(out, cells);
  }
  writer.end(out);
  return out;
}

// The scenario at the periods given, in their order.
std::optional<std::string> at_periods(const CoefficientTable& table, const Scenario& s,
                                      const std::vector<float>& periods, PeriodRule rule, OutputFormat format,
                                      bool allow_nonfinite) {
  // results[i] belongs to periods[i], so the two must keep the same length and order.
  std::vector<ModelResult> results(periods.size());
  if (std::optional<BatchError> failed =
          evaluate_periods(table, s, periods, results, BatchOptions{Kernel::automatic, rule})) {
    const float T = periods[failed->index];
    std::string message = evaluation_error_message(table, T, failed->error);
    // An error with a nonzero number is given its period and row in front; for the others the
    // message stands alone.
    if (failed->error.error_number() != 0)
      message = "period " + real_text(T) + " (row " + std::to_string(failed->error.row) + "): " + message;
    report_error(kCommand, message);
    return std::nullopt;
  }
  for (std::size_t i = 0; i < periods.size() && !allow_nonfinite; ++i) {
    if (std::optional<std::string> problem =
            describe_not_finite(results[i], find_period_row(table, periods[i]), periods[i])) {
      report_error(kCommand, *problem);
      return std::nullopt;
    }
  }
  TableWriter writer(format, spectrum_columns({"period"}));
  std::string out;
  writer.begin(out);
  std::vector<Cell> cells;
  InterpolatedPeriods interpolated;
  for (std::size_t i = 0; i < periods.size(); ++i) {
    // A period without a row of its own counts as interpolated: with rows at 0.3 and 0.4 but none
    // at 0.33, a request for 0.33 is flagged. Periods that cannot be evaluated have already ended
    // the function above.
    const bool between = !find_period_row(table, periods[i]);
    if (between) interpolated.add(periods[i]);
    cells.clear();
    append_scenario_cells(cells, s);
    cells.push_back(Cell::real(periods[i]));
    const std::string name = intensity_measure_name(periods[i]);
    append_period_cells(cells, periods[i], name, results[i], between);
    writer.row(out, cells);
  }
  writer.end(out);
  // The note waits until the loop is done because it speaks for the interpolated periods together.
  // It is reported apart from the rows and does not enter `out`.
  if (std::optional<std::string> note = interpolated.note("period")) report_note(kCommand, *note);
  return out;
}

// Parses the options, screens the scenario, loads the table, evaluates, and then writes the output
// as one string. A refusal, a failed load or a failed evaluation returns kDataFault before
// anything is written.
int run(const Options& options) {
  Scenario s = options.secondary.scenario();
  s.Mw = option_real("--mw", options.Mw);
  s.Rrup = option_real("--rrup", options.Rrup);
  // Needs Rrup and Ztor, so it comes after both are set. By the vertical rule Rrup 10 and Ztor 6
  // give sqrt(100 - 36) = 8, while Rrup 5 and Ztor 6 give 0, since the difference is held at zero.
  s.Rjb = options.Rjb ? option_real("--rjb", *options.Rjb) : rjb_for_vertical_rupture(s.Rrup, s.Ztor);
  // Parsed ahead of the screening and the table, so a malformed list is found first. The vector is
  // empty without --periods, but the choice between the two outputs below goes by the option, not
  // by the vector.
  const std::vector<float> periods =
      options.periods ? option_period_sweep("--periods", *options.periods) : std::vector<float>{};
  ScenarioScreen screen(options.allow_extreme);
  if (std::optional<std::string> refused = screen.refused(s)) {
    report_error(kCommand, *refused);
    return kDataFault;
  }
  std::optional<CoefficientTable> table = load_coefficients(kCommand, options.common.coefficient_file);
  if (!table) return kDataFault;
  const OutputFormat format = options.common.output_format();
  std::optional<std::string> out = options.periods ? at_periods(*table, s, periods, period_rule(options.exact_periods),
                                                                format, options.allow_nonfinite)
                                                   : every_row(*table, s, format, options.allow_nonfinite);
  // The function that returned nothing has already reported why.
  if (!out) return kDataFault;
  // Warnings gathered by the screen come out just when there is a spectrum to go with them, and
  // before it is written.
  screen.warn(kCommand);
  return write_or_report(kCommand, *out);
}

}  // namespace

void add_spectrum_command(CLI::App& app, CommandStatus& status) {
  auto [command, options] = add_command<Options>(
      app, status, "spectrum", "The spectrum of one scenario: every row of the table, or any periods", run);
  // This text states rules that the code above carries out, such as the columns, interpolation and
  // the default Rjb, so a change to one needs a change to the other.
  command->footer(
      "Every row of the coefficient table, in file order, for one scenario: the period, its\n"
      "name (imt: SA(0.2), PGA), kind (spectral, PGA, PGV, PGD) and unit (g; PGV cm/s, PGD cm),\n"
      "the median y, the standard deviations of ln y and interpolated (0). Every row echoes\n"
      "the scenario, defaults included.\n"
      "With --periods, the scenario at those periods instead, in their order: a list\n"
      "(0.33,SA(0.6),PGA) or FIRST:LAST:COUNT, log-spaced (0.01:10:100 for a smooth spectrum).\n"
      "A period between two of the table's is interpolated (interpolated 1, and a note)\n"
      "unless --exact-periods; one beyond them is refused.\n"
      "Rjb, when not given, is that of a vertical rupture: sqrt(max(0, Rrup^2 - Ztor^2)).\n"
      "Defaults: " +
      secondary_defaults_text() + ".\n" + wrapped(ranges_footer_text()));
  // CLI11 keeps references to the fields bound from here on and fills them when the command line
  // is parsed, so the options object must live until then. Mw and Rrup are required, which is why
  // run reads them without asking whether they were given.
  add_common_options(*command, options->common);
  command->add_option("--mw", options->Mw, input_help(scenario_input(&Scenario::Mw)))->required()->type_name("NUMBER");
  command->add_option("--rrup", options->Rrup, input_help(scenario_input(&Scenario::Rrup)))
      ->required()
      ->type_name("NUMBER");
  command
      ->add_option("--rjb", options->Rjb,
                   input_help(scenario_input(&Scenario::Rjb)) + " (default: the vertical-rupture rule)")
      ->type_name("NUMBER");
  command->add_option("--periods", options->periods, "Periods in place of the table's rows: a list, or log-spaced")
      ->type_name("T[,T...]|FIRST:LAST:COUNT");
  add_exact_periods_option(*command, options->exact_periods);
  add_secondary_options(*command, options->secondary);
  add_allow_extreme_option(*command, options->allow_extreme);
  add_allow_nonfinite_option(*command, options->allow_nonfinite);
}

}  // namespace vesk::tool
