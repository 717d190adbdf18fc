// vesk scenarios: a CSV of scenarios in, one output row per input row, in
// input order. The reading thread cuts the input into blocks of whole
// records; worker threads find, parse and evaluate the records of a block;
// the writer puts blocks out in input order, so the output does not depend
// on the thread count. A fixed pool of blocks goes round, which bounds
// memory.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/real_text.h"
#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/csv_reader.h"
#include "tool/number_text.h"
#include "tool/output.h"
#include "tool/progress.h"
#include "tool/validity_ranges.h"
#include "vesk/model.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kCommand = "scenarios";

struct ScenarioInput {
  std::string_view column;
  float Scenario::*field;
  bool required;
};

constexpr std::array<ScenarioInput, 10> kScenarioInputs = {{
    {"mw", &Scenario::Mw, true},
    {"rrup", &Scenario::Rrup, true},
    {"rjb", &Scenario::Rjb, true},
    {"frv", &Scenario::Frv, false},
    {"fnm", &Scenario::Fnm, false},
    {"ztor", &Scenario::Ztor, false},
    {"dip", &Scenario::Dip, false},
    {"vs30", &Scenario::Vs30, true},
    {"z25", &Scenario::Z25, false},
    {"period", &Scenario::T, true},
}};

constexpr std::array<std::string_view, 5> kResultColumns = {"y", "sigma", "tau", "sigt", "sigarb"};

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
  std::string where;                          // "scenarios.csv" or "standard input"
  std::size_t field_count = 0;
  std::vector<std::string> column_names;      // from the header, unquoted
  std::vector<int> input_of_column;           // index into kScenarioInputs, or -1
  std::array<int, kScenarioInputs.size()> column_of_input{};  // -1 when absent
  std::vector<float> epsilons;
  std::vector<std::string> extra_names;       // y_eps+1, ...
  Scenario defaults = default_scenario();
};

struct RangeWarnings {
  std::uint64_t count = 0;
  std::string first;  // the first row's warning, with its place
};

struct BlockOutcome {
  std::string output;
  std::size_t rows_done = 0;
  std::optional<std::string> error;
  std::array<RangeWarnings, std::size(kValidityRanges)> warnings;
};

std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string line_place(const Job& job, std::uint64_t line) { return job.where + ", line " + std::to_string(line); }

std::string epsilon_column(float epsilon) {
  std::string name = "y_eps";
  if (!std::signbit(epsilon)) name += '+';
  append_real(name, epsilon);
  return name;
}

class BlockEvaluator {
 public:
  explicit BlockEvaluator(const Job& job) : job_(job) {}

  // Fills `outcome` (its buffers are reused from block to block).
  void run(const CsvBlock& block, std::size_t first_record, BlockOutcome& outcome) {
    outcome.output.clear();
    outcome.rows_done = 0;
    outcome.error.reset();
    outcome.warnings = {};
    std::optional<CsvReadError> fault = find_records(block, records_);
    const std::size_t count = records_.size() > first_record ? records_.size() - first_record : 0;
    scenarios_.resize(count);
    results_.resize(count);
    std::size_t parsed = 0;
    std::optional<std::string> parse_error;
    for (; parsed < count; ++parsed) {
      const CsvRecordPlace& place = records_[first_record + parsed];
      parse_error = parse_row(block.text(place), place.line, scenarios_[parsed], outcome);
      if (parse_error) break;
    }
    std::size_t good = parsed;
    std::optional<BatchError> failed = evaluate(*job_.table, std::span<const Scenario>(scenarios_.data(), parsed),
                                                std::span<ModelResult>(results_.data(), parsed));
    if (failed) {
      good = failed->index;
      const CsvRecordPlace& place = records_[first_record + good];
      outcome.error = line_place(job_, place.line) + ": " +
                      (failed->error.kind == EvaluationError::Kind::period_not_in_table
                           ? missing_period_message(*job_.table, scenarios_[good].T)
                           : std::string(failed->error.message()));
    } else if (parse_error) {
      outcome.error = std::move(parse_error);
    } else if (fault) {
      outcome.error = line_place(job_, fault->line) + ": " + fault->message;
    }
    for (std::size_t i = 0; i < good; ++i) {
      write_row(outcome.output, block, records_[first_record + i], scenarios_[i], results_[i]);
    }
    outcome.rows_done = good;
  }

 private:
  std::optional<std::string> parse_row(std::string_view record, std::uint64_t line, Scenario& s,
                                       BlockOutcome& outcome) {
    if (auto problem = split_fields(record, fields_, scratch_)) {
      return line_place(job_, line) + ", column " + column_name(problem->field) + ": " + problem->message;
    }
    if (fields_.size() != job_.field_count) {
      return line_place(job_, line) + ": " + std::to_string(fields_.size()) + " fields where the header has " +
             std::to_string(job_.field_count);
    }
    s = job_.defaults;
    for (std::size_t input = 0; input < kScenarioInputs.size(); ++input) {
      int column = job_.column_of_input[input];
      if (column < 0) continue;
      std::string_view text = fields_[static_cast<std::size_t>(column)];
      Expected<float, std::string> value =
          kScenarioInputs[input].field == &Scenario::T ? parse_period(text) : parse_real(text);
      if (!value) {
        return line_place(job_, line) + ", column " + job_.column_names[static_cast<std::size_t>(column)] +
               ": found \"" + std::string(text) + "\": " + value.error();
      }
      s.*kScenarioInputs[input].field = *value;
    }
    if (std::optional<ScenarioProblem> problem = check_scenario(s)) {
      return line_place(job_, line) + ": " + std::string(problem->rule) + " (found " + found_inputs(s, problem->input) + ")";
    }
    if (const ValidityRange* range = outside_validity_range(s)) {
      RangeWarnings& warning = outcome.warnings[static_cast<std::size_t>(range - kValidityRanges)];
      if (warning.count++ == 0) warning.first = line_place(job_, line) + ": " + describe_outside(*range, s);
    }
    return std::nullopt;
  }

  static std::string found_inputs(const Scenario& s, std::string_view input) {
    auto value_of = [&](std::string_view name) -> float {
      if (name == "Mw") return s.Mw;
      if (name == "Rrup") return s.Rrup;
      if (name == "Rjb") return s.Rjb;
      if (name == "Frv") return s.Frv;
      if (name == "Fnm") return s.Fnm;
      if (name == "Ztor") return s.Ztor;
      if (name == "Dip") return s.Dip;
      if (name == "Vs30") return s.Vs30;
      if (name == "Z25") return s.Z25;
      return s.T;
    };
    std::string text = std::string(input) + " " + real_text(value_of(input));
    if (input == "Rjb") text += ", Rrup " + real_text(s.Rrup);
    if (input == "Fnm" && s.Frv == 1) text += ", Frv 1";
    return text;
  }

  std::string column_name(std::size_t field) const {
    return field < job_.column_names.size() ? job_.column_names[field] : std::to_string(field + 1);
  }

  void write_row(std::string& out, const CsvBlock& block, const CsvRecordPlace& place, const Scenario& s,
                 const ModelResult& r) {
    const float values[5] = {r.Y, r.Sigma, r.Tau, r.SigT, r.SigArb};
    if (job_.format == OutputFormat::csv) {
      // The five results through one buffer: appending them one character
      // at a time costs as much as finding their digits.
      char buffer[5 * 16 + 1];
      char* end = buffer;
      for (float value : values) {
        *end++ = ',';
        end = write_shortest(end, buffer + sizeof buffer, value);
      }
      out += block.text(place);
      out.append(buffer, end);
      for (float epsilon : job_.epsilons) {
        out += ',';
        append_csv_real(out, with_epsilon(r, epsilon));
      }
      out += '\n';
      return;
    }
    // JSON Lines: the model inputs as numbers, other columns as text.
    split_fields(block.text(place), fields_, scratch_);
    out += '{';
    for (std::size_t column = 0; column < job_.field_count; ++column) {
      if (column != 0) out += ',';
      append_json_text(out, job_.column_names[column]);
      out += ':';
      int input = job_.input_of_column[column];
      if (input >= 0) append_json_real(out, s.*kScenarioInputs[static_cast<std::size_t>(input)].field);
      else append_json_text(out, fields_[column]);
    }
    for (std::size_t i = 0; i < kResultColumns.size(); ++i) {
      out += ",\"";
      out += kResultColumns[i];
      out += "\":";
      append_json_real(out, values[i]);
    }
    for (std::size_t i = 0; i < job_.epsilons.size(); ++i) {
      out += ',';
      append_json_text(out, job_.extra_names[i]);
      out += ':';
      append_json_real(out, with_epsilon(r, job_.epsilons[i]));
    }
    out += "}\n";
  }

  static float with_epsilon(const ModelResult& r, float epsilon) {
    return static_cast<float>(static_cast<double>(r.Y) *
                              std::exp(static_cast<double>(epsilon) * static_cast<double>(r.SigT)));
  }

  const Job& job_;
  std::vector<CsvRecordPlace> records_;
  std::vector<Scenario> scenarios_;
  std::vector<ModelResult> results_;
  std::vector<std::string_view> fields_;
  std::string scratch_;
};

// Reads the header record; the error is the full message.
std::optional<std::string> read_header(std::string_view header, Job& job) {
  std::vector<std::string_view> fields;
  std::string scratch;
  if (auto problem = split_fields(header, fields, scratch)) {
    return line_place(job, 1) + " (the header): " + problem->message;
  }
  job.field_count = fields.size();
  job.column_of_input.fill(-1);
  job.input_of_column.assign(fields.size(), -1);
  for (std::size_t column = 0; column < fields.size(); ++column) {
    std::string_view name = fields[column];
    if (column == 0 && name.substr(0, 3) == "\xEF\xBB\xBF") name.remove_prefix(3);
    job.column_names.emplace_back(name);
    std::string key = lower_case(trimmed(name));
    for (std::size_t input = 0; input < kScenarioInputs.size(); ++input) {
      if (key != kScenarioInputs[input].column) continue;
      if (job.column_of_input[input] >= 0) {
        return line_place(job, 1) + " (the header): the column " + key + " appears twice";
      }
      job.column_of_input[input] = static_cast<int>(column);
      job.input_of_column[column] = static_cast<int>(input);
    }
  }
  std::string missing;
  for (std::size_t input = 0; input < kScenarioInputs.size(); ++input) {
    if (kScenarioInputs[input].required && job.column_of_input[input] < 0) {
      if (!missing.empty()) missing += ", ";
      missing += kScenarioInputs[input].column;
    }
  }
  if (!missing.empty()) {
    return line_place(job, 1) + " (the header): no column named " + missing +
           "; the input needs the columns mw, rrup, rjb, vs30 and period";
  }
  return std::nullopt;
}

void append_output_header(std::string& out, std::string_view header_record, const Job& job) {
  if (job.format != OutputFormat::csv) return;
  if (header_record.substr(0, 3) == "\xEF\xBB\xBF") header_record.remove_prefix(3);
  out += header_record;
  for (std::string_view column : kResultColumns) {
    out += ',';
    out += column;
  }
  for (const std::string& name : job.extra_names) {
    out += ',';
    append_csv_text(out, name);
  }
  out += '\n';
}

// Puts out finished blocks in input order, keeps the warnings and the
// first error, and draws the progress bar.
class OutputSink {
 public:
  explicit OutputSink(Progress& progress) : progress_(progress) {}

  // False once the run must stop (an error in the data or in writing).
  bool take(const BlockOutcome& outcome, std::uint64_t input_offset) {
    if (!write_standard_output(outcome.output)) {
      error_ = std::string("cannot write the output: ") + std::strerror(errno);
      return false;
    }
    for (std::size_t i = 0; i < warnings_.size(); ++i) {
      if (outcome.warnings[i].count == 0) continue;
      if (warnings_[i].count == 0) warnings_[i].first = outcome.warnings[i].first;
      warnings_[i].count += outcome.warnings[i].count;
    }
    rows_ += outcome.rows_done;
    progress_.update(rows_, input_offset);
    if (outcome.error) {
      error_ = outcome.error;
      return false;
    }
    return true;
  }

  int finish() {
    progress_.finish();
    for (const RangeWarnings& warning : warnings_) {
      if (warning.count == 0) continue;
      std::string text = warning.first;
      if (warning.count > 1) text += " (" + std::to_string(warning.count) + " rows in all)";
      report_warning(kCommand, text);
    }
    if (error_) {
      report_error(kCommand, *error_);
      return kDataFault;
    }
    return kSuccess;
  }

  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }

 private:
  Progress& progress_;
  std::array<RangeWarnings, std::size(kValidityRanges)> warnings_{};
  std::uint64_t rows_ = 0;
  std::optional<std::string> error_;
};

struct Work {
  CsvBlock block;
  std::size_t first_record = 0;
  BlockOutcome outcome;
  bool done = false;
};

// The reading thread's loop with `threads` workers and one writer. A fixed
// pool of blocks goes round: read, evaluated, written, read again; so memory
// is bounded and buffers keep their size.
void run_threaded(CsvBlockReader& reader, CsvBlock first_block, const Job& job, unsigned threads, OutputSink& sink) {
  const std::size_t pool_size = 2 * static_cast<std::size_t>(threads) + 2;
  std::vector<std::unique_ptr<Work>> pool;
  std::deque<Work*> free_work;
  for (std::size_t i = 0; i < pool_size; ++i) {
    pool.push_back(std::make_unique<Work>());
    free_work.push_back(pool.back().get());
  }
  std::mutex mutex;
  std::condition_variable work_ready;   // for the workers
  std::condition_variable work_done;    // for the writer
  std::condition_variable work_free;    // for the reader
  std::deque<Work*> in_flight;  // input order, for the writer
  std::deque<Work*> to_do;      // for the workers
  bool input_done = false;
  bool stop = false;

  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      BlockEvaluator evaluator(job);
      for (;;) {
        Work* work = nullptr;
        {
          std::unique_lock lock(mutex);
          work_ready.wait(lock, [&] { return !to_do.empty() || input_done || stop; });
          if (to_do.empty() || stop) return;
          work = to_do.front();
          to_do.pop_front();
        }
        evaluator.run(work->block, work->first_record, work->outcome);
        {
          std::lock_guard lock(mutex);
          work->done = true;
        }
        work_done.notify_one();
      }
    });
  }

  std::thread writer([&] {
    for (;;) {
      Work* work = nullptr;
      {
        std::unique_lock lock(mutex);
        work_done.wait(lock, [&] { return (!in_flight.empty() && in_flight.front()->done) || (in_flight.empty() && input_done); });
        if (in_flight.empty()) return;
        work = in_flight.front();
        in_flight.pop_front();
      }
      const bool going = sink.take(work->outcome, work->block.next_offset);
      {
        std::lock_guard lock(mutex);
        free_work.push_back(work);
        if (!going) {
          stop = true;
          to_do.clear();
        }
      }
      work_free.notify_one();
      if (!going) {
        work_ready.notify_all();
        return;
      }
    }
  });

  auto take_free = [&]() -> Work* {
    std::unique_lock lock(mutex);
    work_free.wait(lock, [&] { return !free_work.empty() || stop; });
    if (stop) return nullptr;
    Work* work = free_work.front();
    free_work.pop_front();
    return work;
  };
  auto submit = [&](Work* work) {
    work->done = false;
    {
      std::lock_guard lock(mutex);
      in_flight.push_back(work);
      to_do.push_back(work);
    }
    work_ready.notify_one();
  };

  if (Work* work = take_free()) {
    work->block = std::move(first_block);
    work->first_record = 1;
    submit(work);
    for (;;) {
      Work* next = take_free();
      if (next == nullptr) break;
      next->first_record = 0;
      if (!reader.next(next->block)) {
        std::lock_guard lock(mutex);
        free_work.push_back(next);
        break;
      }
      submit(next);
    }
  }
  {
    std::lock_guard lock(mutex);
    input_done = true;
  }
  work_ready.notify_all();
  work_done.notify_all();
  writer.join();
  for (std::thread& worker : workers) worker.join();
}

void run_single(CsvBlockReader& reader, CsvBlock block, const Job& job, OutputSink& sink) {
  BlockEvaluator evaluator(job);
  BlockOutcome outcome;
  std::size_t first_record = 1;
  do {
    evaluator.run(block, first_record, outcome);
    if (!sink.take(outcome, block.next_offset)) return;
    first_record = 0;
  } while (reader.next(block));
}

int run(const Options& options) {
  Job job;
  job.format = options.common.output_format(true);
  for (const std::string& text : options.epsilon_texts) {
    for (const std::string& part : split_list(text)) {
      Expected<float, std::string> epsilon = parse_real(part);
      if (!epsilon) throw CLI::ValidationError("--epsilon", "\"" + part + "\": " + epsilon.error());
      job.epsilons.push_back(*epsilon);
      job.extra_names.push_back(epsilon_column(*epsilon));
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
  CsvBlock block;
  std::vector<CsvRecordPlace> records;
  std::optional<CsvReadError> fault;
  // The first block that holds a record holds the header.
  while (records.empty() && !fault && reader.next(block)) fault = find_records(block, records);
  if (records.empty()) {
    if (fault) report_error(kCommand, line_place(job, fault->line) + ": " + fault->message);
    else if (reader.error()) report_error(kCommand, line_place(job, reader.error()->line) + ": " + reader.error()->message);
    else report_error(kCommand, job.where + ": the input is empty; its first line must name the columns");
    return kDataFault;
  }
  const std::string header_record(block.text(records.front()));
  if (auto problem = read_header(header_record, job)) {
    report_error(kCommand, *problem);
    return kDataFault;
  }
  std::string header;
  append_output_header(header, header_record, job);
  OutputSink sink(progress);
  if (!write_standard_output(header)) {
    report_error(kCommand, std::string("cannot write the output: ") + std::strerror(errno));
    return kDataFault;
  }

  unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  if (threads == 1) run_single(reader, std::move(block), job, sink);
  else run_threaded(reader, std::move(block), job, threads, sink);
  if (reader.error()) {
    sink.fail(job.where + ", line " + std::to_string(reader.error()->line) + ": " + reader.error()->message);
  }
  return sink.finish();
}

}  // namespace

void add_scenarios_command(CLI::App& app, CommandStatus& status) {
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand("scenarios", "Evaluate every scenario of a CSV file");
  command->footer(
      "Evaluate every scenario of a CSV file: one output row per input row, in input order.\n"
      "Columns by name, in any case and any order: mw, rrup (km), rjb (km), vs30 (m/s) and\n"
      "period (s; 0 or PGA, -1 or PGV) are needed; frv, fnm, ztor (km), dip (degrees) and\n"
      "z25 (km) default to 0, 0, 0, 90 and 2. Other columns pass through unchanged.\n"
      "Output: the input columns, then y (g; PGV in cm/s), sigma, tau, sigt, sigarb\n"
      "(natural-log units), then y_eps<e> = y * exp(e * sigt) for each --epsilon.\n"
      "JSON output is one object per line. Validity ranges (outside: a warning): " +
      validity_ranges_text() + ".");
  add_common_options(*command, options->common);
  command->add_option("input", options->input, "The scenario CSV file, or - for standard input")
      ->type_name("INPUT|-")
      ->capture_default_str();
  command->add_option("--epsilon", options->epsilon_texts, "Numbers of standard deviations, e.g. 1,-1")
      ->type_name("E[,E...]")
      ->allow_extra_args(false);
  command->add_option("--threads", options->threads, "Worker threads (default: the number of cores)")
      ->check(CLI::Range(1u, 1024u));
  command->callback([options, &status] { status.exit_status = run(*options); });
}

}  // namespace vesk::tool
