// Blocks of CSV scenario records through the model, for the subcommands
// that stream scenarios: a worker reads each record of its block into a
// scenario, evaluates them all and writes their output rows; the sink puts
// finished blocks out in input order, sums up the rows outside a validity
// range and keeps the first error. Both run in tool/ordered_pipeline.h.
//
//   ScenarioJob job{&table, OutputFormat::csv, "sites.csv", columns, {}};
//   BlockSink sink("scenarios", progress);
//   run_in_order<ScenarioBlock>(threads, read_block, [&] { return BlockEvaluator(job); },
//                               [&](const ScenarioBlock& block) { return sink.take(block); });
//   return sink.finish();  // "warning: sites.csv, line 7: Mw 9 lies outside ... (12 rows in all)"
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/csv_reader.h"
#include "tool/interpolated_periods.h"
#include "tool/output.h"
#include "tool/progress.h"
#include "tool/scenario_csv.h"
#include "tool/validity_ranges.h"
#include "vesk/coefficients.h"
#include "vesk/model.h"
#include "vesk/scenario_inputs.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

// What every block needs, fixed once the header is read.
struct ScenarioJob {
  const CoefficientTable* table = nullptr;
  OutputFormat format = OutputFormat::csv;
  std::string where;  // "scenarios.csv" or "standard input"
  ScenarioColumns columns;
  std::vector<float> epsilons;
  // Each input's value where the input has no column of it: an option's,
  // else the default.
  Scenario defaults = default_scenario();
  bool allow_extreme = false;    // inputs beyond their physical limits are evaluated
  bool allow_nonfinite = false;  // results that are NaN or infinite are written
  PeriodRule periods = PeriodRule::interpolated;

  // "scenarios.csv, line 7".
  std::string place(std::uint64_t line) const { return where + ", line " + std::to_string(line); }
};

// Rows outside an input's validity range: how many, and the first.
struct RangeWarnings {
  std::uint64_t count = 0;
  std::string first;  // with its place
};
using RangeWarningsByInput = std::array<RangeWarnings, kScenarioInputs.size()>;

// Counts `s` under the first input it has outside its validity range, if
// any, keeping the first such row's message with its place: `place()`
// gives it ("sites.csv, line 7"), asked only for that first row, since
// building it for every row would cost as much as reading one.
template <class Place>
void note_outside_range(RangeWarningsByInput& warnings, const Scenario& s, const Place& place) {
  const ScenarioInput* input = outside_validity_range(s);
  if (!input) return;
  RangeWarnings& warning = warnings[static_cast<std::size_t>(input - kScenarioInputs.data())];
  if (warning.count++ == 0) warning.first = place() + ": " + describe_outside(*input, s);
}
// The same with the place already built.
inline void note_outside_range(RangeWarningsByInput& warnings, const Scenario& s, const std::string& place) {
  note_outside_range(warnings, s, [&] { return place; });
}
// Adds a block's warnings to those of the rows before it.
void add_range_warnings(RangeWarningsByInput& into, const RangeWarningsByInput& block);
// Each input's first warning on standard error, with the count of rows.
void report_range_warnings(std::string_view command, const RangeWarningsByInput& warnings);
// What a header's reading tells the user (the units converted, the
// defaults taken, the columns that look like a missing input) on standard
// error, each after `where`: "note: sites.csv: z25 in m, converted to km".
void report_header_notes(std::string_view command, const std::string& where, const ScenarioColumns& columns);

struct ScenarioBlock {
  CsvBlock csv;
  std::size_t first_record = 0;  // 1 for the block that holds the header, which is no scenario
  std::string output;
  std::size_t rows_done = 0;
  std::optional<std::string> error;  // with its place; the rows before it are in `output`
  RangeWarningsByInput warnings;
  InterpolatedPeriods interpolated;
};

// One worker's evaluation of whole blocks, with its own buffers.
class BlockEvaluator {
 public:
  explicit BlockEvaluator(const ScenarioJob& job);
  void operator()(ScenarioBlock& block);

 private:
  const ScenarioJob& job_;
  ScenarioRowReader reader_;
  ScenarioRowWriter writer_;
  std::vector<CsvRecordPlace> records_;
  std::vector<const CsvRecordPlace*> rows_;  // the records that are scenarios: not the header, not empty
  std::vector<Scenario> scenarios_;
  std::vector<ModelResult> results_;
  BetweenRows between_rows_;
};

// Puts out finished blocks in input order, keeps the warnings and the first
// error, and draws the progress bar.
class BlockSink {
 public:
  BlockSink(std::string_view command, Progress& progress) : command_(command), progress_(progress) {}

  // False once the run must stop (an error in the data or in writing).
  bool take(const ScenarioBlock& block);

  // An error found outside the blocks; the first error is the one kept.
  void fail(std::string message);

  // The warnings, the note on interpolated periods and the error on
  // standard error; the exit status.
  int finish();

 private:
  std::string_view command_;
  Progress& progress_;
  RangeWarningsByInput warnings_{};
  InterpolatedPeriods interpolated_;
  std::uint64_t rows_ = 0;
  std::optional<std::string> error_;
};

}  // namespace vesk::tool
