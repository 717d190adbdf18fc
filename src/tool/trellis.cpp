// vesk trellis: medians and standard deviations over log-spaced distances,
// for each magnitude and period, streamed: memory does not grow with the
// number of rows.
#include <span>

#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/number_text.h"
#include "tool/output.h"
#include "tool/scenario_options.h"
#include "tool/stop_signals.h"
#include "tool/validity_ranges.h"
#include "vesk/model.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kCommand = "trellis";

struct Options {
  CommonOptions common;
  std::string Mw, periods;
  std::string Rrup = "1:300";
  std::optional<std::string> Rjb;
  std::size_t points = 50;
  SecondaryOptions secondary;
};

Scenario sweep_point(const Scenario& base, float Mw, float T, float Rrup, float Rjb) {
  Scenario s = base;
  s.Mw = Mw;
  s.T = T;
  s.Rrup = Rrup;
  s.Rjb = Rjb;
  return s;
}

int run(const Options& options) {
  const Scenario base = options.secondary.scenario();
  const std::vector<float> magnitudes = option_reals("--mw", options.Mw);
  const std::vector<float> periods = option_periods("--period", options.periods);
  const auto [first, last] = option_range("--rrup", options.Rrup);
  const std::vector<float> Rrup = log_spaced(first, last, options.points);
  std::vector<float> Rjb;
  if (options.Rjb) {
    const auto [rjb_first, rjb_last] = option_range("--rjb", *options.Rjb);
    Rjb = log_spaced(rjb_first, rjb_last, options.points);
  } else {
    for (float distance : Rrup) Rjb.push_back(rjb_for_vertical_rupture(distance, base.Ztor));
  }

  std::optional<CoefficientTable> table = load_coefficients(kCommand, options.common.coefficient_file);
  if (!table) return kDataFault;
  for (float T : periods) {
    if (!find_period_row(*table, T)) {
      report_error(kCommand, missing_period_message(*table, T));
      return kDataFault;
    }
  }

  // Every scenario is checked before the first row is written: a refused
  // one writes nothing.
  std::uint64_t outside = 0;
  std::string first_outside;
  for (float Mw : magnitudes) {
    for (float T : periods) {
      for (std::size_t i = 0; i < Rrup.size(); ++i) {
        const Scenario s = sweep_point(base, Mw, T, Rrup[i], Rjb[i]);
        if (std::optional<ScenarioProblem> problem = check_scenario(s)) {
          report_error(kCommand, "the scenario Mw " + real_text(Mw) + ", Rrup " + real_text(s.Rrup) + ", Rjb " +
                                     real_text(s.Rjb) + " is refused: " + std::string(problem->rule));
          return kDataFault;
        }
        if (const ScenarioInput* input = outside_validity_range(s)) {
          if (outside++ == 0) first_outside = describe_outside(*input, s);
        }
      }
    }
  }
  if (outside > 0) {
    report_warning(kCommand, first_outside + (outside > 1 ? " (" + std::to_string(outside) + " points in all)" : ""));
  }

  // Magnitude and period first, as the sweep runs.
  const std::string_view magnitude = scenario_input(&Scenario::Mw).column;
  std::vector<std::string> columns = {std::string(magnitude), std::string(scenario_input(&Scenario::T).column),
                                      "kind", "unit"};
  for (const std::string& name : scenario_columns(magnitude)) columns.push_back(name);
  columns.insert(columns.end(), kResultColumns.begin(), kResultColumns.end());
  TableWriter writer(options.common.output_format(), columns);
  // The rows go out as they are made, a buffer at a time, so that memory
  // does not grow with the number of points.
  constexpr std::size_t kFlushBytes = 64 * 1024;
  constexpr std::size_t kBatch = 1024;
  std::string out;
  out.reserve(kFlushBytes + 1024);
  writer.begin(out);
  std::vector<Cell> cells;
  std::vector<Scenario> batch;
  std::vector<ModelResult> results(kBatch);
  for (float Mw : magnitudes) {
    for (float T : periods) {
      const RowKind kind = row_kind(T);
      for (std::size_t first_point = 0; first_point < Rrup.size(); first_point += kBatch) {
        batch.clear();
        for (std::size_t i = first_point; i < Rrup.size() && batch.size() < kBatch; ++i) {
          batch.push_back(sweep_point(base, Mw, T, Rrup[i], Rjb[i]));
        }
        const std::optional<BatchError> failed =
            evaluate(*table, std::span<const Scenario>(batch), std::span<ModelResult>(results.data(), batch.size()));
        const std::size_t good = failed ? failed->index : batch.size();
        for (std::size_t j = 0; j < good; ++j) {
          cells.clear();
          cells.push_back(Cell::real(Mw));
          cells.push_back(Cell::real(T));
          cells.push_back(Cell::text(row_kind_name(kind)));
          cells.push_back(Cell::text(row_kind_unit(kind)));
          append_scenario_cells(cells, batch[j], magnitude);
          append_result_cells(cells, results[j]);
          writer.row(out, cells);
        }
        if (failed) {
          // The rows before it are written whole, as `vesk scenarios` does.
          if (write_or_report(kCommand, out) != kSuccess) return kDataFault;
          report_error(kCommand, "period " + real_text(T) + ": " + std::string(failed->error.message()));
          return kDataFault;
        }
        if (out.size() >= kFlushBytes) {
          if (write_or_report(kCommand, out) != kSuccess) return kDataFault;
          out.clear();
          throw_if_stopped();
        }
      }
    }
  }
  writer.end(out);
  return write_or_report(kCommand, out);
}

}  // namespace

void add_trellis_command(CLI::App& app, CommandStatus& status) {
  auto [command, options] =
      add_command<Options>(app, status, "trellis", "Medians and sigmas over distance for magnitudes and periods", run);
  command->footer(
      "Medians and standard deviations over log-spaced rupture distances, for each magnitude\n"
      "and period (magnitude first, then period, then distance).\n"
      "Rjb follows Rrup as for a vertical rupture, Rjb = sqrt(max(0, Rrup^2 - Ztor^2)),\n"
      "unless --rjb FIRST:LAST gives its own log-spaced distances (as many as Rrup's).\n"
      "Defaults: " + secondary_defaults_text() + ".\n"
      "Validity ranges (outside: a warning): " + validity_ranges_text() + ".");
  add_common_options(*command, options->common);
  command->add_option("--mw", options->Mw, "Moment magnitudes, e.g. 5,6,7")->required()->type_name("MW[,MW...]");
  command->add_option("--period", options->periods, "Periods in s (0 or PGA, -1 or PGV), e.g. 0.2,1.0")
      ->required()
      ->type_name("T[,T...]");
  command->add_option("--rrup", options->Rrup, "Rupture distances, km, first and last")
      ->type_name("FIRST:LAST")
      ->capture_default_str();
  command->add_option("--points", options->points, "Distances from first to last, evenly spaced in log, 1 to 100000")
      ->type_name("N")
      ->check(whole_number_from(1, 100000))
      ->capture_default_str();
  command->add_option("--rjb", options->Rjb, "Joyner-Boore distances, km (default: the vertical-rupture rule)")
      ->type_name("FIRST:LAST");
  add_secondary_options(*command, options->secondary);
}

}  // namespace vesk::tool
