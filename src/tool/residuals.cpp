// vesk residuals: residuals of recorded motions against the model, from a
// flatfile with one recording a row: an event id, the scenario's inputs and
// observed intensity measures in columns named PGA, PGV, SA(T). Workers read
// and evaluate blocks of rows under every coefficient file; each file's sink
// feeds each measure's ResidualAccumulator in input order, so the sums, and
// the output, are the same for any --threads. The accumulators' passes are
// readings of the file, shared by the coefficient files: one for the
// summary of up to 65,536 recordings a measure, three more past that (the
// exact median of LH), and one more a file for --records, whose rows come
// file by file. Memory: the events and a fixed pool of blocks, whatever the
// recordings.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <thread>
#include <unordered_map>

#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/csv_reader.h"
#include "tool/interpolated_periods.h"
#include "tool/number_text.h"
#include "tool/ordered_pipeline.h"
#include "tool/progress.h"
#include "tool/residuals_run.h"
#include "tool/scenario_blocks.h"
#include "tool/scenario_csv.h"
#include "tool/scenario_options.h"
#include "tool/stop_signals.h"
#include "tool/streamed_input.h"
#include "vesk/decimal_text.h"
#include "vesk/flatfile.h"
#include "vesk/geometry.h"
#include "vesk/intensity_measure.h"
#include "vesk/residuals.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kCommand = "residuals";
// Stands in a measure's event table for an event that the measure has no recording of yet.
constexpr std::size_t kNoEvent = std::numeric_limits<std::size_t>::max();

// The inputs are what compute_residuals takes; the output format and the records file concern this
// command's run alone.
struct Options {
  ResidualsOptions inputs;
  std::string format = "csv";
  std::string records;
};

// One observed intensity measure: its period, its column and its name.
struct Measure {
  float period = 0;
  std::size_t column = 0;
  std::string name;  // PGA, SA(1.0)
};

// What every block needs, fixed once the header is read.
struct FlatfileJob {
  // A view, so the text behind it has to outlive the job.
  std::string_view command;  // whose messages these are
  // The coefficient files, each read through the kernel where `evaluating`
  // says so at this reading; with several, a refused row names its file.
  std::vector<const CoefficientTable*> tables;
  // An empty name, used when there is one coefficient file, drops the file from messages.
  std::vector<std::string> table_names;
  // The workers and the sinks read this through a reference to the job, so it may change only
  // between readings, when no worker is running.
  std::vector<bool> evaluating;
  std::string where;
  ScenarioColumns columns;
  std::size_t event_column = 0;
  std::optional<std::size_t> rake_column;  // gives Frv and Fnm
  std::vector<Measure> measures;

  std::string place(std::uint64_t line) const { return where + ", line " + std::to_string(line); }
};

struct RecordingBlock {
  CsvBlock csv;
  std::size_t first_record = 0;  // 1 for the block that holds the header
  std::size_t rows = 0;          // rows read and evaluated whole
  std::vector<std::string> events;
  std::vector<std::uint64_t> lines;
  std::vector<Scenario> scenarios;
  std::vector<double> observed;                  // rows x measures; NaN where the recording has none
  // A file that is not evaluated leaves its entry as it was, so its sink must not be given the
  // block.
  std::vector<std::vector<ModelResult>> models;  // by coefficient file: rows x measures, for those evaluated
  std::optional<std::string> error;              // with its place; the rows before it are whole
};

// Strips spaces and tabs at both ends. The result points into the text passed in and lasts no
// longer than that text.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A rake angle in degrees, in [-180, 180], as the faulting style's flags.
std::optional<std::string> read_rake(std::string_view text, Scenario& s) {
  text = trimmed(text);
  Expected<double, std::string> rake = parse_decimal_double(text);
  // An empty field gets a message of its own rather than the number parser's.
  if (!rake) return text.empty() ? std::string("no rake angle: the faulting style needs one") : rake.error();
  // Tested before the range, so that the flatfile's mark for a missing value is called missing and
  // not an angle out of range.
  if (*rake == kMissingValue) return std::string("no rake angle (-999): the faulting style needs one");
  // The negated test refuses NaN along with angles outside the range.
  if (!(*rake >= -180 && *rake <= 180)) return std::string("a rake angle is in degrees from -180 to 180");
  const FaultingStyle style = faulting_style(*rake);
  s.Frv = style.Frv;
  s.Fnm = style.Fnm;
  return std::nullopt;
}

// Reads a block's rows into scenarios and observed values, then evaluates them under each
// coefficient file marked for this reading. read_through makes evaluators through a factory, and
// each has its own reader and scratch vectors, so workers share nothing but the job, which they
// only read.
class RecordingEvaluator {
 public:
  explicit RecordingEvaluator(const FlatfileJob& job) : job_(job), reader_(job.columns, default_scenario()) {}

  // The block leaves with `rows` whole rows and, when something was refused, a message for the row
  // after them. The sink relies on both: it takes the whole rows first and only then reports the
  // error.
  void operator()(RecordingBlock& block) {
    block.rows = 0;
    block.error.reset();
    std::optional<CsvReadError> fault = find_records(block.csv, records_);
    // Guards the unsigned subtraction. A block with nothing but the header has one record and
    // first_record 1, which gives 0 rows.
    const std::size_t count = records_.size() > block.first_record ? records_.size() - block.first_record : 0;
    const std::size_t measures = job_.measures.size();
    block.events.resize(count);
    block.lines.resize(count);
    block.scenarios.resize(count);
    block.observed.resize(count * measures);
    std::size_t read = 0;
    // Each break leaves before the increment, so `read` ends as the number of rows read whole,
    // which is also the index of the refused row.
    for (; read < count && !block.error; ++read) {
      const CsvRecordPlace& place = records_[block.first_record + read];
      const std::string_view record = block.csv.text(place);
      // The reader's own message is the fallback; missing_input looks first for a -999 that
      // explains the refusal better.
      if (auto problem = reader_.read(record, block.scenarios[read])) {
        block.error = job_.place(place.line) + missing_input(record).value_or(*problem);
        break;
      }
      split_fields(record, fields_, scratch_);  // the reader has read it whole: no fault here
      block.lines[read] = place.line;
      const std::string_view event = trimmed(fields_[job_.event_column]);
      if (event.empty()) {
        block.error = job_.place(place.line) + ", column " + job_.columns.names[job_.event_column] + ": no event id";
        break;
      }
      // Copied into the block because the views in fields_ last only until the next split, while
      // the sink reads the event later.
      block.events[read].assign(event);
      // Comes after the reader, so the flags from the rake overwrite whatever the reader put in
      // the scenario for Frv and Fnm.
      if (job_.rake_column) {
        if (auto problem = read_rake(fields_[*job_.rake_column], block.scenarios[read])) {
          block.error = job_.place(place.line) + ", column " + job_.columns.names[*job_.rake_column] + ": found \"" +
                        std::string(fields_[*job_.rake_column]) + "\": " + *problem;
          break;
        }
      }
      for (std::size_t m = 0; m < measures; ++m) {
        const std::size_t column = job_.measures[m].column;
        Expected<double, std::string> value = read_recorded_value(fields_[column]);
        if (!value) {
          block.error = job_.place(place.line) + ", column " + job_.columns.names[column] + ": found \"" +
                        std::string(fields_[column]) + "\": " + value.error();
          break;
        }
        // Row by row, the measures side by side: with 3 measures, measure 1 of row 2 is at 2 * 3 +
        // 1 = 7. The models use the same layout.
        block.observed[read * measures + m] = *value;
      }
      // The break above leaves only the loop over measures. This one leaves the loop over rows
      // before the increment, so the faulty row is not counted as whole.
      if (block.error) break;
    }
    // A row's own error is kept in preference to the CSV fault, so the message is the one for the
    // earlier place in the file.
    if (!block.error && fault) block.error = job_.place(fault->line) + ": " + fault->message;

    // File by file and measure by measure, the rows read through the
    // kernel; a row a table refuses ends the block there.
    std::size_t good = read;
    block.models.resize(job_.tables.size());
    // Holds one measure's results at a time, and keeps its memory from block to block.
    results_.resize(read);
    for (std::size_t file = 0; file < job_.tables.size(); ++file) {
      if (!job_.evaluating[file]) continue;
      std::vector<ModelResult>& models = block.models[file];
      models.resize(read * measures);
      for (std::size_t m = 0; m < measures; ++m) {
        // The measures share the block's scenarios, so the period has to be set in all rows read
        // before each evaluation.
        for (std::size_t i = 0; i < read; ++i) block.scenarios[i].T = job_.measures[m].period;
        if (auto failed = evaluate(*job_.tables[file], std::span<const Scenario>(block.scenarios.data(), read),
                                   std::span<ModelResult>(results_.data(), read))) {
          // Keeps the earliest refused row over the files and measures. If one measure refuses row
          // 40 and a later one row 60, 40 stands; if a later one refuses row 12, the block ends at
          // 12 with that message. At the same row the first to refuse is named. This also replaces
          // an error from the reading above, which lies after the rows evaluated here.
          if (failed->index < good) {
            good = failed->index;
            const std::string& name = job_.table_names[file];
            block.error = job_.place(records_[block.first_record + failed->index].line) + ": at " +
                          job_.measures[m].name + (name.empty() ? "" : " with " + name) + ", " +
                          std::string(failed->error.message());
          }
        }
        // Copies only the rows still good. A later refusal may lower `good` further; what was
        // copied beyond it is not used, as the sink stops at block.rows.
        for (std::size_t i = 0; i < good; ++i) models[i * measures + m] = results_[i];
      }
    }
    block.rows = good;
  }

 private:
  // A flatfile's -999 in an input's column, read as a number, gives a
  // scenario the reader refuses for a value the file never had: say so.
  std::optional<std::string> missing_input(std::string_view record) {
    // A record that does not split, or has the wrong number of fields, is left to the reader's own
    // message.
    if (split_fields(record, fields_, scratch_) || fields_.size() != job_.columns.names.size()) return std::nullopt;
    for (std::size_t column = 0; column < fields_.size(); ++column) {
      const int input = job_.columns.input_of_column[column];
      // Negative for a column that is not an input of the scenario. A -999 there is no reason for
      // the reader's refusal.
      if (input < 0) continue;
      Expected<double, std::string> value = parse_decimal_double(trimmed(fields_[column]));
      if (value && *value == kMissingValue)
        return ", column " + job_.columns.names[column] + ": found \"" + std::string(fields_[column]) +
               "\": a missing value, and every recording needs its " +
               std::string(kScenarioInputs[static_cast<std::size_t>(input)].name);
    }
    return std::nullopt;
  }

  const FlatfileJob& job_;
  ScenarioRowReader reader_;
  std::vector<CsvRecordPlace> records_;
  std::vector<ModelResult> results_;
  std::vector<std::string_view> fields_;
  std::string scratch_;
};

// The per-recording table of --records: the event, the line, the
// scenario's inputs, the measure, observed and Y, then the terms.
std::vector<std::string> record_columns() {
  // The order must match the cells that the visitor in run() pushes, since the names and the cells
  // are paired by position alone.
  std::vector<std::string> columns = {"event", "line"};
  for (std::string& column : scenario_columns()) columns.push_back(std::move(column));
  columns.emplace_back(kIntensityMeasureColumn);
  for (const char* column :
       {"observed", "y", "total", "between", "within", "normalised_total", "normalised_between", "normalised_within"})
    columns.emplace_back(column);
  return columns;
}

// What one reading of the flatfile does with each recording.
enum class Reading { first, again, records };

// The measures' accumulators, fed in input order. Events are numbered as
// the file first names them, and again for each measure as its recordings
// first name them, since a measure's accumulator counts only the events it
// has recordings of.
class ResidualSink {
 public:
  // The sink of the coefficient file `file`.
  ResidualSink(const FlatfileJob& job, std::size_t file, TotalSigma total) : job_(job), file_(file) {
    accumulators_.assign(job.measures.size(), ResidualAccumulator(total));
    // One table of event numbers a measure; each grows by one slot whenever a new event is met.
    measure_events_.resize(job.measures.size());
    measure_event_counts_.assign(job.measures.size(), 0);
  }

  // The next reading: `revisiting` says which measures take it (for
  // Reading::again); `visitor` takes the terms of Reading::records.
  void start(Reading reading, std::vector<bool> revisiting, Progress* progress,
             const RecordingVisitor* visitor = nullptr) {
    // The accumulators and event numbers are kept from reading to reading, because later readings
    // look events up by them. The row count starts again from 0, so that it can be compared with
    // the first reading's.
    reading_ = reading;
    revisiting_ = std::move(revisiting);
    progress_ = progress;
    visitor_ = visitor;
    rows_ = 0;
  }

  // Feeds one block's whole rows to the accumulators and returns false to stop the reading. The
  // blocks must come in input order, since event numbers follow the order of first appearance and
  // the sums depend on the order of adding.
  bool take(const RecordingBlock& block) {
    const std::size_t measures = job_.measures.size();
    for (std::size_t row = 0; row < block.rows; ++row) {
      std::size_t event = 0;
      if (reading_ == Reading::first) {
        // The size is taken before the insertion, so a new event gets the next free number: the
        // first id 0, the second 1. An id already known keeps its number.
        auto [place, added] = events_.try_emplace(block.events[row], events_.size());
        if (added) {
          // Every measure gets a slot for the new event, whether or not it has a recording of it,
          // so that the event number can index each table.
          for (std::vector<std::size_t>& numbers : measure_events_) numbers.push_back(kNoEvent);
        }
        event = place->second;
      } else {
        // Later readings look events up without adding any: an unknown id means the file is no
        // longer the one first read.
        auto place = events_.find(block.events[row]);
        if (place == events_.end())
          return fail(job_.place(block.lines[row]) + ": the event " + block.events[row] +
                      " was not there at the first reading: the file changed");
        event = place->second;
      }
      for (std::size_t m = 0; m < measures; ++m) {
        const double observed = block.observed[row * measures + m];
        // A missing value leaves the recording out for this measure alone; the other measures of
        // the row still count.
        if (std::isnan(observed)) continue;
        const ModelResult& model = block.models[file_][row * measures + m];
        // The measure's own number for the event. If event A has no PGV and event B has, B is 1 in
        // the file's numbering but 0 for PGV. Numbers thus run without gaps within each measure,
        // which ResidualTrends depends on to spot a new event.
        std::size_t& number = measure_events_[m][event];
        if (number == kNoEvent) {
          // A later reading has a value for an event that had none for this measure at the first,
          // so the accumulator knows nothing of that event.
          if (reading_ != Reading::first) return fail(job_.where + ": the recordings changed between readings");
          number = measure_event_counts_[m]++;
        }
        std::optional<ResidualError> problem;
        if (reading_ == Reading::first) {
          problem = accumulators_[m].add(number, observed, model);
        } else if (reading_ == Reading::again) {
          // Measures that have no pass to make are skipped, even though the row was read for the
          // sake of the others.
          if (revisiting_[m]) problem = accumulators_[m].revisit(number, observed, model);
        } else {
          Expected<RecordResiduals, ResidualError> terms = accumulators_[m].terms(number, observed, model);
          if (!terms) {
            problem = terms.error();
          } else if (std::optional<std::string> fault =
                         (*visitor_)({file_, m, job_.measures[m].name, block.events[row], number, block.lines[row],
                                      block.scenarios[row], observed, model, *terms})) {
            // The visitor's message is passed on as it is, without a line or column, since the
            // trouble may lie in what the visitor writes to and not in the row.
            return fail(std::move(*fault));
          }
        }
        if (problem) {
          return fail(job_.place(block.lines[row]) + ", column " + job_.columns.names[job_.measures[m].column] + ": " +
                      std::string(problem->message()));
        }
      }
    }
    // The rows ahead of an error have been taken by now, so a fault found in one of them is
    // reported before the block's own.
    rows_ += block.rows;
    if (block.error) return fail(*block.error);
    // There is a progress bar at the first reading only; later readings pass null.
    if (progress_ != nullptr) progress_->update(rows_, block.csv.next_offset);
    return true;
  }

  bool fail(std::string message) {
    // Only the first message is kept.
    if (!error_) error_ = std::move(message);
    return false;
  }
  const std::optional<std::string>& error() const { return error_; }
  std::uint64_t rows() const { return rows_; }
  std::vector<ResidualAccumulator>& accumulators() { return accumulators_; }

 private:
  const FlatfileJob& job_;
  std::size_t file_;
  std::vector<ResidualAccumulator> accumulators_;
  std::unordered_map<std::string, std::size_t> events_;
  std::vector<std::vector<std::size_t>> measure_events_;  // by measure, by event: the measure's own number
  std::vector<std::size_t> measure_event_counts_;
  Reading reading_ = Reading::first;
  std::vector<bool> revisiting_;
  Progress* progress_ = nullptr;
  const RecordingVisitor* visitor_ = nullptr;
  std::uint64_t rows_ = 0;
  std::optional<std::string> error_;
};

// The header's measures: those of --imt, or every column named PGA, PGV,
// PGD or SA(T) that is not a scenario input.
Expected<std::vector<Measure>, std::string> header_measures(const FlatfileJob& job, const std::vector<float>& asked) {
  std::vector<Measure> found;
  for (std::size_t column = 0; column < job.columns.names.size(); ++column) {
    // An input's column or the event column is passed over, so that it cannot be taken for
    // observed values as well.
    if (job.columns.input_of_column[column] >= 0 || column == job.event_column) continue;
    const std::string_view name = trimmed(job.columns.names[column]);
    // A column named by a bare number is data, not a measure.
    if (name.empty() || !((name.front() | 0x20) >= 'a' && (name.front() | 0x20) <= 'z')) continue;
    // A name that is no intensity measure is not an error: flatfiles carry other columns too.
    Expected<float, std::string> period = parse_intensity_measure(name);
    if (!period) continue;
    // Compares periods, not names, so two spellings of the same measure are caught as well. It
    // also means that at most one column can match a period asked for below.
    for (const Measure& before : found) {
      if (before.period == *period)
        return unexpected("the columns " + job.columns.names[before.column] + " and " + job.columns.names[column] +
                          " are both " + before.name);
    }
    found.push_back({*period, column, intensity_measure_name(*period)});
  }
  if (asked.empty()) {
    if (found.empty()) return unexpected(std::string("no column of observed values: name them PGA, PGV or SA(T)"));
    return found;
  }
  std::vector<Measure> chosen;
  // The measures come out in the order of --imt, which is then the order of the output rows, and
  // not in the order of the columns.
  for (float period : asked) {
    const Measure* match = nullptr;
    for (const Measure& measure : found) {
      if (measure.period == period) match = &measure;
    }
    if (match == nullptr) return unexpected("no column of " + intensity_measure_name(period) + " observed values");
    chosen.push_back(*match);
  }
  return chosen;
}

// The cells of one measure's summary; NaN where there is no value.
void append_summary_cells(std::vector<Cell>& cells, const ResidualSummary& summary) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  cells.push_back(Cell::integer(static_cast<std::int64_t>(summary.records)));
  cells.push_back(Cell::integer(static_cast<std::int64_t>(summary.events)));
  cells.push_back(Cell::real64(summary.bias));
  // Without a fit every value of it becomes NaN, so a row has the same number of cells whether the
  // fit succeeded or not.
  const ResidualFit fit = summary.fit ? *summary.fit : ResidualFit{none, none, none, std::nullopt, none, none, none};
  for (double value :
       {fit.c, fit.c_standard_error, fit.tau, fit.tau_standard_error.value_or(none), fit.phi, fit.phi_standard_error,
        summary.model_tau, summary.model_phi, summary.likelihood, summary.log_likelihood_score})
    cells.push_back(Cell::real64(value));
}

// The order is that of the cells in append_summary_cells; a name added here needs its cell there.
constexpr std::initializer_list<const char*> kSummaryColumns = {"records",
                                                                "events",
                                                                "bias",
                                                                "c",
                                                                "c_standard_error",
                                                                "tau_fit",
                                                                "tau_fit_standard_error",
                                                                "phi_fit",
                                                                "phi_fit_standard_error",
                                                                "model_tau",
                                                                "model_phi",
                                                                "lh",
                                                                "llh"};

// The flatfile read once more, its header as at the first reading; nothing
// after a fault has been reported.
std::unique_ptr<StreamedInput> open_again(const std::string& path, const std::string& header, const FlatfileJob& job) {
  std::unique_ptr<StreamedInput> input = StreamedInput::open(job.command, path);
  if (!input) return nullptr;
  const std::optional<std::string> again = input->read_header(job.command);
  if (!again) return nullptr;
  // Compared as text, before any row is read: with another header, the column positions found at
  // the first reading would point at other data.
  if (*again != header) {
    report_error(job.command, job.where + ": the header changed between readings");
    return nullptr;
  }
  return input;
}

// One reading through the workers into the sinks of the files the job
// evaluates; the first fault, in file order, after it has been reported.
std::optional<std::string> read_through(StreamedInput& input, const FlatfileJob& job, std::vector<ResidualSink>& sinks,
                                        unsigned threads) {
  // The first function fills a block, the second makes a worker's evaluator, and the third takes
  // finished blocks in input order. Returning false from the third ends the reading early.
  run_in_order<RecordingBlock>(
      threads, [&](RecordingBlock& block) { return input.next(block); }, [&] { return RecordingEvaluator(job); },
      [&](const RecordingBlock& block) {
        // Each evaluated file's sink gets the same block, so one reading and one parsing of the
        // rows serve all of them.
        for (std::size_t file = 0; file < sinks.size(); ++file) {
          if (job.evaluating[file] && !sinks[file].take(block)) return false;
        }
        return true;
      },
      warn_of_fewer_threads(job.command));
  // A stop signal ends the reading early; residuals of part of the file
  // are no answer, so nothing is written.
  throw_if_stopped();
  for (std::size_t file = 0; file < sinks.size(); ++file) {
    if (job.evaluating[file] && sinks[file].error()) return sinks[file].error();
  }
  // Looked at after the sinks, because a fault they found lies in rows that were handed over
  // before the input failed.
  if (input.error()) return job.place(input.error()->line) + ": " + input.error()->message;
  return std::nullopt;
}

// Every coefficient file's summaries, file by file and measure by measure,
// NaN where a value cannot be had (with a warning that names the file when
// there are several): one reading for all of the files, as many more as
// their accumulators need, and, with `visitor`, one a file for the terms
// (so that they come file by file). `input` is the flatfile opened and past
// its header. Nothing after a fault has been reported.
std::optional<std::vector<std::vector<ResidualSummary>>> residuals_of(const ResidualsOptions& options, FlatfileJob& job,
                                                                      std::unique_ptr<StreamedInput> input,
                                                                      const std::string& header, unsigned threads,
                                                                      const RecordingVisitor* visitor) {
  const std::string_view command = job.command;
  const TotalSigma total = options.sigma == "sigarb" ? TotalSigma::sigarb : TotalSigma::sigt;
  const std::size_t files = job.tables.size();
  std::vector<ResidualSink> sinks;
  // The sinks keep a reference to the job and read `evaluating` and the columns through it, so the
  // job must outlive them.
  for (std::size_t file = 0; file < files; ++file) sinks.emplace_back(job, file, total);
  // Reports a problem if there is one and tells whether there was, so that callers can return at
  // once.
  const auto fault = [&](const std::optional<std::string>& problem) {
    if (problem) report_error(command, *problem);
    return problem.has_value();
  };
  {
    Progress progress(input->size());
    job.evaluating.assign(files, true);
    // The sinks keep a pointer to this Progress, which goes out of scope with the block. The loop
    // below starts every sink again with a null pointer before another reading.
    for (ResidualSink& sink : sinks) sink.start(Reading::first, {}, &progress);
    const std::optional<std::string> problem = read_through(*input, job, sinks, threads);
    // Clears the bar before a fault is reported, so that the message does not run into it.
    progress.finish();
    if (fault(problem)) return std::nullopt;
  }
  // Every file is evaluated at the first reading, so each sink has counted the same rows and the
  // first one's count stands for them all.
  const std::uint64_t rows = sinks.front().rows();
  // A reading of the files `evaluating` marks, each sink started already.
  const auto read_again = [&]() {
    std::unique_ptr<StreamedInput> again = open_again(options.flatfile, header, job);
    if (!again || fault(read_through(*again, job, sinks, threads))) return false;
    for (std::size_t file = 0; file < files; ++file) {
      // A file that only lost or gained rows of known events would pass the checks in take(); the
      // row count catches it.
      if (!job.evaluating[file] || sinks[file].rows() == rows) continue;
      report_error(command, job.where + ": " + std::to_string(sinks[file].rows()) + " rows at a later reading, " +
                                std::to_string(rows) + " at the first: the file changed");
      return false;
    }
    return true;
  };
  // The exact median of LH past 65,536 recordings: more readings.
  for (;;) {
    bool again = false;
    for (std::size_t file = 0; file < files; ++file) {
      std::vector<bool> revisiting;
      // next_pass is asked of every accumulator in every round, without stopping at the first that
      // says yes, because each answer is needed to tell which measures take part in the coming
      // reading.
      for (ResidualAccumulator& accumulator : sinks[file].accumulators()) revisiting.push_back(accumulator.next_pass());
      // A file takes part if one or more of its measures do; the others are spared the evaluation.
      job.evaluating[file] = std::find(revisiting.begin(), revisiting.end(), true) != revisiting.end();
      again = again || job.evaluating[file];
      // Sinks without a pass to make are started too. They are given no blocks, and read_again
      // leaves them out of its row count.
      sinks[file].start(Reading::again, std::move(revisiting), nullptr);
    }
    if (!again) break;
    // Standard input cannot be read from its start again, so the need for a second reading ends
    // the run here.
    if (options.flatfile == "-") {
      report_error(command, "standard input: more than " + std::to_string(StreamedMedian::kKept) +
                                " recordings of a measure: the exact median of LH reads the flatfile again; give "
                                "it as a file, not standard input");
      return std::nullopt;
    }
    if (!read_again()) return std::nullopt;
  }
  // One file a reading, with just that file evaluated, so that the visitor gets all of the first
  // file's recordings before the second's. It follows the loop above, so the accumulators have no
  // passes left when they are asked for terms.
  for (std::size_t file = 0; visitor != nullptr && file < files; ++file) {
    job.evaluating.assign(files, false);
    job.evaluating[file] = true;
    sinks[file].start(Reading::records, {}, nullptr, visitor);
    if (!read_again()) return std::nullopt;
  }

  std::vector<std::vector<ResidualSummary>> of_files;
  for (std::size_t file = 0; file < files; ++file) {
    const std::string& label = job.table_names[file];
    const std::string about = label.empty() ? std::string() : label + ": ";
    std::vector<ResidualSummary>& summaries = of_files.emplace_back();
    for (std::size_t m = 0; m < job.measures.size(); ++m) {
      const Measure& measure = job.measures[m];
      // A summary that cannot be had is a warning and not a fault: the measure keeps its place
      // with NaN values, so that the summaries still line up with the job's measures.
      Expected<ResidualSummary, ResidualError> summary = sinks[file].accumulators()[m].summary();
      ResidualSummary& shown = summaries.emplace_back();
      if (summary) {
        shown = *summary;
        if (!summary->fit)
          report_warning(command, about + measure.name + ": no fit: " + std::string(summary->fit.error().message()));
      } else {
        report_warning(command, about + measure.name + ": " + std::string(summary.error().message()));
        const double none = std::numeric_limits<double>::quiet_NaN();
        shown.bias = shown.model_tau = shown.model_phi = shown.likelihood = shown.log_likelihood_score = none;
      }
    }
  }
  return of_files;
}

// LLH over every measure's recordings together: each measure's LLH weighted
// by its records.
double pooled_log_likelihood_score(const std::vector<ResidualSummary>& summaries) {
  // For example, 100 records with an LLH of 1.5 and 300 with 2.5 give (150 + 750) / 400 = 2.25.
  double sum = 0, records = 0;
  for (const ResidualSummary& summary : summaries) {
    // A measure without records has no score; its NaN times 0 would still be NaN and spoil the
    // sum.
    if (summary.records == 0) continue;
    sum += static_cast<double>(summary.records) * summary.log_likelihood_score;
    records += static_cast<double>(summary.records);
  }
  return records > 0 ? sum / records : std::numeric_limits<double>::quiet_NaN();
}

// w_k = 2^-LLH_k / sum_j 2^-LLH_j, taken relative to the lowest LLH so that
// no power underflows to 0 for all of them.
std::vector<double> likelihood_weights(const std::vector<double>& scores) {
  // Scores of 1 and 2 give powers 2^0 = 1 and 2^-1 = 0.5, and so weights of 2/3 and 1/3. Scores of
  // 2000 and 2001 give the same weights, though 2^-2000 itself is 0 in a double. A NaN score does
  // not become the lowest, but it makes the sum, and with it every weight, NaN.
  double lowest = HUGE_VAL;
  for (double score : scores) lowest = std::min(lowest, score);
  std::vector<double> weights;
  double sum = 0;
  for (double score : scores) sum += weights.emplace_back(std::exp2(lowest - score));
  for (double& weight : weights) weight /= sum;
  return weights;
}

}  // namespace

std::optional<ResidualsResult> compute_residuals(std::string_view command, const ResidualsOptions& options,
                                                 const RecordingVisitor* visitor) {
  std::vector<float> asked;
  if (!options.imts.empty()) {
    asked = option_periods("--imt", options.imts);
    // Compared after parsing, so the same measure written in two ways counts as given twice. The
    // check costs a pass over the pairs, which is nothing for a list typed by hand.
    for (std::size_t i = 0; i < asked.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (asked[i] == asked[j])
          throw CLI::ValidationError("--imt", intensity_measure_name(asked[i]) + " is given twice");
      }
    }
  }
  // Faults in the options are thrown as validation errors before any file is opened; faults in the
  // data, further down, are reported and end in an empty result.
  if (trimmed(options.event_column).empty())
    throw CLI::ValidationError("--event-column", "the name of the event id column is empty");
  const std::size_t files = options.coefficient_files.size();
  if (options.flatfile == "-" && files > 1)
    throw CLI::ValidationError("--coefs",
                               "a ranking of several coefficient files: give it as a file, not standard input");
  std::optional<ColumnMapping> mapping;
  if (!options.columns.empty() || !options.column_entries.empty()) {
    std::vector<ColumnEntry> entries;
    for (const std::string& text : options.column_entries) {
      Expected<ColumnEntry, std::string> entry = parse_column_entry(text);
      if (!entry) throw CLI::ValidationError("--column", entry.error());
      entries.push_back(std::move(*entry));
    }
    // Starts from the named mapping when --columns gives one and from an empty one otherwise, then
    // puts the --column entries over it.
    Expected<ColumnMapping, std::string> mapped =
        with_entries(options.columns == "ngaw2" ? ngaw2_mapping() : ColumnMapping{}, entries);
    if (!mapped) throw CLI::ValidationError("--column", mapped.error());
    mapping = std::move(*mapped);
    // With a mapping, the event column is looked up below under kEventKey in the mapped header, so
    // another name given here would never be found.
    if (options.event_column != kEventKey)
      throw CLI::ValidationError("--event-column", "with a column mapping the event id column is --column event=NAME");
  }

  // All tables are loaded before the job takes their addresses; adding one later could move the
  // others and leave the job's pointers dangling.
  std::vector<CoefficientTable> tables;
  for (const std::string& path : options.coefficient_files) {
    std::optional<CoefficientTable> table = load_coefficients(command, path);
    if (!table) return std::nullopt;
    tables.push_back(std::move(*table));
  }
  FlatfileJob job;
  job.command = command;
  std::unique_ptr<StreamedInput> input = StreamedInput::open(command, options.flatfile);
  if (!input) return std::nullopt;
  job.where = input->where();
  // The header as the file has it, kept unmapped so that open_again can compare it with what a
  // later reading finds.
  const std::optional<std::string> header = input->read_header(command);
  if (!header) return std::nullopt;
  // Returns the empty optional itself, so that each check below can report and leave in one
  // statement.
  const auto header_fault = [&](const std::string& problem) {
    report_error(command, job.place(1) + " (the header): " + problem);
    return std::nullopt;
  };
  HeaderReading reading;
  reading.delimiter = ',';  // the rows are split at commas below
  reading.period_column = false;
  // With a mapping, the header is read as the plain form's, and the file's
  // own names come back for the messages.
  std::optional<std::vector<std::string>> file_names;
  std::string plain_header = *header;
  if (mapping) {
    std::vector<std::string_view> fields;
    std::string scratch;
    if (auto fault = split_fields(*header, fields, scratch))
      return header_fault("not a CSV header: " + std::string(fault->message));
    // Copied into strings, as the fields are views that do not outlast this block.
    file_names.emplace(fields.begin(), fields.end());
    Expected<MappedHeader, std::string> mapped = map_flatfile_header(*file_names, *mapping);
    if (!mapped) return header_fault(mapped.error());
    plain_header = std::move(mapped->header);
    job.rake_column = mapped->rake_column;
    // The rake gives Frv and Fnm: no defaults are taken for them.
    for (std::size_t i = 0; i < kScenarioInputs.size(); ++i) {
      const bool flag = kScenarioInputs[i].field == &Scenario::Frv || kScenarioInputs[i].field == &Scenario::Fnm;
      if (flag && job.rake_column) reading.given[i] = true;
    }
  }
  // Reads the plain form of the header whether it was mapped or not, so the rest of the setup is
  // the same for both.
  Expected<ScenarioColumns, std::string> columns = read_scenario_header(plain_header, reading);
  if (!columns) return header_fault(columns.error());
  report_header_notes(command, job.where, *columns);
  job.columns = std::move(*columns);
  std::optional<std::size_t> event_column = find_named_column(job.columns, options.event_column);
  // With a mapping, the remedy is a --column entry, so the message differs from the plain one.
  if (!event_column && mapping) return header_fault("the mapping names no event id column: add --column event=NAME");
  if (!event_column)
    return header_fault("no column named " + options.event_column +
                        "; a flatfile needs an event id column (--event-column) besides the scenario's inputs");
  // Has to be set before header_measures, which passes over this column.
  job.event_column = *event_column;
  Expected<std::vector<Measure>, std::string> measures = header_measures(job, asked);
  if (!measures) return header_fault(measures.error());
  job.measures = std::move(*measures);
  // The file's own names go in only now: the look-ups above need the plain names, and from here on
  // the names serve messages.
  if (file_names) job.columns.names = std::move(*file_names);
  std::vector<float> periods;
  for (const Measure& measure : job.measures) periods.push_back(measure.period);
  for (const CoefficientTable& table : tables) {
    // Every coefficient file has to serve the periods of all the measures; one that cannot ends
    // the run here, before any row is read.
    if (!interpolated_table_periods(command, table, periods, options.exact_periods)) return std::nullopt;
  }

  // hardware_concurrency may return 0 when the number is unknown; at least one worker is used
  // then.
  const unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t k = 0; k < files; ++k) {
    job.tables.push_back(&tables[k]);
    job.table_names.push_back(files > 1 ? options.coefficient_files[k] : std::string());
  }
  std::optional<std::vector<std::vector<ResidualSummary>>> summaries =
      residuals_of(options, job, std::move(input), *header, threads, visitor);
  if (!summaries) return std::nullopt;
  // The summaries are indexed by coefficient file first and then by measure, in the order of the
  // result's measures.
  ResidualsResult result;
  for (const Measure& measure : job.measures) result.measures.push_back({measure.period, measure.name});
  result.summaries = std::move(*summaries);
  return result;
}

// The options are bound by reference and filled when the command line is parsed, so they must live
// at least until then. The reader changes only the wording of the help, not which options there
// are.
void add_residuals_options(CLI::App& command, ResidualsOptions& options, ResidualsReader reader) {
  const bool table = reader == ResidualsReader::table;
  command
      .add_option("--coefs", options.coefficient_files,
                  table ? "The coefficient file; given more than once, the files side by side with their LLH weights"
                        : "The coefficient file")
      ->type_name("FILE")
      ->capture_default_str();
  command
      .add_option("flatfile", options.flatfile,
                  table ? "The flatfile CSV, or - for standard input" : "The flatfile CSV")
      ->type_name(table ? "FLATFILE|-" : "FLATFILE")
      ->required();
  command
      .add_option("--imt", options.imts,
                  "The measures, each a column of the flatfile (default: every one), e.g. PGA,SA(1.0)")
      ->type_name("IMT[,IMT...]");
  add_exact_periods_option(command, options.exact_periods);
  command
      .add_option("--columns", options.columns,
                  "The flatfile's column names: ngaw2 for the NGA-West2 flatfile's (" + ngaw2_mapping_text() + ")")
      ->check(CLI::IsMember({"ngaw2"}))
      ->type_name("NAME");
  // One value for each --column: without allow_extra_args(false), an option held in a vector would
  // go on and swallow the flatfile's name after it.
  command
      .add_option("--column", options.column_entries,
                  "Repeatable: a column of the flatfile by its own name, KEY=NAME, KEY event (the event id), rake "
                  "(degrees, for frv and fnm), an input's column (mw, rrup, ..., z25 (m) for metres) or a measure "
                  "(PGA, PGV, SA(T)); over --columns where both map a KEY")
      ->type_name("KEY=NAME")
      ->allow_extra_args(false);
  command.add_option("--event-column", options.event_column, "The column of event ids")
      ->type_name("NAME")
      ->capture_default_str();
  command.add_option("--sigma", options.sigma, "The total standard deviation: sigt or sigarb")
      ->check(CLI::IsMember({"sigt", "sigarb"}))
      ->capture_default_str();
  command.add_option("--threads", options.threads, "Worker threads (default: the number of cores)")
      ->check(CLI::Range(1u, 1024u));
}

namespace {

int run(const Options& options) {
  const ResidualsOptions& inputs = options.inputs;
  // The terms need the finished event sums, so --records reads the flatfile again after the first
  // reading.
  if (inputs.flatfile == "-" && !options.records.empty())
    throw CLI::ValidationError("--records", "reads the flatfile twice: give it as a file, not standard input");
  const std::size_t files = inputs.coefficient_files.size();
  const OutputFormat format = options.format == "json" ? OutputFormat::json : OutputFormat::csv;
  // With several coefficient files every row says whose it is.
  const auto labelled = [&](std::vector<std::string> names) {
    if (files > 1) names.insert(names.begin(), "coefs");
    return names;
  };
  std::optional<WholeFileStream> records_file;
  std::optional<TableWriter> records_writer;
  std::optional<RecordingVisitor> write_record;
  std::vector<Cell> cells;
  if (!options.records.empty()) {
    records_file.emplace(options.records);
    if (auto problem = records_file->open()) {
      report_error(kCommand, *problem);
      return kDataFault;
    }
    records_writer.emplace(format, labelled(record_columns()));
    // Called for each recording and measure during the last readings. The cells must follow the
    // order of record_columns, with the coefficient file in front when there are several. What
    // append returns goes back to the sink, so a failed write stops the reading.
    write_record = [&](const RecordingTerms& r) {
      cells.clear();
      if (files > 1) cells.push_back(Cell::text(inputs.coefficient_files[r.file]));
      cells.push_back(Cell::text(r.event));
      cells.push_back(Cell::integer(static_cast<std::int64_t>(r.line)));
      append_scenario_cells(cells, r.scenario);
      cells.push_back(Cell::text(r.measure_name));
      cells.push_back(Cell::real64(r.observed));
      cells.push_back(Cell::real(r.model.Y));
      for (double value : {r.terms.total, r.terms.between, r.terms.within, r.terms.normalised_total,
                           r.terms.normalised_between, r.terms.normalised_within})
        cells.push_back(Cell::real64(value));
      std::string row;
      records_writer->row(row, cells);
      return records_file->append(row);
    };
  }
  const auto records_fault = [&](const std::optional<std::string>& problem) {
    if (problem) report_error(kCommand, *problem);
    return problem.has_value();
  };
  // The beginning goes out before the computation, because the rows are appended while it runs.
  if (records_writer) {
    std::string begin;
    records_writer->begin(begin);
    if (records_fault(records_file->append(begin))) return kDataFault;
  }

  std::optional<ResidualsResult> result = compute_residuals(kCommand, inputs, write_record ? &*write_record : nullptr);
  if (!result) return kDataFault;
  // The records file is ended and committed before the summary is written, so a failure there
  // leaves standard output empty. After a failed computation it is not committed at all.
  if (records_writer) {
    std::string end;
    records_writer->end(end);
    if (records_fault(records_file->append(end)) || records_fault(records_file->commit())) return kDataFault;
  }

  std::vector<std::string> summary_columns = {std::string(kIntensityMeasureColumn)};
  summary_columns.insert(summary_columns.end(), kSummaryColumns.begin(), kSummaryColumns.end());
  if (files > 1) summary_columns.emplace_back("weight");
  TableWriter writer(format, labelled(std::move(summary_columns)));
  std::vector<double> scores;
  // One score a coefficient file, over all its measures, so a file's weight is the same in each of
  // its rows.
  for (const auto& of_file : result->summaries) scores.push_back(pooled_log_likelihood_score(of_file));
  const std::vector<double> weights = likelihood_weights(scores);
  std::string out;
  writer.begin(out);
  // The measure is the outer loop, so that the files' rows for one measure stand together, while
  // the summaries are indexed by file first.
  for (std::size_t m = 0; m < result->measures.size(); ++m) {
    for (std::size_t k = 0; k < files; ++k) {
      cells.clear();
      if (files > 1) cells.push_back(Cell::text(inputs.coefficient_files[k]));
      cells.push_back(Cell::text(result->measures[m].name));
      append_summary_cells(cells, result->summaries[k][m]);
      if (files > 1) cells.push_back(Cell::real64(weights[k]));
      writer.row(out, cells);
    }
  }
  writer.end(out);
  // The whole table is built in memory first and written in one go.
  return write_or_report(kCommand, out);
}

}  // namespace

void add_residuals_command(CLI::App& app, CommandStatus& status) {
  auto [command, options] = add_command<Options>(
      app, status, "residuals", "Residuals of recorded motions: between- and within-event terms, fit and scores", run);
  command->footer(wrapped(
      "A flatfile is a CSV of recordings, one a row: an event id column (event, or --event-column), the scenario's "
      "inputs by name (" +
      scenario_columns_text(false) +
      ") and observed values in columns named PGA, PGV or SA(T) "
      "(g; PGV cm/s). An empty field, -999 or nan is a missing value: that recording is left out for that measure "
      "alone. Events are told apart by their ids, numbered in the order they first appear.\n"
      "A flatfile with other names: --columns ngaw2 reads the NGA-West2 flatfile's, --column KEY=NAME any other "
      "(e.g. --column mw=\"Earthquake Magnitude\" --column event=EQID --column \"SA(1.0)=T1.000S\"). With a "
      "mapping only the mapped columns are read, and a mapped column the file lacks is refused; a rake in "
      "(30, 150) is reverse faulting, in (-150, -30) normal, else strike-slip.\n"
      "For each recording and measure: the total residual r = ln(observed) - ln(Y); its event's between-event term "
      "dB = sum(r / phi^2) / (1 / tau^2 + sum(1 / phi^2)) over the event's recordings, phi the model's Sigma and "
      "tau its Tau; the within-event term dW = r - dB; each divided by its standard deviation (--records).\n"
      "Standard output, one row a measure: imt, records, events, bias (the mean r), the maximum-likelihood fit of "
      "r = c + eta + eps, eta ~ N(0, tau_fit^2), eps ~ N(0, phi_fit^2) (c, tau_fit, phi_fit and their standard "
      "errors; tau_fit 0 has none), model_tau (the mean Tau over the events), model_phi (the root mean square "
      "Sigma over the recordings), lh (the median of 2 (1 - Phi(|r / sigma|))) and llh (-1/N times the sum of "
      "log2 of the normal density of ln(observed) about ln(Y) with sigma), sigma the model's SigT, or SigArb with "
      "--sigma sigarb. A value that cannot be had (a measure without recordings, a fit without a maximum) is nan "
      "(null in JSON), with a warning.\n"
      "With --coefs given more than once, each file's rows stand beside the others', measure by measure, with the "
      "columns coefs (the file) first and weight last: w = 2^-LLH / (the sum of 2^-LLH over the files), LLH over "
      "every measure's recordings together; --records rows begin with coefs too.\n"
      "The flatfile is read once for up to 65,536 recordings a measure, three more times past that, each reading "
      "serving every coefficient file, and once more for each file's --records: standard input serves only a single "
      "reading, and one coefficient file. Nothing is written until every row is read; the output is the same for any "
      "number of threads."));
  // The table wording, since this command takes several coefficient files and can read standard
  // input.
  add_residuals_options(*command, options->inputs, ResidualsReader::table);
  add_output_options(*command, options->format);
  command
      ->add_option("--records", options->records,
                   "A file for the terms of every recording and measure: event, line, the scenario's inputs, "
                   "imt, observed, y, total, between, within and the three normalised")
      ->type_name("FILE");
}

}  // namespace vesk::tool
