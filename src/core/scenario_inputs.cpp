/*
 * Finds scenario inputs by name or column header and checks a scenario's values against their
 * ranges, walking kScenarioInputs in order each time. A header first passes through
 * normalised_column_name, which splits off a bracketed unit; read_input_column then matches the
 * name exactly and resembled_input by its beginning. Input pointers refer to that table's own
 * entries, so callers do not free them, and are null when nothing matches.
 */
#include "vesk/scenario_inputs.h"

#include <algorithm>
#include <array>

namespace vesk {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Compares exactly, so the name must already be normalised, and the table's columns and aliases
// must be stored in that form.
bool names_input(std::string_view name, const ScenarioInput& input) {
  return name == input.column || std::find(input.aliases.begin(), input.aliases.end(), name) != input.aliases.end();
}

// The spellings of each of the model's units that a header may use.
struct UnitSpellings {
  std::string_view unit;
  std::array<std::string_view, 4> spellings;
};
constexpr UnitSpellings kUnitSpellings[] = {
    {"km", {"km"}},
    {"m/s", {"m/s", "m s-1", "mps"}},
    {"degrees", {"deg", "degree", "degrees", "\xC2\xB0"}},
    {"s", {"s", "sec", "second", "seconds"}},
};

bool spells_unit(std::string_view written, std::string_view unit) {
  for (const UnitSpellings& entry : kUnitSpellings) {
    if (entry.unit != unit) continue;
    for (std::string_view spelling : entry.spellings) {
      // Unused slots of the array are empty and must not match an empty unit.
      if (!spelling.empty() && equal_ignoring_case(written, spelling)) return true;
    }
  }
  return false;
}

}  // namespace

const ScenarioInput* find_scenario_input(std::string_view name) {
  for (const ScenarioInput& input : kScenarioInputs) {
    if (input.name == name) return &input;
  }
  return nullptr;
}

const ScenarioInput* outside_validity_range(const Scenario& s) {
  for (const ScenarioInput& input : kScenarioInputs) {
    if (!input.validity) continue;
    const float value = s.*input.field;
    // Both bounds count as inside, and a NaN, for which both comparisons are false, is not
    // reported.
    if (value < input.validity->low || value > input.validity->high) return &input;
  }
  return nullptr;
}

std::optional<ExtremeValue> beyond_physical_limits(const Scenario& s) {
  for (const ScenarioInput& input : kScenarioInputs) {
    if (!input.limits) continue;
    const PhysicalLimits& limits = *input.limits;
    const float value = s.*input.field;
    if (value < limits.low) return ExtremeValue{&input, limits.low_cause};
    // Without high_included the upper limit itself is refused: with a high of 90, 90 is reported
    // and 89.9 is not.
    if (value > limits.high || (!limits.high_included && value == limits.high)) {
      return ExtremeValue{&input, limits.high_cause};
    }
  }
  return std::nullopt;
}

// "R_rup [km]" becomes the name "rrup" and the unit "km". Separators are dropped outside brackets
// only, and a later bracket replaces the unit of an earlier one.
ColumnName normalised_column_name(std::string_view header) {
  ColumnName column;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const char c = header[i];
    if (c == '(' || c == '[') {
      const char close = c == '(' ? ')' : ']';
      std::size_t end = header.find(close, i + 1);
      // An unclosed bracket takes the rest of the header as its unit.
      if (end == std::string_view::npos) end = header.size();
      column.unit = trimmed(header.substr(i + 1, end - i - 1));
      column.has_unit = true;
      // Resumes at the closing bracket, which the loop's increment then skips.
      i = end;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '.' || c == '_' || c == '-') continue;
    column.name += lower(c);
  }
  return column;
}

Expected<InputColumn, std::string> read_input_column(std::string_view header) {
  const ColumnName column = normalised_column_name(header);
  const ScenarioInput* input = nullptr;
  for (const ScenarioInput& candidate : kScenarioInputs) {
    if (names_input(column.name, candidate)) input = &candidate;
  }
  // Must come before input is dereferenced below: an unknown name is returned as a null input, not
  // as an error.
  if (input == nullptr || column.unit.empty()) return InputColumn{input, 1};
  if (spells_unit(column.unit, input->unit)) return InputColumn{input, 1};
  // Depths and distances are in km; one in metres is converted.
  if (input->unit == "km" && column.unit == "m") return InputColumn{input, 1000};
  std::string message = "the unit " + column.unit + " of column " + std::string(trimmed(header)) + " is not ";
  message += input->unit.empty() ? std::string("allowed: ") + std::string(input->name) + " has no unit"
                                 : std::string(input->unit) + (input->unit == "km" ? " or m" : "");
  return unexpected(std::move(message));
}

// A looser match than read_input_column's: "rrupkm" still finds an input whose column is "rrup".
// The first match in table order wins.
const ScenarioInput* resembled_input(std::string_view header) {
  const std::string name = normalised_column_name(header).name;
  for (const ScenarioInput& input : kScenarioInputs) {
    if (name.starts_with(input.column)) return &input;
    for (std::string_view alias : input.aliases) {
      if (name.starts_with(alias)) return &input;
    }
  }
  return nullptr;
}

}  // namespace vesk
