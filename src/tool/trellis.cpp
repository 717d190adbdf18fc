// vesk trellis: medians and standard deviations over log-spaced distances,
// for each magnitude and period.
#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/number_text.h"
#include "tool/output.h"
#include "tool/scenario_options.h"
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
  bool allow_extreme = false;
  bool allow_nonfinite = false;
};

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

  // Magnitude and period first, as the sweep runs.
  const std::string_view magnitude = scenario_input(&Scenario::Mw).column;
  std::vector<std::string> columns = {std::string(magnitude), std::string(scenario_input(&Scenario::T).column),
                                      "kind", "unit"};
  for (const std::string& name : scenario_columns(magnitude)) columns.push_back(name);
  columns.insert(columns.end(), kResultColumns.begin(), kResultColumns.end());
  TableWriter writer(options.common.output_format(), columns);
  std::string out;
  writer.begin(out);
  std::vector<Cell> cells;
  std::uint64_t outside = 0;
  std::string first_outside;
  for (float Mw : magnitudes) {
    for (float T : periods) {
      for (std::size_t i = 0; i < Rrup.size(); ++i) {
        Scenario s = base;
        s.Mw = Mw;
        s.T = T;
        s.Rrup = Rrup[i];
        s.Rjb = Rjb[i];
        if (std::optional<ScenarioProblem> problem = check_scenario(s)) {
          std::string hint;
          if (s.Rrup < s.Ztor) hint = " (Ztor " + real_text(s.Ztor) + "; --rrup " + real_text(s.Ztor) + ":" + real_text(last) + " starts there)";
          report_error(kCommand, "the scenario Mw " + real_text(Mw) + ", Rrup " + real_text(s.Rrup) + ", Rjb " +
                                     real_text(s.Rjb) + " is refused: " + std::string(problem->rule) + hint);
          return kDataFault;
        }
        if (std::optional<ExtremeValue> extreme = beyond_physical_limits(s); extreme && !options.allow_extreme) {
          report_error(kCommand, "the scenario Mw " + real_text(Mw) + ", Rrup " + real_text(s.Rrup) + " is refused: " +
                                     describe_extreme(*extreme, s));
          return kDataFault;
        }
        if (const ScenarioInput* input = outside_validity_range(s)) {
          if (outside++ == 0) first_outside = describe_outside(*input, s);
        }
        Expected<ModelResult, EvaluationError> r = evaluate(*table, s);
        if (!r) {
          report_error(kCommand, "period " + real_text(T) + ": " + std::string(r.error().message()));
          return kDataFault;
        }
        if (!options.allow_nonfinite) {
          if (auto problem = describe_not_finite(*r, *find_period_row(*table, T), T)) {
            report_error(kCommand, "the scenario Mw " + real_text(Mw) + ", Rrup " + real_text(s.Rrup) + ": " + *problem);
            return kDataFault;
          }
        }
        const RowKind kind = row_kind(T);
        cells.clear();
        cells.push_back(Cell::real(Mw));
        cells.push_back(Cell::real(T));
        cells.push_back(Cell::text(row_kind_name(kind)));
        cells.push_back(Cell::text(row_kind_unit(kind)));
        append_scenario_cells(cells, s, magnitude);
        append_result_cells(cells, *r);
        writer.row(out, cells);
      }
    }
  }
  writer.end(out);
  if (outside > 0) {
    report_warning(kCommand, first_outside + (outside > 1 ? " (" + std::to_string(outside) + " points in all)" : ""));
  }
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
      "Validity ranges (outside: a warning): " + validity_ranges_text() + ".\n"
      "Beyond any physical meaning (refused unless --allow-extreme): " + physical_limits_text() + ".");
  add_common_options(*command, options->common);
  command->add_option("--mw", options->Mw, "Moment magnitudes, e.g. 5,6,7")->required()->type_name("MW[,MW...]");
  command->add_option("--period", options->periods, "Periods in s (0 or PGA, -1 or PGV), e.g. 0.2,1.0")
      ->required()
      ->type_name("T[,T...]");
  command->add_option("--rrup", options->Rrup, "Rupture distances, km, first and last")
      ->type_name("FIRST:LAST")
      ->capture_default_str();
  command->add_option("--points", options->points, "Distances from first to last, evenly spaced in log")
      ->check(CLI::Range(std::size_t{1}, std::size_t{100000}))
      ->capture_default_str();
  command->add_option("--rjb", options->Rjb, "Joyner-Boore distances, km (default: the vertical-rupture rule)")
      ->type_name("FIRST:LAST");
  add_secondary_options(*command, options->secondary);
  add_allow_extreme_option(*command, options->allow_extreme);
  add_allow_nonfinite_option(*command, options->allow_nonfinite);
}

}  // namespace vesk::tool
