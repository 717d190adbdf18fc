#include "tool/scenario_csv.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "tool/csv_reader.h"
#include "tool/interpolated_periods.h"
#include "tool/number_text.h"
#include "tool/scenario_options.h"
#include "vesk/intensity_measure.h"
#include "vesk/real_text.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

bool names_input(std::string_view key, const ScenarioInput& input) {
  if (key == input.column) return true;
  for (std::string_view alias : input.aliases) {
    if (key == alias) return true;
  }
  return false;
}

// "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// The columns of the required inputs, or of the others, each with its
// unit and values when `described`.
std::vector<std::string> input_columns(bool required, bool described, bool with_period = true) {
  std::vector<std::string> columns;
  for (const ScenarioInput& input : kScenarioInputs) {
    if (input.required != required || (!with_period && input.field == &Scenario::T)) continue;
    std::string column(input.column);
    std::string notes(input.unit);
    if (!input.values.empty()) notes += (notes.empty() ? "" : "; ") + std::string(input.values);
    if (described && !notes.empty()) column += " (" + notes + ")";
    columns.push_back(std::move(column));
  }
  return columns;
}

// The inputs a refused scenario's rule is about, with their values.
std::string found_inputs(const Scenario& s, std::string_view name) {
  const ScenarioInput* input = find_scenario_input(name);
  std::string text = std::string(name) + " " + real_text(input ? s.*input->field : s.T);
  if (name == "Rjb") text += ", Rrup " + real_text(s.Rrup);
  if (name == "Fnm" && s.Frv == 1) text += ", Frv 1";
  return text;
}

std::string epsilon_column(float epsilon) {
  std::string name = "y_eps";
  if (!std::signbit(epsilon)) name += '+';
  append_real(name, epsilon);
  return name;
}

float with_epsilon(const ModelResult& r, float epsilon) {
  return static_cast<float>(motion_at_epsilon(r.Y, r.SigT, epsilon));
}

}  // namespace

std::string describe_problem(const Scenario& s, const ScenarioProblem& problem) {
  return std::string(problem.rule) + " (found " + found_inputs(s, problem.input) + ")";
}

std::string scenario_columns_text(bool period_column) {
  std::vector<std::string> defaults;
  for (const ScenarioInput& input : kScenarioInputs) {
    if (!input.required && input.default_value) defaults.push_back(real_text(*input.default_value));
  }
  return listed(input_columns(true, true, period_column)) + " are needed; " + listed(input_columns(false, true)) + " default to " +
         listed(defaults);
}

std::string column_key(std::string_view name) { return lower_case(trimmed(name)); }

Expected<ScenarioColumns, std::string> read_header_columns(std::string_view header, bool period_column) {
  std::vector<std::string_view> fields;
  std::string scratch;
  if (auto problem = split_fields(header, fields, scratch)) return unexpected(problem->message);
  ScenarioColumns columns;
  columns.column_of_input.fill(-1);
  columns.input_of_column.assign(fields.size(), -1);
  for (std::size_t column = 0; column < fields.size(); ++column) {
    std::string_view name = fields[column];
    if (column == 0 && name.substr(0, kByteOrderMark.size()) == kByteOrderMark) name.remove_prefix(kByteOrderMark.size());
    columns.names.emplace_back(name);
    std::string key = column_key(name);
    for (std::size_t input = 0; input < kScenarioInputs.size(); ++input) {
      if (!names_input(key, kScenarioInputs[input])) continue;
      if (columns.column_of_input[input] >= 0) return unexpected("the column " + key + " appears twice");
      if (!period_column && kScenarioInputs[input].field == &Scenario::T)
        return unexpected("the column " + key + " has no place here: the periods come from --imt");
      columns.column_of_input[input] = static_cast<int>(column);
      columns.input_of_column[column] = static_cast<int>(input);
    }
  }
  return columns;
}

Expected<ScenarioColumns, std::string> read_scenario_header(std::string_view header, bool period_column,
                                                          const GivenInputs& given) {
  Expected<ScenarioColumns, std::string> columns = read_header_columns(header, period_column);
  if (!columns) return columns;
  std::string missing, options;
  for (std::size_t input = 0; input < kScenarioInputs.size(); ++input) {
    if (!period_column && kScenarioInputs[input].field == &Scenario::T) continue;
    if (kScenarioInputs[input].required && columns->column_of_input[input] < 0 && !given[input]) {
      if (!missing.empty()) missing += ", ", options += ", ";
      missing += kScenarioInputs[input].column;
      options += "--" + std::string(kScenarioInputs[input].column);
    }
  }
  if (!missing.empty()) {
    return unexpected("no column named " + missing + "; the input needs the columns " +
                      listed(input_columns(true, false, period_column)) + ", or for one it lacks the option of its name (" +
                      options + ")");
  }
  return columns;
}

std::optional<std::string> ScenarioRowReader::read(std::string_view record, Scenario& s) {
  if (auto problem = split_fields(record, fields_, scratch_)) {
    return ", column " + column_name(problem->field) + ": " + problem->message;
  }
  if (fields_.size() != columns_.names.size()) {
    return ": " + std::to_string(fields_.size()) + " fields where the header has " +
           std::to_string(columns_.names.size());
  }
  s = defaults_;
  for (std::size_t input = 0; input < kScenarioInputs.size(); ++input) {
    int column = columns_.column_of_input[input];
    if (column < 0) continue;
    std::string_view text = fields_[static_cast<std::size_t>(column)];
    Expected<float, std::string> value =
        kScenarioInputs[input].field == &Scenario::T ? parse_intensity_measure(text) : parse_real(text);
    if (!value) {
      return ", column " + columns_.names[static_cast<std::size_t>(column)] + ": found \"" + std::string(text) +
             "\": " + value.error();
    }
    s.*kScenarioInputs[input].field = *value;
  }
  if (std::optional<ScenarioProblem> problem = check_scenario(s)) return ": " + describe_problem(s, *problem);
  return std::nullopt;
}

std::string ScenarioRowReader::column_name(std::size_t field) const {
  return field < columns_.names.size() ? columns_.names[field] : std::to_string(field + 1);
}

const std::string& ScenarioRowWriter::intensity_measure_of(float T) {
  // Runs of one period are the rule: the last name is kept.
  if (intensity_measure_.empty() || std::bit_cast<std::uint32_t>(T) != std::bit_cast<std::uint32_t>(named_period_)) {
    named_period_ = T;
    intensity_measure_ = intensity_measure_name(T);
  }
  return intensity_measure_;
}

ScenarioRowWriter::ScenarioRowWriter(const ScenarioColumns& columns, OutputFormat format, std::vector<float> epsilons)
    : columns_(columns), format_(format), epsilons_(std::move(epsilons)) {
  for (float epsilon : epsilons_) epsilon_columns_.push_back(epsilon_column(epsilon));
}

void ScenarioRowWriter::write_header(std::string& out, std::string_view header_record) const {
  if (format_ != OutputFormat::csv) return;
  if (header_record.substr(0, kByteOrderMark.size()) == kByteOrderMark) header_record.remove_prefix(kByteOrderMark.size());
  out += header_record;
  out += ',';
  out += kIntensityMeasureColumn;
  for (std::string_view column : kResultColumns) {
    out += ',';
    out += column;
  }
  out += ',';
  out += kInterpolatedColumn;
  for (const std::string& name : epsilon_columns_) {
    out += ',';
    append_csv_text(out, name);
  }
  out += '\n';
}

void ScenarioRowWriter::write(std::string& out, std::string_view record, const Scenario& s, const ModelResult& r,
                              bool interpolated) {
  const float values[kResultColumns.size()] = {r.Y, r.Sigma, r.Tau, r.SigT, r.SigArb};
  if (format_ == OutputFormat::csv) {
    // The five results through one buffer: appending them one character
    // at a time costs as much as finding their digits.
    char buffer[kResultColumns.size() * 16 + 1];
    char* end = buffer;
    for (float value : values) {
      *end++ = ',';
      end = write_shortest(end, buffer + sizeof buffer, value);
    }
    out += record;
    out += ',';
    out += intensity_measure_of(s.T);
    out.append(buffer, end);
    out += interpolated ? ",1" : ",0";
    for (float epsilon : epsilons_) {
      out += ',';
      append_csv_real(out, with_epsilon(r, epsilon));
    }
    out += '\n';
    return;
  }
  split_fields(record, fields_, scratch_);
  out += '{';
  for (std::size_t column = 0; column < columns_.names.size(); ++column) {
    if (column != 0) out += ',';
    append_json_text(out, columns_.names[column]);
    out += ':';
    int input = columns_.input_of_column[column];
    if (input >= 0) append_json_real(out, s.*kScenarioInputs[static_cast<std::size_t>(input)].field);
    else append_json_text(out, fields_[column]);
  }
  out += ",\"";
  out += kIntensityMeasureColumn;
  out += "\":";
  append_json_text(out, intensity_measure_of(s.T));
  for (std::size_t i = 0; i < kResultColumns.size(); ++i) {
    out += ",\"";
    out += kResultColumns[i];
    out += "\":";
    append_json_real(out, values[i]);
  }
  out += ",\"";
  out += kInterpolatedColumn;
  out += interpolated ? "\":true" : "\":false";
  for (std::size_t i = 0; i < epsilons_.size(); ++i) {
    out += ',';
    append_json_text(out, epsilon_columns_[i]);
    out += ':';
    append_json_real(out, with_epsilon(r, epsilons_[i]));
  }
  out += "}\n";
}

}  // namespace vesk::tool
