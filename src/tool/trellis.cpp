// vesk trellis: medians and standard deviations over log-spaced distances,
// for each magnitude and period, or along a profile across a rupture's
// strike, streamed: memory does not grow with the number of rows.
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
  std::optional<std::string> rupture_file, profile;
  SecondaryOptions secondary;
  const CLI::Option* magnitudes_option = nullptr;  // --mw, needed unless a profile
  bool allow_extreme = false;
  bool allow_nonfinite = false;
  bool exact_periods = false;
};

// The points of a sweep: its scenario but for Mw, T, Rrup and Rjb, its
// magnitudes and distances, and for a profile each point's Rx.
struct Sweep {
  Scenario base;
  std::vector<float> magnitudes;
  SweepDistances distances;
  std::vector<float> Rx;  // empty but for a profile
};

// Works in stages: options, rupture file, coefficient table, periods, a screening pass over the
// whole sweep, then a second identical pass that writes rows. A fault in any stage before the
// second pass leaves the output empty; a fault during it leaves the whole rows written so far.
int run(const Options& options) {
  // The options' usage errors before the rupture file's faults.
  Sweep sweep;
  if (!options.rupture_file) {
    // add_profile_options has lifted the parser's own requirement of --mw, so its absence is
    // caught here, by the count of times it was given.
    if (options.magnitudes_option->count() == 0) throw CLI::RequiredError("--mw (or --rupture with --profile)");
    sweep.base = options.secondary.scenario();
    sweep.magnitudes = option_reals("--mw", options.sweep.magnitudes);
  }
  const std::vector<float> periods = option_periods("--period", options.sweep.periods);
  if (options.rupture_file) {
    // The parser lets --rupture through only together with --profile, so the profile text has a
    // value on this branch.
    Expected<RuptureProfile, std::string> profile =
        rupture_profile(*options.rupture_file, *options.profile, options.sweep.points, options.secondary.scenario());
    if (!profile) {
      report_error(kCommand, profile.error());
      return kDataFault;
    }
    sweep.base = profile->base;
    // The rupture's Mw is the only magnitude, so 2 periods and 50 points make 100 rows.
    sweep.magnitudes = {profile->base.Mw};
    sweep.distances = std::move(profile->distances);
    sweep.Rx = std::move(profile->Rx);
  } else {
    // Needs the base scenario set above: without --rjb, Rjb is derived from its Ztor.
    sweep.distances = sweep_distances(options.sweep, sweep.base.Ztor);
  }

  std::optional<CoefficientTable> table = load_coefficients(kCommand, options.common.coefficient_file);
  if (!table) return kDataFault;
  const PeriodRule rule = period_rule(options.exact_periods);
  // Each period is tried against the table under the chosen rule before any output, so one that
  // cannot be served ends the run with no rows written.
  for (float T : periods) {
    if (Expected<PeriodRows, EvaluationError> rows = find_period_rows(*table, T, rule); !rows) {
      report_error(kCommand, evaluation_error_message(*table, T, rows.error()));
      return kDataFault;
    }
  }

  // Magnitude and period first, as the sweep runs.
  const std::string_view magnitude = scenario_input(&Scenario::Mw).column;
  // The order of names here must be the order in which the row visitor below pushes its cells; a
  // column added in one place has to be added in the other.
  std::vector<std::string> columns = {std::string(magnitude), std::string(scenario_input(&Scenario::T).column),
                                      std::string(kIntensityMeasureColumn), "kind", "unit"};
  // The same condition guards the rx cell of each row.
  if (!sweep.Rx.empty()) columns.emplace_back("rx");
  // append_scenario_cells is given the same magnitude column, so that names and cells are chosen
  // alike.
  for (const std::string& name : scenario_columns(magnitude)) columns.push_back(name);
  columns.insert(columns.end(), kResultColumns.begin(), kResultColumns.end());
  columns.emplace_back(kInterpolatedColumn);
  TableWriter writer(options.common.output_format(), columns);
  // Every scenario is screened before the first row is written: a refused
  // one writes nothing.
  // At a period no row carries, a point is interpolated.
  ScenarioScreen screen(options.allow_extreme);
  InterpolatedPeriods interpolated;
  const SweepDistances& distances = sweep.distances;
  // The first pass only looks. Returning false from the visitor ends visit_sweep, which then
  // returns false as well.
  const bool accepted =
      visit_sweep(sweep.base, sweep.magnitudes, periods, distances.Rrup, distances.Rjb, [&](const Scenario& s) {
        if (std::optional<std::string> refused = screen.refused(s)) {
          report_error(kCommand, *refused);
          return false;
        }
        // Runs once per scenario, not once per period: a period between two rows swept over 50
        // distances is added 50 times.
        if (!find_period_row(*table, s.T)) interpolated.add(s.T);
        return true;
      });
  if (!accepted) return kDataFault;
  // Warnings and the note come out only once the whole sweep is accepted, so a refused run reports
  // the refusal alone.
  screen.warn(kCommand);
  if (std::optional<std::string> note = interpolated.note("point")) report_note(kCommand, *note);

  // The rows go out as they are made, a buffer at a time.
  constexpr std::size_t kFlushBytes = 64 * 1024;
  std::string out;
  // The buffer is tested after a row is appended, so it can pass the flush size by up to one row;
  // the extra 1024 bytes spare a reallocation for that.
  out.reserve(kFlushBytes + 1024);
  writer.begin(out);
  std::vector<Cell> cells;
  // False once a write has failed. It stops the sweep, and it keeps the messages about a scenario
  // from following a failed write.
  bool written = true;
  std::size_t point = 0;  // the distance's place in the sweep
  const bool evaluated =
      visit_sweep(sweep.base, sweep.magnitudes, periods, distances.Rrup, distances.Rjb, [&](const Scenario& s) {
        Expected<ModelResult, EvaluationError> r = evaluate(*table, s, rule);
        if (!r) {
          // The rows before it are written whole, as `vesk scenarios` does.
          written = write_or_report(kCommand, out) == kSuccess;
          if (written) {
            report_error(kCommand,
                         "period " + real_text(s.T) + ": " + evaluation_error_message(*table, s.T, r.error()));
          }
          return false;
        }
        // Checked row by row, since whether a result is finite is known only after evaluation.
        // With --allow-nonfinite the row is written as it is.
        if (!options.allow_nonfinite) {
          // An interpolated period has no row, and the message then names the period alone.
          if (std::optional<std::string> problem = describe_not_finite(*r, find_period_row(*table, s.T), s.T)) {
            written = write_or_report(kCommand, out) == kSuccess;
            if (written)
              report_error(kCommand,
                           "the scenario Mw " + real_text(s.Mw) + ", Rrup " + real_text(s.Rrup) + ": " + *problem);
            return false;
          }
        }
        const RowKind kind = row_kind(s.T);
        const std::string name = intensity_measure_name(s.T);
        // Clearing keeps the capacity, so the rows share one allocation.
        cells.clear();
        cells.push_back(Cell::real(s.Mw));
        cells.push_back(Cell::real(s.T));
        cells.push_back(Cell::text(name));
        cells.push_back(Cell::text(row_kind_name(kind)));
        cells.push_back(Cell::text(row_kind_unit(kind)));
        // The counter runs on over all rows and is not reset per period. Distance is the innermost
        // loop, so the remainder is the distance's index: with 50 points, the row counted 50 takes
        // Rx[0] of the next period. A visitor that skipped a row without counting it would shift
        // every later rx.
        if (!sweep.Rx.empty()) cells.push_back(Cell::real(sweep.Rx[point++ % sweep.Rx.size()]));
        append_scenario_cells(cells, s, magnitude);
        append_result_cells(cells, *r);
        // Set when no table row carries the period, the same test that fed the note above.
        cells.push_back(Cell::flag(!find_period_row(*table, s.T)));
        writer.row(out, cells);
        // Tested only between rows, so each piece written ends with a whole row. A stop signal is
        // acted on just after a flush, when the buffer is empty, and may thus wait for up to a
        // buffer's worth of rows.
        if (out.size() >= kFlushBytes) {
          written = write_or_report(kCommand, out) == kSuccess;
          out.clear();
          throw_if_stopped();
        }
        return written;
      });
  // Covers a failed evaluation, a refused result and a failed write alike; each has had its
  // message by now.
  if (!evaluated) return kDataFault;
  // Adds what closes the table to the rows still in the buffer, so this last write is needed even
  // when the sweep ended on a flush.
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
      "With --rupture FILE --profile FIRST:LAST, the sweep is instead a profile of the rupture (a JSON file, see\n"
      "vesk distances --help) along the line through its top edge's centre across strike: --points values of\n"
      "Rx evenly spaced from FIRST to LAST km, positive on the hanging wall, in a column rx before rrup, with\n"
      "the rupture's Mw, Frv, Fnm, Ztor and Dip and the exact Rrup and Rjb of each point (--mw, --rrup, --rjb,\n"
      "--frv, --fnm, --ztor and --dip are then refused).\n"
      "Defaults: " +
      secondary_defaults_text() + ".\n" + wrapped(ranges_footer_text()));
  add_common_options(*command, options->common);
  add_distance_sweep_options(*command, options->sweep);
  add_secondary_options(*command, options->secondary);
  // Has to follow the calls that add the sweep and secondary options: it looks up --mw, --frv and
  // the others by name, and get_option throws for a name not yet added.
  add_profile_options(*command, options->rupture_file, options->profile);
  add_allow_extreme_option(*command, options->allow_extreme);
  add_allow_nonfinite_option(*command, options->allow_nonfinite);
  add_exact_periods_option(*command, options->exact_periods);
  // Kept so that run can ask whether --mw was given. The new description replaces the one
  // add_distance_sweep_options set, since --mw is no longer needed in every case.
  options->magnitudes_option =
      command->get_option("--mw")->description("Moment magnitudes, e.g. 5,6,7 (needed but for a profile)");
}

}  // namespace vesk::tool
