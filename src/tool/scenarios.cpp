// vesk scenarios: a CSV of scenarios in, one output row per input row, in
// input order. The reading thread cuts the input into blocks of whole
// records; worker threads find, read and evaluate the records of a block
// (tool/scenario_blocks.h); the writer puts blocks out in input order
// (tool/ordered_pipeline.h).
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/csv_input.h"
#include "tool/csv_reader.h"
#include "tool/interpolated_periods.h"
#include "tool/number_text.h"
#include "tool/ordered_pipeline.h"
#include "tool/progress.h"
#include "tool/scenario_blocks.h"
#include "tool/scenario_csv.h"
#include "tool/scenario_options.h"
#include "tool/stop_signals.h"
#include "tool/streamed_input.h"
#include "tool/validity_ranges.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kCommand = "scenarios";

// Epsilons and inputs stay as text here and are read in run(), where a malformed one can be
// reported with its option's name.
struct Options {
  CommonOptions common;
  std::string input = "-";
  std::vector<std::string> epsilon_texts;
  SecondaryOptions inputs;
  unsigned threads = 0;
  std::string delimiter;
  bool decimal_comma = false;
  std::string prefix;
  bool allow_extreme = false;
  bool allow_nonfinite = false;
  bool exact_periods = false;
};

// Refuses an input option whose value no row could take, before any output:
// the options' values with neutral ones for the rest, checked as a row is.
void check_input_options(const SecondaryOptions& inputs) {
  const GivenInputs given = inputs.given_inputs();
  const auto index = [](float Scenario::*field) {
    // The position in the table is also the position in `given`; it comes from the address of the
    // table's own element.
    return static_cast<std::size_t>(&scenario_input(field) - kScenarioInputs.data());
  };
  const auto is_given = [&](float Scenario::*field) { return given[index(field)]; };
  // scenario() would silently take the first of several periods, so "1,2" has to be refused before
  // it is called.
  if (is_given(&Scenario::T) && option_periods("--period", *inputs.given[index(&Scenario::T)]).size() != 1) {
    throw CLI::ValidationError("--period",
                               "one period for the rows, found \"" + *inputs.given[index(&Scenario::T)] + "\"");
  }
  Scenario probe = inputs.scenario();
  // The values filled in must not cause a problem of their own. With only --rjb 20, Rrup becomes
  // 20 as well, since Rjb must not exceed Rrup; with only --rrup 5, Rjb becomes 5. Rrup is settled
  // first because Rjb is copied from it.
  if (!is_given(&Scenario::Mw)) probe.Mw = 6;
  if (!is_given(&Scenario::Rrup)) probe.Rrup = is_given(&Scenario::Rjb) ? probe.Rjb : 10;
  if (!is_given(&Scenario::Rjb)) probe.Rjb = probe.Rrup;
  std::optional<ScenarioProblem> problem = check_scenario(probe);
  if (!problem) return;
  const ScenarioInput* input = find_scenario_input(problem->input);
  // A problem with an input that was not given concerns a filled-in value, which the rows may
  // replace with a fitting one, so it is let through here.
  if (input && is_given(input->field)) {
    throw CLI::ValidationError("--" + std::string(input->column), describe_problem(probe, *problem));
  }
}

// --delimiter: "," ";" or "tab" (a tab character too).
std::optional<char> delimiter_option(const std::string& text) {
  // No value means the separator is to be found from the header.
  if (text.empty()) return std::nullopt;
  if (text == "tab" || text == "\t") return '\t';
  return text.front();
}

// Works from the cheapest check to the rows: option texts, input, coefficient table, header,
// shared period. Nothing goes to the output until the header is written, so a run refused on any
// of these leaves no partial output. Malformed options leave by exception; the other failures
// return an exit status.
int run(const Options& options) {
  ScenarioJob job;
  job.format = options.common.output_format(true);
  job.periods = period_rule(options.exact_periods);
  for (const std::string& text : options.epsilon_texts) {
    // Repeated options and lists add up in order: --epsilon 1,-1 --epsilon 2 gives 1, -1, 2.
    for (const std::string& part : split_list(text)) {
      Expected<float, std::string> epsilon = parse_real(part);
      if (!epsilon) throw CLI::ValidationError("--epsilon", "\"" + part + "\": " + epsilon.error());
      job.epsilons.push_back(*epsilon);
    }
  }
  check_input_options(options.inputs);
  job.defaults = options.inputs.scenario();
  std::unique_ptr<StreamedInput> input = StreamedInput::open(kCommand, options.input);
  if (!input) return kDataFault;
  job.where = input->where();

  std::optional<CoefficientTable> table = load_coefficients(kCommand, options.common.coefficient_file);
  if (!table) return kDataFault;
  // The job holds a pointer into `table`, so the table must stay alive and in place until
  // stream_blocks returns.
  job.table = &*table;

  const std::optional<std::string> header_record = input->read_header(kCommand);
  if (!header_record) return kDataFault;
  // Result names are worked out before the header is read, because reading it takes them, along
  // with the inputs that options supply, into account.
  HeaderReading reading{delimiter_option(options.delimiter), options.decimal_comma,
                        result_column_names(options.prefix, job.epsilons)};
  reading.given = options.inputs.given_inputs();
  reading.options_give_inputs = true;
  reading.separator_options = true;
  Expected<ScenarioColumns, std::string> columns = read_scenario_header(*header_record, reading);
  if (!columns) {
    report_error(kCommand, job.place(1) + " (the header): " + columns.error());
    return kDataFault;
  }
  // With the comma in both roles, "1,5" could be one number or two fields. The test has to wait
  // until here, because the separator may come from the header rather than from --delimiter.
  if (columns->decimal_comma && columns->delimiter == ',') {
    report_error(kCommand, job.place(1) +
                               " (the header): --decimal-comma needs a separator other than the comma "
                               "(the header's is the comma; --delimiter gives another)");
    return kUsageError;
  }
  report_header_notes(kCommand, job.where, *columns);
  // A negative entry means that the header has no column for the input; the entries are in table
  // order.
  const bool period_column =
      columns->column_of_input[static_cast<std::size_t>(&scenario_input(&Scenario::T) - kScenarioInputs.data())] >= 0;
  if (!period_column) {
    // Without a period column all rows share job.defaults.T, so a period the table cannot serve is
    // reported once, before any output, instead of at the rows.
    if (Expected<PeriodRows, EvaluationError> rows = find_period_rows(*table, job.defaults.T, job.periods); !rows) {
      report_error(kCommand, "--period: " + evaluation_error_message(*table, job.defaults.T, rows.error()));
      return kDataFault;
    }
  }
  // `columns` is moved from here on; read job.columns instead. The header writer below needs it
  // filled, as well as the format and epsilons.
  job.columns = std::move(*columns);
  job.allow_extreme = options.allow_extreme;
  job.allow_nonfinite = options.allow_nonfinite;
  std::string header;
  ScenarioRowWriter(job.columns, job.format, job.epsilons).write_header(header, *header_record);
  if (write_or_report(kCommand, header) != kSuccess) return kDataFault;

  // The lambda makes evaluators on demand, all built from the same job, so the job must be
  // complete by now and must not change while blocks are being worked on.
  return stream_blocks(kCommand, *input, options.threads, [&] { return BlockEvaluator(job); });
}

}  // namespace

void add_scenarios_command(CLI::App& app, CommandStatus& status) {
  auto [command, options] =
      add_command<Options>(app, status, "scenarios", "Evaluate every scenario of a CSV file", run);
  // The column names, aliases and ranges are taken from functions, but the rules on periods and
  // the list of output columns are plain text and must be updated by hand when the behaviour
  // changes.
  command->footer(wrapped(
      "Evaluate every scenario of a CSV file: one output row per input row, in input order. Columns by name, "
      "in any case and any order: " +
      scenario_columns_text() +
      ". Other columns pass through unchanged.\n"
      "An input option (--mw, --rrup, ..., --period) gives that input's value to every row when the input has no "
      "column of it, as for the output of vesk distances: vesk scenarios --period 1 --vs30 400; a column present "
      "wins over its option.\n"
      "Names match ignoring case, blanks, '.', '_', '-' and a unit in parentheses or brackets: Z2.5 (km) is z25. "
      "A unit must be the input's; m for a depth or distance is converted to km. Aliases: " +
      column_aliases_text() +
      ".\n"
      "The separator (comma, semicolon or tab) is found from the header; rows of empty cells are skipped.\n"
      "A period is a number of seconds, SA(T), PGA, PGV or PGD; one between two of the table's periods is "
      "interpolated (ln y and the standard deviations linear in ln T between the two rows' results) unless "
      "--exact-periods; one beyond them is refused.\n"
      "Output: the input columns, then imt (the period's name: SA(0.2), PGA), y (g; PGV in cm/s), sigma, tau, sigt, "
      "sigarb (natural-log units), interpolated (1 where the results are interpolated, else 0; a note on standard "
      "error names those periods), then y_eps<e> = y * exp(e * sigt) for each --epsilon (--prefix PFX before each "
      "name). JSON output is one object per line.\n" +
      ranges_footer_text("a warning, summed up for the file")));
  add_common_options(*command, options->common);
  command->add_option("input", options->input, "The scenario CSV file, or - for standard input")
      ->type_name("INPUT|-")
      ->capture_default_str();
  // An option bound to a vector would by default go on taking the arguments after it, so
  // "--epsilon 1 input.csv" would swallow the file name. With extra arguments off, each --epsilon
  // takes one text and can be repeated.
  command->add_option("--epsilon", options->epsilon_texts, "Numbers of standard deviations, e.g. 1,-1")
      ->type_name("E[,E...]")
      ->allow_extra_args(false);
  add_threads_option(*command, options->threads);
  add_exact_periods_option(*command, options->exact_periods);
  // The check admits just these three, so delimiter_option can take the first character of
  // whatever is not "tab".
  command->add_option("--delimiter", options->delimiter, "The field separator (default: found from the header)")
      ->check(CLI::IsMember({",", ";", "tab"}))
      ->type_name(",|;|tab");
  command->add_flag("--decimal-comma", options->decimal_comma,
                    "Numbers have a decimal comma (with a semicolon or tab separator)");
  command->add_option("--prefix", options->prefix, "Put PFX before the names of the output columns")
      ->type_name("PFX")
      ->check([](const std::string& prefix) {
        // In a CLI11 check an empty string means accepted and any other is the error message. The
        // characters refused are those that would split or quote a name in the output's header.
        return prefix.find_first_of(",;\t\"\r\n") == std::string::npos ? std::string()
                                                                       : std::string("a separator, quote or line end");
      });
  add_allow_extreme_option(*command, options->allow_extreme);
  add_allow_nonfinite_option(*command, options->allow_nonfinite);
  // Adds an option for every entry of kScenarioInputs, so no option added above may share a name
  // with a column: CLI11 refuses duplicates.
  add_column_options(*command, options->inputs);
}

}  // namespace vesk::tool
