#include "tool/scenario_options.h"

#include <charconv>
#include <system_error>

#include "tool/number_text.h"
#include "vesk/intensity_measure.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

namespace {

std::string option_name(const ScenarioInput& input) { return "--" + std::string(input.column); }

// Every input but the period, which selects a row and is no column of a scenario's echo.
bool echoed(const ScenarioInput& input, std::string_view leaving_out) {
  return input.field != &Scenario::T && input.column != leaving_out;
}

}  // namespace

Scenario SecondaryOptions::scenario() const {
  Scenario s = default_scenario();
  for (std::size_t i = 0; i < kScenarioInputs.size(); ++i) {
    if (given[i]) s.*kScenarioInputs[i].field = option_real(option_name(kScenarioInputs[i]), *given[i]);
  }
  return s;
}

void add_secondary_options(CLI::App& command, SecondaryOptions& options) {
  for (std::size_t i = 0; i < kScenarioInputs.size(); ++i) {
    const ScenarioInput& input = kScenarioInputs[i];
    if (!input.default_value) continue;
    command.add_option(option_name(input), options.given[i],
                       input_help(input) + " (default " + real_text(*input.default_value) + ")")
        ->type_name("NUMBER");
  }
}

void add_allow_extreme_option(CLI::App& command, bool& allow_extreme) {
  command.add_flag("--allow-extreme", allow_extreme,
                   "Evaluate inputs beyond any physical meaning (most likely a slip of unit) instead of refusing them");
}

void add_allow_nonfinite_option(CLI::App& command, bool& allow_nonfinite) {
  command.add_flag("--allow-nonfinite", allow_nonfinite,
                   "Write results that are NaN or infinite (as nan, inf, -inf) instead of refusing them");
}

std::string input_help(const ScenarioInput& input) {
  std::string text(input.description);
  for (std::string_view part : {input.unit, input.values}) {
    if (part.empty()) continue;
    text += ", ";
    text += part;
  }
  return text;
}

std::string input_label(const ScenarioInput& input) {
  std::string text(input.name);
  if (!input.unit.empty()) text += " (" + std::string(input.unit) + ")";
  return text;
}

std::string secondary_defaults_text() {
  std::string text;
  for (const ScenarioInput& input : kScenarioInputs) {
    if (!input.default_value) continue;
    if (!text.empty()) text += ", ";
    text += std::string(input.name) + " " + real_text(*input.default_value);
    if (!input.unit.empty()) text += " " + std::string(input.unit);
  }
  return text;
}

float option_real(const std::string& option, const std::string& text) {
  Expected<float, std::string> value = parse_real(text);
  if (!value) throw CLI::ValidationError(option, "found \"" + text + "\": " + value.error());
  return *value;
}

std::vector<float> option_reals(const std::string& option, const std::string& text) {
  std::vector<float> values;
  for (const std::string& part : split_list(text)) values.push_back(option_real(option, part));
  return values;
}

std::vector<float> option_periods(const std::string& option, const std::string& text) {
  std::vector<float> values;
  for (const std::string& part : split_list(text)) {
    Expected<float, std::string> value = parse_intensity_measure(part);
    if (!value) throw CLI::ValidationError(option, "found \"" + part + "\": " + value.error());
    values.push_back(*value);
  }
  return values;
}

std::vector<float> option_period_sweep(const std::string& option, const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return option_periods(option, text);
  const std::size_t second = text.find(':', colon + 1);
  if (second == std::string::npos) {
    throw CLI::ValidationError(option, "found \"" + text + "\", expected a list of periods or FIRST:LAST:COUNT");
  }
  const float first = option_real(option, text.substr(0, colon));
  const float last = option_real(option, text.substr(colon + 1, second - colon - 1));
  if (!(first > 0) || !(last > 0)) {
    throw CLI::ValidationError(option, "found \"" + text + "\": log-spaced periods need FIRST and LAST above 0 s");
  }
  const std::string count_text = text.substr(second + 1);
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
  if (error != std::errc() || end != count_text.data() + count_text.size() || count < 2 || count > kMostSweptPeriods) {
    throw CLI::ValidationError(option, "found \"" + text + "\": COUNT must be a whole number from 2 to " +
                                           std::to_string(kMostSweptPeriods));
  }
  return log_spaced(first, last, count);
}

std::pair<float, float> option_range(const std::string& option, const std::string& text) {
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) throw CLI::ValidationError(option, "found \"" + text + "\", expected FIRST:LAST");
  float first = option_real(option, text.substr(0, colon));
  float last = option_real(option, text.substr(colon + 1));
  if (!(first > 0) || !(last > 0)) {
    throw CLI::ValidationError(option, "found \"" + text + "\": log-spaced distances need FIRST and LAST above 0");
  }
  return {first, last};
}

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    parts.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

void append_result_cells(std::vector<Cell>& cells, const ModelResult& r) {
  for (float value : {r.Y, r.Sigma, r.Tau, r.SigT, r.SigArb}) cells.push_back(Cell::real(value));
}

std::vector<std::string> scenario_columns(std::string_view leaving_out) {
  std::vector<std::string> columns;
  for (const ScenarioInput& input : kScenarioInputs) {
    if (echoed(input, leaving_out)) columns.emplace_back(input.column);
  }
  return columns;
}

void append_scenario_cells(std::vector<Cell>& cells, const Scenario& s, std::string_view leaving_out) {
  for (const ScenarioInput& input : kScenarioInputs) {
    if (echoed(input, leaving_out)) cells.push_back(Cell::real(s.*input.field));
  }
}

}  // namespace vesk::tool
