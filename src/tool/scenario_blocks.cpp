#include "tool/scenario_blocks.h"

#include <span>

#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/validity_ranges.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

BlockEvaluator::BlockEvaluator(const ScenarioJob& job)
    : job_(job), reader_(job.columns, default_scenario(), job.allow_extreme),
      writer_(job.columns, job.format, job.epsilons) {}

void BlockEvaluator::operator()(ScenarioBlock& block) {
  block.output.clear();
  block.error.reset();
  block.warnings = {};
  std::optional<CsvReadError> fault = find_records(block.csv, records_);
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
    if (auto problem = reader_.read(block.csv.text(place), scenarios_[read])) {
      block.error = job_.place(place.line) + *problem;
      break;
    }
    if (const ScenarioInput* input = outside_validity_range(scenarios_[read])) {
      RangeWarnings& warning = block.warnings[static_cast<std::size_t>(input - kScenarioInputs.data())];
      if (warning.count++ == 0) warning.first = job_.place(place.line) + ": " + describe_outside(*input, scenarios_[read]);
    }
  }
  // The rows read are evaluated; a fault among them comes before one in
  // the record that could not be read.
  std::size_t good = read;
  if (auto failed = evaluate(*job_.table, std::span<const Scenario>(scenarios_.data(), read),
                             std::span<ModelResult>(results_.data(), read))) {
    good = failed->index;
    block.error = job_.place(rows_[good]->line) + ": " +
                  (failed->error.kind == EvaluationError::Kind::period_not_in_table
                       ? missing_period_message(*job_.table, scenarios_[good].T)
                       : std::string(failed->error.message()));
  } else if (fault && !block.error) {
    block.error = job_.place(fault->line) + ": " + fault->message;
  }
  for (std::size_t i = 0; i < good && !job_.allow_nonfinite; ++i) {
    if (!not_finite_output(results_[i])) continue;
    const std::size_t row = *find_period_row(*job_.table, scenarios_[i].T);
    block.error = job_.place(rows_[i]->line) + ": " + *describe_not_finite(results_[i], row, scenarios_[i].T);
    good = i;
  }
  for (std::size_t i = 0; i < good; ++i) {
    writer_.write(block.output, block.csv.text(*rows_[i]), scenarios_[i], results_[i]);
  }
  block.rows_done = good;
}

bool BlockSink::take(const ScenarioBlock& block) {
  if (std::optional<std::string> problem = write_output("-", block.output)) {
    fail(*problem);
    return false;
  }
  for (std::size_t i = 0; i < warnings_.size(); ++i) {
    if (block.warnings[i].count == 0) continue;
    if (warnings_[i].count == 0) warnings_[i].first = block.warnings[i].first;
    warnings_[i].count += block.warnings[i].count;
  }
  rows_ += block.rows_done;
  progress_.update(rows_, block.csv.next_offset);
  if (block.error) fail(*block.error);
  return !block.error;
}

void BlockSink::fail(std::string message) {
  if (!error_) error_ = std::move(message);
}

int BlockSink::finish() {
  progress_.finish();
  for (const RangeWarnings& warning : warnings_) {
    if (warning.count == 0) continue;
    report_warning(command_,
                   warning.first + (warning.count > 1 ? " (" + std::to_string(warning.count) + " rows in all)" : ""));
  }
  if (!error_) return kSuccess;
  report_error(command_, *error_);
  return kDataFault;
}

}  // namespace vesk::tool
