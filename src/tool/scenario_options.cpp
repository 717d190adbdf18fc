/*
 * Turns the text of scenario options into numbers, and scenarios into output cells, with the table
 * kScenarioInputs as the source of names, help and order. Registering an input's option binds it
 * to a slot of SecondaryOptions::given, which keeps the raw text; nothing is converted until
 * scenario() is called after parsing. The option readers split a text at commas or colons, convert
 * the parts and throw CLI::ValidationError naming the option and the text found. scenario_columns
 * and append_scenario_cells walk the table through one filter, so names and cells line up.
 */
#include "tool/scenario_options.h"

#include <charconv>
#include <system_error>

#include "tool/number_text.h"
#include "vesk/intensity_measure.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

namespace {

std::string option_name(const ScenarioInput& input) { return "--" + std::string(input.column); }

// The slot is found by subtracting the table's start from the address of `input`, so `input` must
// refer to an element of kScenarioInputs itself; a copy would give a meaningless index. CLI11
// keeps a reference to the slot, so `options` must stay in place until parsing is over.
void add_input_option(CLI::App& command, SecondaryOptions& options, const ScenarioInput& input,
                      const std::string& help) {
  command
      .add_option(option_name(input), options.given[static_cast<std::size_t>(&input - kScenarioInputs.data())], help)
      ->type_name(input.field == &Scenario::T ? "T" : "NUMBER");
}

// Every input but the period, which selects a row and is no column of a scenario's echo.
bool echoed(const ScenarioInput& input, std::string_view leaving_out) {
  return input.field != &Scenario::T && input.column != leaving_out;
}

}  // namespace

Scenario SecondaryOptions::scenario() const {
  Scenario s = default_scenario();
  for (std::size_t i = 0; i < kScenarioInputs.size(); ++i) {
    // An input without an option keeps its value from default_scenario().
    if (!given[i]) continue;
    const ScenarioInput& input = kScenarioInputs[i];
    // Only the first period of a list is taken: "1,2" gives 1, so a caller that wants exactly one
    // must count them itself. front() has an element, because split_list returns at least one part
    // and a part that cannot be read throws.
    s.*input.field = input.field == &Scenario::T ? option_periods(option_name(input), *given[i]).front()
                                                 : option_real(option_name(input), *given[i]);
  }
  return s;
}

// Tells which options were present, not whether their texts can be read; scenario() finds that
// out.
std::array<bool, kScenarioInputs.size()> SecondaryOptions::given_inputs() const {
  std::array<bool, kScenarioInputs.size()> inputs{};
  for (std::size_t i = 0; i < given.size(); ++i) inputs[i] = given[i].has_value();
  return inputs;
}

void add_secondary_options(CLI::App& command, SecondaryOptions& options) {
  for (const ScenarioInput& input : kScenarioInputs) {
    if (input.default_value) add_input_options(command, options, {input.field});
  }
}

// CLI11 throws when a name is added twice to one command, so `inputs` must not repeat a field or
// name one that add_secondary_options has already added.
void add_input_options(CLI::App& command, SecondaryOptions& options, std::initializer_list<float Scenario::*> inputs) {
  for (float Scenario::*field : inputs) {
    const ScenarioInput& input = scenario_input(field);
    std::string help = input_help(input);
    if (input.default_value) help += " (default " + real_text(*input.default_value) + ")";
    add_input_option(command, options, input, help);
  }
}

void add_column_options(CLI::App& command, SecondaryOptions& options) {
  for (const ScenarioInput& input : kScenarioInputs) {
    add_input_option(command, options, input, input_help(input) + ", for the rows of an input without the column");
  }
}

void add_allow_extreme_option(CLI::App& command, bool& allow_extreme) {
  command.add_flag("--allow-extreme", allow_extreme,
                   "Evaluate inputs beyond any physical meaning (most likely a slip of unit) instead of refusing them");
}

// `allowance` changes the help text alone; the flag sets the same bool either way, and the command
// has to act on it.
void add_allow_nonfinite_option(CLI::App& command, bool& allow_nonfinite, NonFiniteAllowance allowance) {
  command.add_flag("--allow-nonfinite", allow_nonfinite,
                   allowance == NonFiniteAllowance::left_out_of_figure
                       ? "Draw the figure without results that are NaN or infinite instead of refusing them"
                       : "Write results that are NaN or infinite (as nan, inf, -inf) instead of refusing them");
}

std::string input_help(const ScenarioInput& input) {
  std::string text(input.description);
  // Empty parts are skipped, so an input without a unit gets no stray comma.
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

// Checks only that the text reads as a number; limits on the value are left to the callers.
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

// No colon means a list and one colon is refused. With more than two, the rest stays in the count:
// "1:2:3:4" leaves "3:4", which is refused below. FIRST and LAST are read as plain numbers, not
// through parse_intensity_measure as the periods of a list are.
std::vector<float> option_period_sweep(const std::string& option, const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return option_periods(option, text);
  const std::size_t second = text.find(':', colon + 1);
  if (second == std::string::npos) {
    throw CLI::ValidationError(option, "found \"" + text + "\", expected a list of periods or FIRST:LAST:COUNT");
  }
  const float first = option_real(option, text.substr(0, colon));
  const float last = option_real(option, text.substr(colon + 1, second - colon - 1));
  // Written as !(x > 0) so that NaN, for which every comparison is false, is refused too.
  if (!(first > 0) || !(last > 0)) {
    throw CLI::ValidationError(option, "found \"" + text + "\": log-spaced periods need FIRST and LAST above 0 s");
  }
  const std::string count_text = text.substr(second + 1);
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
  // from_chars stops at the first character it cannot use, so the end is compared as well: "10x"
  // yields 10 but stops before the x. For an unsigned type it takes no sign, and a number too
  // large for the type comes back as an error.
  if (error != std::errc() || end != count_text.data() + count_text.size() || count < 2 || count > kMostSweptPeriods) {
    throw CLI::ValidationError(
        option, "found \"" + text + "\": COUNT must be a whole number from 2 to " + std::to_string(kMostSweptPeriods));
  }
  return log_spaced(first, last, count);
}

namespace {

// Splits at the first colon only: "1:2:3" gives "1" and "2:3", and the second text is left for the
// number reader to judge.
std::pair<std::string, std::string> option_ends(const std::string& option, const std::string& text) {
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) throw CLI::ValidationError(option, "found \"" + text + "\", expected FIRST:LAST");
  return {text.substr(0, colon), text.substr(colon + 1)};
}

double option_double(const std::string& option, const std::string& text) {
  Expected<double, std::string> value = parse_double(text);
  if (!value) throw CLI::ValidationError(option, "found \"" + text + "\": " + value.error());
  return *value;
}

// The limit holds for each axis, so a grid may have up to 100000 * 100000 = 10^10 points, more
// than 32 bits can count.
constexpr std::uint64_t kMostPointsAlong = 100000;

// "LON0:LON1:N", the range's option text already split off the other's.
EvenlySpaced option_axis(const std::string& text, const char* name, double low, double high) {
  // Throws on every call, and the code below depends on that: *value is read right after a failed
  // parse would have ended in fail().
  const auto fail = [&](const std::string& why) {
    throw CLI::ValidationError("--grid", "found \"" + text + "\": " + why);
  };
  const std::size_t first_colon = text.find(':');
  // Stays npos when either colon is missing, so the single test below covers both cases.
  const std::size_t second_colon = first_colon == std::string::npos ? first_colon : text.find(':', first_colon + 1);
  if (second_colon == std::string::npos) fail(std::string("expected ") + name + "0:" + name + "1:COUNT");
  EvenlySpaced axis;
  const std::string ends[] = {text.substr(0, first_colon),
                              text.substr(first_colon + 1, second_colon - first_colon - 1)};
  for (std::size_t i = 0; i < 2; ++i) {
    Expected<double, std::string> value = parse_double(ends[i]);
    if (!value) fail("\"" + ends[i] + "\": " + value.error());
    // The negated form refuses NaN as well. The order of the ends is not checked, so an axis may
    // descend: "10:0:3" gives 10, 5 and 0 through EvenlySpaced::at.
    if (!(*value >= low && *value <= high))
      fail(ends[i] + " lies outside [" + real_text(low) + ", " + real_text(high) + "]");
    (i == 0 ? axis.first : axis.last) = *value;
  }
  const std::string count = text.substr(second_colon + 1);
  std::uint64_t points = 0;
  const char* end = count.data() + count.size();
  auto [stop, error] = std::from_chars(count.data(), end, points);
  // A count of 1 is allowed here, unlike in a period sweep: EvenlySpaced::at then gives the first
  // end, and the last one has no effect.
  if (error != std::errc() || stop != end || points < 1 || points > kMostPointsAlong) {
    fail("the count \"" + count + "\" must be a whole number from 1 to " + std::to_string(kMostPointsAlong));
  }
  axis.count = points;
  return axis;
}

}  // namespace

// Splits at the first comma; a further one lands in the latitude's count and is refused there. The
// longitude limits let a range run on past 180, such as 170:190.
GridAxes option_grid(const std::string& text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos)
    throw CLI::ValidationError("--grid", "found \"" + text + "\", expected LON0:LON1:N,LAT0:LAT1:M");
  return {option_axis(text.substr(0, comma), "LON", -540, 540), option_axis(text.substr(comma + 1), "LAT", -90, 90)};
}

std::pair<double, double> option_interval(const std::string& option, const std::string& text) {
  const auto [first, last] = option_ends(option, text);
  return {option_double(option, first), option_double(option, last)};
}

// Both ends must be above 0 because the distances are spaced in log, but FIRST may exceed LAST.
std::pair<float, float> option_range(const std::string& option, const std::string& text) {
  const auto [first_text, last_text] = option_ends(option, text);
  float first = option_real(option, first_text);
  float last = option_real(option, last_text);
  if (!(first > 0) || !(last > 0)) {
    throw CLI::ValidationError(option, "found \"" + text + "\": log-spaced distances need FIRST and LAST above 0");
  }
  return {first, last};
}

// Keeps empty parts and trims no blanks: "5,,6" gives "5", "" and "6", and "5," ends with an empty
// part. The result has at least one part even for an empty text, which
// SecondaryOptions::scenario() needs.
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
  // The order must stay that of kResultColumns, since a cell is tied to its column by position
  // alone.
  for (float value : {r.Y, r.Sigma, r.Tau, r.SigT, r.SigArb}) cells.push_back(Cell::real(value));
}

std::vector<std::string> scenario_columns(std::string_view leaving_out) {
  std::vector<std::string> columns;
  for (const ScenarioInput& input : kScenarioInputs) {
    if (echoed(input, leaving_out)) columns.emplace_back(input.column);
  }
  return columns;
}

// Pass the same `leaving_out` as to scenario_columns; otherwise the cells shift against their
// headings.
void append_scenario_cells(std::vector<Cell>& cells, const Scenario& s, std::string_view leaving_out) {
  for (const ScenarioInput& input : kScenarioInputs) {
    if (echoed(input, leaving_out)) cells.push_back(Cell::real(s.*input.field));
  }
}

}  // namespace vesk::tool
