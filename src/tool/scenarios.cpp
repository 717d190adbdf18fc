// vesk scenarios: a CSV of scenarios in, one output row per input row, in
// input order. The reading thread cuts the input into blocks of whole
// records; worker threads find, read and evaluate the records of a block;
// the writer puts blocks out in input order (tool/ordered_pipeline.h).
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/csv_reader.h"
#include "tool/number_text.h"
#include "tool/ordered_pipeline.h"
#include "tool/progress.h"
#include "tool/scenario_csv.h"
#include "tool/scenario_options.h"
#include "tool/validity_ranges.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kCommand = "scenarios";

struct Options {
  CommonOptions common;
  std::string input = "-";
  std::vector<std::string> epsilon_texts;
  unsigned threads = 0;
};

// What every block needs, fixed once the header is read.
struct Job {
  const CoefficientTable* table = nullptr;
  OutputFormat format = OutputFormat::csv;
  std::string where;  // "scenarios.csv" or "standard input"
  ScenarioColumns columns;
  std::vector<float> epsilons;

  std::string place(std::uint64_t line) const { return where + ", line " + std::to_string(line); }
};

// Rows outside an input's validity range: how many, and the first.
struct RangeWarnings {
  std::uint64_t count = 0;
  std::string first;
};
using Warnings = std::array<RangeWarnings, kScenarioInputs.size()>;

struct Block {
  CsvBlock csv;
  std::size_t first_record = 0;  // 1 for the block that holds the header
  std::string output;
  std::size_t rows_done = 0;
  std::optional<std::string> error;
  Warnings warnings;
};

// One worker's evaluation of whole blocks, with its own buffers.
class BlockEvaluator {
 public:
  explicit BlockEvaluator(const Job& job)
      : job_(job), reader_(job.columns, default_scenario()), writer_(job.columns, job.format, job.epsilons) {}

  void operator()(Block& block) {
    block.output.clear();
    block.error.reset();
    block.warnings = {};
    std::optional<CsvReadError> fault = find_records(block.csv, records_);
    const std::size_t count = records_.size() > block.first_record ? records_.size() - block.first_record : 0;
    scenarios_.resize(count);
    results_.resize(count);
    std::size_t read = 0;
    for (; read < count && !block.error; ++read) {
      const CsvRecordPlace& place = records_[block.first_record + read];
      if (auto problem = reader_.read(block.csv.text(place), scenarios_[read])) {
        block.error = job_.place(place.line) + *problem;
        break;
      }
      if (const ScenarioInput* input = outside_validity_range(scenarios_[read])) {
        RangeWarnings& warning = block.warnings[static_cast<std::size_t>(input - kScenarioInputs.data())];
        if (warning.count++ == 0) warning.first = job_.place(place.line) + ": " + describe_outside(*input, scenarios_[read]);
      }
    }
    std::size_t good = read;
    if (auto failed = evaluate(*job_.table, std::span<const Scenario>(scenarios_.data(), read),
                               std::span<ModelResult>(results_.data(), read))) {
      good = failed->index;
      block.error = job_.place(records_[block.first_record + good].line) + ": " +
                    (failed->error.kind == EvaluationError::Kind::period_not_in_table
                         ? missing_period_message(*job_.table, scenarios_[good].T)
                         : std::string(failed->error.message()));
    } else if (fault && !block.error) {
      block.error = job_.place(fault->line) + ": " + fault->message;
    }
    for (std::size_t i = 0; i < good; ++i) {
      writer_.write(block.output, block.csv.text(records_[block.first_record + i]), scenarios_[i], results_[i]);
    }
    block.rows_done = good;
  }

 private:
  const Job& job_;
  ScenarioRowReader reader_;
  ScenarioRowWriter writer_;
  std::vector<CsvRecordPlace> records_;
  std::vector<Scenario> scenarios_;
  std::vector<ModelResult> results_;
};

// Puts out finished blocks in input order, keeps the warnings and the
// first error, and draws the progress bar.
class OutputSink {
 public:
  explicit OutputSink(Progress& progress) : progress_(progress) {}

  // False once the run must stop (an error in the data or in writing).
  bool take(const Block& block) {
    if (!write_standard_output(block.output)) {
      fail(std::string("cannot write the output: ") + std::strerror(errno));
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

  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }

  int finish() {
    progress_.finish();
    for (const RangeWarnings& warning : warnings_) {
      if (warning.count == 0) continue;
      report_warning(kCommand, warning.first + (warning.count > 1 ? " (" + std::to_string(warning.count) + " rows in all)" : ""));
    }
    if (!error_) return kSuccess;
    report_error(kCommand, *error_);
    return kDataFault;
  }

 private:
  Progress& progress_;
  Warnings warnings_{};
  std::uint64_t rows_ = 0;
  std::optional<std::string> error_;
};

int run(const Options& options) {
  Job job;
  job.format = options.common.output_format(true);
  for (const std::string& text : options.epsilon_texts) {
    for (const std::string& part : split_list(text)) {
      Expected<float, std::string> epsilon = parse_real(part);
      if (!epsilon) throw CLI::ValidationError("--epsilon", "\"" + part + "\": " + epsilon.error());
      job.epsilons.push_back(*epsilon);
    }
  }
  int descriptor = STDIN_FILENO;
  job.where = "standard input";
  if (options.input != "-") {
    job.where = options.input;
    descriptor = ::open(options.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
      report_error(kCommand, "cannot open " + options.input + ": " + std::strerror(errno));
      return kDataFault;
    }
  }
  struct Closer {
    int descriptor;
    ~Closer() {
      if (descriptor != STDIN_FILENO) ::close(descriptor);
    }
  } closer{descriptor};

  std::optional<CoefficientTable> table = load_coefficients(kCommand, options.common.coefficient_file);
  if (!table) return kDataFault;
  job.table = &*table;

  std::uint64_t input_size = 0;
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) input_size = static_cast<std::uint64_t>(status.st_size);
  Progress progress(input_size);

  CsvBlockReader reader(read_from_descriptor(descriptor), 64 * 1024);
  CsvBlock first;
  std::vector<CsvRecordPlace> records;
  std::optional<CsvReadError> fault;
  // The first block that holds a record holds the header.
  while (records.empty() && !fault && reader.next(first)) fault = find_records(first, records);
  if (records.empty()) {
    if (fault) report_error(kCommand, job.place(fault->line) + ": " + fault->message);
    else if (reader.error()) report_error(kCommand, job.place(reader.error()->line) + ": " + reader.error()->message);
    else report_error(kCommand, job.where + ": the input is empty; its first line must name the columns");
    return kDataFault;
  }
  const std::string header_record(first.text(records.front()));
  Expected<ScenarioColumns, std::string> columns = read_scenario_header(header_record);
  if (!columns) {
    report_error(kCommand, job.place(1) + " (the header): " + columns.error());
    return kDataFault;
  }
  job.columns = std::move(*columns);
  std::string header;
  ScenarioRowWriter(job.columns, job.format, job.epsilons).write_header(header, header_record);
  if (!write_standard_output(header)) {
    report_error(kCommand, std::string("cannot write the output: ") + std::strerror(errno));
    return kDataFault;
  }

  OutputSink sink(progress);
  bool header_block_taken = false;
  const auto read_block = [&](Block& block) {
    if (header_block_taken) {
      block.first_record = 0;
      return reader.next(block.csv);
    }
    block.csv = std::move(first);
    block.first_record = 1;
    header_block_taken = true;
    return true;
  };
  const unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  run_in_order<Block>(threads, read_block, [&] { return BlockEvaluator(job); },
                      [&](const Block& block) { return sink.take(block); });
  if (reader.error()) sink.fail(job.place(reader.error()->line) + ": " + reader.error()->message);
  return sink.finish();
}

}  // namespace

void add_scenarios_command(CLI::App& app, CommandStatus& status) {
  auto [command, options] = add_command<Options>(app, status, "scenarios", "Evaluate every scenario of a CSV file", run);
  command->footer(wrapped(
      "Evaluate every scenario of a CSV file: one output row per input row, in input order. Columns by name, "
      "in any case and any order: " + scenario_columns_text() + ". Other columns pass through unchanged.\n"
      "Output: the input columns, then y (g; PGV in cm/s), sigma, tau, sigt, sigarb (natural-log units), then "
      "y_eps<e> = y * exp(e * sigt) for each --epsilon. JSON output is one object per line.\n"
      "Validity ranges (outside: a warning): " + validity_ranges_text() + "."));
  add_common_options(*command, options->common);
  command->add_option("input", options->input, "The scenario CSV file, or - for standard input")
      ->type_name("INPUT|-")
      ->capture_default_str();
  command->add_option("--epsilon", options->epsilon_texts, "Numbers of standard deviations, e.g. 1,-1")
      ->type_name("E[,E...]")
      ->allow_extra_args(false);
  command->add_option("--threads", options->threads, "Worker threads (default: the number of cores)")
      ->check(CLI::Range(1u, 1024u));
}

}  // namespace vesk::tool
