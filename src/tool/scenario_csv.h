// The CSV side of `vesk scenarios`: which header columns are the model's
// inputs (by the table of inputs, in any case and order), one record read
// into a Scenario, and one output row written as CSV or JSON Lines.
//
//   Expected<ScenarioColumns, std::string> columns = read_scenario_header("id,mw,rrup,rjb,vs30,period");
//   ScenarioRowReader reader(*columns, default_scenario());
//   Scenario s;
//   std::optional<std::string> problem = reader.read("a,7,10,12,760,1", s);
//   // *problem == ": Rjb must not exceed Rrup (found Rjb 12, Rrup 10)", to follow "<file>, line 2"
//   ScenarioRowWriter writer(*columns, OutputFormat::csv, {1.0f});
//   writer.write(out, "a,7,10,10,760,1", s, result, false);   // "a,7,10,10,760,1,SA(1.0),<y>,...,<sigarb>,0,<y_eps+1>\n"
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/output.h"
#include "vesk/expected.h"
#include "vesk/model.h"
#include "vesk/scenario_inputs.h"

namespace vesk::tool {

// The header's columns and the inputs among them.
struct ScenarioColumns {
  std::vector<std::string> names;            // as written, unquoted, without a byte-order mark
  std::vector<int> input_of_column;          // index into kScenarioInputs, or -1
  std::array<int, kScenarioInputs.size()> column_of_input{};  // -1 when absent
};

// "mw, rrup (km), ... and period (s; ...) are needed; frv, fnm, ... default
// to 0, 0, ...", for help texts; without the period for `period_column` false.
std::string scenario_columns_text(bool period_column = true);

// Which inputs are given another way than by a column (by an option), in
// table order: a header may lack their columns.
using GivenInputs = std::array<bool, kScenarioInputs.size()>;

// The columns of a header record, or what is wrong with it, in words that
// follow "<file>, line 1 (the header): ": a malformed field, a column
// twice, or the required columns missing that `given` does not give.
// Without `period_column` the period comes from elsewhere (vesk hazard's
// --imt): it is not needed, and a period column is refused.
Expected<ScenarioColumns, std::string> read_scenario_header(std::string_view header, bool period_column = true,
                                                          const GivenInputs& given = {});

// The columns without looking for the required ones, for inputs that are
// not all scenarios.
Expected<ScenarioColumns, std::string> read_header_columns(std::string_view header, bool period_column = true);

// "Rjb must not exceed Rrup (found Rjb 11, Rrup 10)": the rule a scenario
// breaks and the inputs it is about.
std::string describe_problem(const Scenario& s, const ScenarioProblem& problem);

// What a column name is matched by: in any case, without blanks around it.
std::string column_key(std::string_view name);

// Reads records into scenarios; its buffers serve one thread.
class ScenarioRowReader {
 public:
  ScenarioRowReader(const ScenarioColumns& columns, const Scenario& defaults)
      : columns_(columns), defaults_(defaults) {}

  // The record's scenario, the defaults where it has no column, checked
  // with check_scenario. The error follows "<file>, line <n>": ", column
  // vs30: found "abc": not a number", ": 5 fields where the header has 6",
  // ": Vs30 must be above 0 (found Vs30 0)".
  std::optional<std::string> read(std::string_view record, Scenario& s);

 private:
  std::string column_name(std::size_t field) const;

  const ScenarioColumns& columns_;
  Scenario defaults_;
  std::vector<std::string_view> fields_;
  std::string scratch_;
};

// Writes output rows: the record as it was, then imt (the period's name:
// SA(0.2), PGA), y, sigma, tau, sigt, sigarb, interpolated (0 or 1; in
// JSON false or true), then y_eps<e> for each epsilon. In JSON Lines the inputs are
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
  std::vector<std::string> epsilon_columns_;  // y_eps+1, ...
  std::vector<std::string_view> fields_;
  std::string scratch_;
  float named_period_ = 0;
  std::string intensity_measure_;

  const std::string& intensity_measure_of(float T);
};

}  // namespace vesk::tool
