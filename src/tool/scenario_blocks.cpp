/*
 * Turns a block of CSV records into output text in passes: records become scenarios, the scenarios
 * are evaluated as one batch, and the results are checked and written as rows. Each pass keeps to
 * the rows that the one before it got through, so a block ends up with the output of its good
 * leading rows and the message of the fault that stopped it. The sink sums up what the blocks
 * carry and must be given them in input order, because the first warning and the first error it
 * meets are the ones it keeps.
 */
#include "tool/scenario_blocks.h"

#include <cstdint>
#include <span>

#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/validity_ranges.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

// The job is kept by reference, so it must outlive the evaluator.
BlockEvaluator::BlockEvaluator(const ScenarioJob& job)
    : job_(job), reader_(job.columns, job.defaults, job.allow_extreme), writer_(job.columns, job.format, job.epsilons) {
}

void BlockEvaluator::operator()(ScenarioBlock& block) {
  block.output.clear();
  block.error.reset();
  block.warnings = {};
  block.interpolated = {};
  std::optional<CsvReadError> fault = find_records(block.csv, records_);
  // These pointers lead into records_, so they are rebuilt for each block, once find_records has
  // filled it.
  rows_.clear();
  for (std::size_t i = block.first_record; i < records_.size(); ++i) {
    // A spreadsheet's row of empty cells is no scenario.
    if (!is_empty_row(block.csv.text(records_[i]), job_.columns.delimiter)) rows_.push_back(&records_[i]);
  }
  const std::size_t count = rows_.size();
  scenarios_.resize(count);
  results_.resize(count);
  std::size_t read = 0;
  for (; read < count; ++read) {
    const CsvRecordPlace& place = *rows_[read];
    // Reading stops at the first bad record: if the fourth row fails, read stays 3 and rows 0 to 2
    // still go on.
    if (auto problem = reader_.read(block.csv.text(place), scenarios_[read])) {
      block.error = job_.place(place.line) + *problem;
      break;
    }
    note_outside_range(block.warnings, scenarios_[read], [&] { return job_.place(place.line); });
  }
  // The rows read are evaluated; a fault among them comes before one in
  // the record that could not be read.
  std::size_t good = read;
  if (auto failed =
          evaluate(*job_.table, std::span<const Scenario>(scenarios_.data(), read),
                   std::span<ModelResult>(results_.data(), read), BatchOptions{Kernel::automatic, job_.periods})) {
    // The failed index is below read, so this message rightly replaces that of a record that could
    // not be read.
    good = failed->index;
    block.error =
        job_.place(rows_[good]->line) + ": " + evaluation_error_message(*job_.table, scenarios_[good].T, failed->error);
  } else if (fault && !block.error) {
    block.error = job_.place(fault->line) + ": " + fault->message;
  }
  for (std::size_t i = 0; i < good && !job_.allow_nonfinite; ++i) {
    if (!not_finite_output(results_[i])) continue;
    const std::optional<std::size_t> row = find_period_row(*job_.table, scenarios_[i].T);
    block.error = job_.place(rows_[i]->line) + ": " + *describe_not_finite(results_[i], row, scenarios_[i].T);
    // Lowering good also ends the loop: a fault at i 4 leaves rows 0 to 3 to be written.
    good = i;
  }
  for (std::size_t i = 0; i < good; ++i) {
    // Evaluated at a period no row carries: interpolated.
    const bool interpolated = between_rows_(*job_.table, scenarios_[i].T);
    if (interpolated) block.interpolated.add(scenarios_[i].T);
    writer_.write(block.output, block.csv.text(*rows_[i]), scenarios_[i], results_[i], interpolated);
  }
  block.rows_done = good;
}

void add_range_warnings(RangeWarningsByInput& into, const RangeWarningsByInput& block) {
  for (std::size_t i = 0; i < into.size(); ++i) {
    if (block[i].count == 0) continue;
    // The block's first message is taken only while the total is still zero, so blocks must be
    // added in input order.
    if (into[i].count == 0) into[i].first = block[i].first;
    into[i].count += block[i].count;
  }
}

void report_range_warnings(std::string_view command, const RangeWarningsByInput& warnings) {
  for (const RangeWarnings& warning : warnings) {
    if (warning.count == 0) continue;
    report_warning(command,
                   warning.first + (warning.count > 1 ? " (" + std::to_string(warning.count) + " rows in all)" : ""));
  }
}

void report_header_notes(std::string_view command, const std::string& where, const ScenarioColumns& columns) {
  for (const std::string& note : columns.notes) report_note(command, where + ": " + note);
  for (const std::string& warning : columns.warnings) report_warning(command, where + ": " + warning);
}

bool BlockSink::take(const ScenarioBlock& block) {
  if (std::optional<std::string> problem = write_output("-", block.output)) {
    fail(*problem);
    return false;
  }
  add_range_warnings(warnings_, block.warnings);
  rows_ += block.rows_done;
  interpolated_.add(block.interpolated);
  progress_.update(rows_, block.csv.next_offset);
  // Comes after the output and the totals, so the rows before the error are out and counted.
  if (block.error) fail(*block.error);
  return !block.error;
}

void BlockSink::fail(std::string message) {
  if (!error_) error_ = std::move(message);
}

int BlockSink::finish() {
  progress_.finish();
  report_range_warnings(command_, warnings_);
  if (std::optional<std::string> note = interpolated_.note("row")) report_note(command_, *note);
  if (!error_) return kSuccess;
  report_error(command_, *error_);
  return kDataFault;
}

}  // namespace vesk::tool
