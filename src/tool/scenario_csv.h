// The CSV side of `vesk scenarios`: which header columns are the model's
// inputs (by the table of inputs, in any case and order), one record read
// into a Scenario, and one output row written as CSV or JSON Lines.
//
//   Expected<ScenarioColumns, std::string> columns =
//       read_scenario_header("id,Mw,Rrup (km),rjb,vs30,period", {.result_columns = result_column_names("", {1.0f})});
//   ScenarioRowReader reader(*columns, default_scenario());
//   Scenario s;
//   std::optional<std::string> problem = reader.read("a,7,10,12,760,1", s);
//   // *problem == ": Rjb must not exceed Rrup (found Rjb 12, Rrup 10)", to follow "<file>, line 2"
//   ScenarioRowWriter writer(*columns, OutputFormat::csv, {1.0f});
//   writer.write(out, "a,7,10,10,760,1", s, result, false);   //
//   "a,7,10,10,760,1,SA(1.0),<y>,...,<sigarb>,0,<y_eps+1>\n"
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/output.h"
#include "tool/period_memo.h"
#include "vesk/expected.h"
#include "vesk/model.h"
#include "vesk/scenario_inputs.h"

namespace vesk::tool {

// How a header is read: its separator (found from the header when not
// given), whether its numbers are written with a decimal comma, and the
// names of the result columns, which no input column may take.
// Which inputs are given another way than by a column (by an option), in
// table order: a header may lack their columns.
using GivenInputs = std::array<bool, kScenarioInputs.size()>;

struct HeaderReading {
  std::optional<char> delimiter;
  bool decimal_comma = false;
  std::vector<std::string> result_columns;  // result_column_names(...)
  // Without a period column the period comes from elsewhere (vesk hazard's
  // --imt): it is not needed, and a period column is refused.
  bool period_column = true;
  GivenInputs given{};               // required inputs an option gives, whose columns may be missing
  bool options_give_inputs = false;  // a missing column's message names the option of its name
  // The command has --delimiter and --decimal-comma: a header split into
  // too few fields, or a decimal comma in a row, names them. A command that
  // reads commas only has neither, and its messages name none.
  bool separator_options = false;
};

// The header's columns and the inputs among them, with what standard error
// is told about them.
struct ScenarioColumns {
  std::vector<std::string> names;                                 // as written, unquoted, without a byte-order mark
  std::vector<int> input_of_column;                               // index into kScenarioInputs, or -1
  std::array<int, kScenarioInputs.size()> column_of_input{};      // -1 when absent
  std::array<double, kScenarioInputs.size()> divisor_of_input{};  // 1, or 1000 for values in metres
  char delimiter = ',';
  bool decimal_comma = false;
  bool separator_options = false;  // HeaderReading::separator_options
  std::vector<std::string> result_columns;
  std::vector<std::string> notes;     // the units converted, the defaults taken
  std::vector<std::string> warnings;  // columns not read that look like a missing input
};

// imt, y, sigma, tau, sigt, sigarb, interpolated, then y_eps<e> for each
// epsilon, each after `prefix`: ("m_", {1}) gives m_imt, m_y, ...,
// m_interpolated, m_y_eps+1.
std::vector<std::string> result_column_names(std::string_view prefix, const std::vector<float>& epsilons);

// "mw, rrup (km), ... and period (s; ...) are needed; frv, fnm, ... default
// to 0, 0, ...", for help texts; without the period for `period_column` false.
std::string scenario_columns_text(bool period_column = true);

// "mw: mag, magnitude, ...; rrup: ...": every input's column and aliases, for help texts.
std::string column_aliases_text();

// The columns of a header record, or what is wrong with it, in words that
// follow "<file>, line 1 (the header): ": a file in UTF-16 or with bare CR
// line ends, a malformed field, a unit that is not the input's, an input
// given twice, a column named as a result column, or the required columns
// missing that `reading.given` does not give (with the fields found and the
// separator taken, and the options that would give them).
Expected<ScenarioColumns, std::string> read_scenario_header(std::string_view header, const HeaderReading& reading = {});

// The columns by the same rules, without looking for the required ones, for
// inputs that are not all scenarios (a site file).
Expected<ScenarioColumns, std::string> read_header_columns(std::string_view header, const HeaderReading& reading = {});

// A record of blanks and separators only, as a spreadsheet writes for a row
// of empty cells: no scenario, skipped.
bool is_empty_row(std::string_view record, char delimiter);

// "Rjb must not exceed Rrup (found Rjb 11, Rrup 10)": the rule a scenario
// breaks and the inputs it is about.
std::string describe_problem(const Scenario& s, const ScenarioProblem& problem);

// What a column name is matched by: in any case, without blanks around it.
std::string column_key(std::string_view name);

// The last column whose name is `name`, both in lower case and without
// blanks: "Site" and " site " are the column site.
std::optional<std::size_t> find_named_column(const ScenarioColumns& columns, std::string_view name);

// Reads records into scenarios; its buffers serve one thread.
class ScenarioRowReader {
 public:
  ScenarioRowReader(const ScenarioColumns& columns, const Scenario& defaults, bool allow_extreme = false)
      : columns_(columns), defaults_(defaults), allow_extreme_(allow_extreme) {}

  // The record's scenario, the defaults where it has no column, checked
  // with check_scenario and, unless `allow_extreme`, against the inputs'
  // physical limits. The error follows "<file>, line <n>": ", column
  // vs30: found "abc": not a number", ": 5 fields where the header has 6",
  // ": Vs30 must be above 0 (found Vs30 0)".
  std::optional<std::string> read(std::string_view record, Scenario& s);

 private:
  std::string column_name(std::size_t field) const;

  const ScenarioColumns& columns_;
  Scenario defaults_;
  bool allow_extreme_;
  std::vector<std::string_view> fields_;
  std::string scratch_;
  std::string number_;
};

// Writes output rows: the record as it was, then the result columns
// (imt, the period's name: SA(0.2), PGA; y, sigma, tau, sigt, sigarb;
// interpolated, 0 or 1, in JSON false or true; then y_eps<e> for each
// epsilon), with the input's separator. In JSON Lines the inputs are
// numbers, the other columns text.
class ScenarioRowWriter {
 public:
  ScenarioRowWriter(const ScenarioColumns& columns, OutputFormat format, std::vector<float> epsilons);

  // The header record with the result columns after it; nothing for JSON.
  void write_header(std::string& out, std::string_view header_record) const;
  void write(std::string& out, std::string_view record, const Scenario& s, const ModelResult& r, bool interpolated);

 private:
  const ScenarioColumns& columns_;
  OutputFormat format_;
  std::vector<float> epsilons_;
  std::vector<std::string_view> fields_;
  std::string scratch_;
  PeriodMemo<std::string> intensity_measures_;
};

}  // namespace vesk::tool
