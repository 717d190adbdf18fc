// vesk trellis: medians and standard deviations over log-spaced distances,
// for each magnitude and period, streamed: memory does not grow with the
// number of rows.
#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/interpolated_periods.h"
#include "tool/number_text.h"
#include "tool/output.h"
#include "tool/scenario_options.h"
#include "tool/scenario_screen.h"
#include "tool/stop_signals.h"
#include "tool/sweep_options.h"
#include "tool/validity_ranges.h"
#include "vesk/intensity_measure.h"
#include "vesk/model.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kCommand = "trellis";

struct Options {
  CommonOptions common;
  DistanceSweepOptions sweep;
  SecondaryOptions secondary;
  bool allow_extreme = false;
  bool allow_nonfinite = false;
  bool exact_periods = false;
};

int run(const Options& options) {
  const Scenario base = options.secondary.scenario();
  const std::vector<float> magnitudes = option_reals("--mw", options.sweep.magnitudes);
  const std::vector<float> periods = option_periods("--period", options.sweep.periods);
  const SweepDistances distances = sweep_distances(options.sweep, base.Ztor);

  std::optional<CoefficientTable> table = load_coefficients(kCommand, options.common.coefficient_file);
  if (!table) return kDataFault;
  const PeriodRule rule = period_rule(options.exact_periods);
  for (float T : periods) {
    if (Expected<PeriodRows, EvaluationError> rows = find_period_rows(*table, T, rule); !rows) {
      report_error(kCommand, evaluation_error_message(*table, T, rows.error()));
      return kDataFault;
    }
  }

  // Magnitude and period first, as the sweep runs.
  const std::string_view magnitude = scenario_input(&Scenario::Mw).column;
  std::vector<std::string> columns = {std::string(magnitude), std::string(scenario_input(&Scenario::T).column),
                                      std::string(kIntensityMeasureColumn), "kind", "unit"};
  for (const std::string& name : scenario_columns(magnitude)) columns.push_back(name);
  columns.insert(columns.end(), kResultColumns.begin(), kResultColumns.end());
  columns.emplace_back(kInterpolatedColumn);
  TableWriter writer(options.common.output_format(), columns);
  // Every scenario is screened before the first row is written: a refused
  // one writes nothing.
  // At a period no row carries, a point is interpolated.
  ScenarioScreen screen(options.allow_extreme);
  InterpolatedPeriods interpolated;
  const bool accepted = visit_sweep(base, magnitudes, periods, distances.Rrup, distances.Rjb, [&](const Scenario& s) {
    if (std::optional<std::string> refused = screen.refused(s)) {
      report_error(kCommand, *refused);
      return false;
    }
    if (!find_period_row(*table, s.T)) interpolated.add(s.T);
    return true;
  });
  if (!accepted) return kDataFault;
  screen.warn(kCommand);
  if (std::optional<std::string> note = interpolated.note("point")) report_note(kCommand, *note);

  // The rows go out as they are made, a buffer at a time.
  constexpr std::size_t kFlushBytes = 64 * 1024;
  std::string out;
  out.reserve(kFlushBytes + 1024);
  writer.begin(out);
  std::vector<Cell> cells;
  bool written = true;
  const bool evaluated = visit_sweep(base, magnitudes, periods, distances.Rrup, distances.Rjb, [&](const Scenario& s) {
    Expected<ModelResult, EvaluationError> r = evaluate(*table, s, rule);
    if (!r) {
      // The rows before it are written whole, as `vesk scenarios` does.
      written = write_or_report(kCommand, out) == kSuccess;
      if (written) {
        report_error(kCommand, "period " + real_text(s.T) + ": " + evaluation_error_message(*table, s.T, r.error()));
      }
      return false;
    }
    if (!options.allow_nonfinite) {
      if (std::optional<std::string> problem = describe_not_finite(*r, find_period_row(*table, s.T), s.T)) {
        written = write_or_report(kCommand, out) == kSuccess;
        if (written) report_error(kCommand, "the scenario Mw " + real_text(s.Mw) + ", Rrup " + real_text(s.Rrup) + ": " + *problem);
        return false;
      }
    }
    const RowKind kind = row_kind(s.T);
    const std::string name = intensity_measure_name(s.T);
    cells.clear();
    cells.push_back(Cell::real(s.Mw));
    cells.push_back(Cell::real(s.T));
    cells.push_back(Cell::text(name));
    cells.push_back(Cell::text(row_kind_name(kind)));
    cells.push_back(Cell::text(row_kind_unit(kind)));
    append_scenario_cells(cells, s, magnitude);
    append_result_cells(cells, *r);
    cells.push_back(Cell::flag(!find_period_row(*table, s.T)));
    writer.row(out, cells);
    if (out.size() >= kFlushBytes) {
      written = write_or_report(kCommand, out) == kSuccess;
      out.clear();
      throw_if_stopped();
    }
    return written;
  });
  if (!evaluated) return kDataFault;
  writer.end(out);
  return write_or_report(kCommand, out);
}

}  // namespace

void add_trellis_command(CLI::App& app, CommandStatus& status) {
  auto [command, options] =
      add_command<Options>(app, status, "trellis", "Medians and sigmas over distance for magnitudes and periods", run);
  command->footer(
      "Medians and standard deviations over log-spaced rupture distances, for each magnitude\n"
      "and period (magnitude first, then period, then distance). A period between two of the\n"
      "table's is interpolated (column interpolated 1, and a note) unless --exact-periods.\n"
      "Rjb follows Rrup as for a vertical rupture, Rjb = sqrt(max(0, Rrup^2 - Ztor^2)),\n"
      "unless --rjb FIRST:LAST gives its own log-spaced distances (as many as Rrup's).\n"
      "Defaults: " + secondary_defaults_text() + ".\n" +
      wrapped("Validity ranges (outside: a warning): " + validity_ranges_text() + ".\n" +
              "Beyond any physical meaning (refused unless --allow-extreme): " + physical_limits_text() + "."));
  add_common_options(*command, options->common);
  add_distance_sweep_options(*command, options->sweep);
  add_secondary_options(*command, options->secondary);
  add_allow_extreme_option(*command, options->allow_extreme);
  add_allow_nonfinite_option(*command, options->allow_nonfinite);
  add_exact_periods_option(*command, options->exact_periods);
}

}  // namespace vesk::tool
