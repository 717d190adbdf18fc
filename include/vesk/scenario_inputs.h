// The model's ten inputs, one entry each in the order of Scenario: the one
// table that the library's checks, the tool's CSV columns and options, the
// plots' labels and the Python module's arguments are all taken from.
//
// An input's `name` is how Scenario and the library's messages spell it;
// its `column` is the CSV column, the command-line option (--<column>) and
// the Python argument. `default_value` is what a sweep or a single scenario
// on the command line takes when the input is not given (see
// default_scenario()); a `required` input must still be given by every
// scenario of a file and by the Python evaluate(), which take no default.
//
//   const vesk::ScenarioInput* input = vesk::find_scenario_input("Z25");
//   // input->column == "z25", input->unit == "km", *input->default_value == 2.0f
//   vesk::Scenario s = vesk::default_scenario();
//   s.Mw = 9;
//   const vesk::ScenarioInput* outside = vesk::outside_validity_range(s);
//   // outside->name == "Mw": 9 lies outside 3.0 to 8.5
#pragma once

#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vesk/expected.h"
#include "vesk/model.h"

namespace vesk {

// The span of an input that the coefficients were derived for. A value
// outside it is computed all the same: the result is an extrapolation.
struct ValidityRange {
  float low = 0;
  float high = 0;
  int decimals = 0;  // written with this many digits after the point: "3.0 to 8.5"
};

// Where an input's values lose any physical meaning: below `low`, or above
// `high` (at `high` too when `high_included` is false). Such a value is
// most likely a slip of unit or of the decimal point, which `*_cause`
// names; a tool refuses it unless told to let it through.
struct PhysicalLimits {
  float low = -std::numeric_limits<float>::infinity();
  float high = std::numeric_limits<float>::infinity();
  bool high_included = true;
  std::string_view low_cause = {};   // "was it given in km/s?"
  std::string_view high_cause = {};  // "was it given in metres?"
};

struct ScenarioInput {
  std::string_view name;  // "Rrup", as in Scenario
  float Scenario::*field;
  std::string_view column;                    // "rrup"
  std::span<const std::string_view> aliases;  // further column names taken for it, normalised (see below)
  std::string_view unit;                      // "km", "m/s", "degrees", "s", or empty
  std::string_view description;               // "Rupture distance"
  std::string_view values;                    // the values it may take, when that is a short list: "1 or 0"; else empty
  bool required = false;
  std::optional<float> default_value;
  std::optional<ValidityRange> validity;
  std::optional<PhysicalLimits> limits;
};

inline constexpr std::array<std::string_view, 0> kNoAliases{};
inline constexpr std::array<std::string_view, 3> kMwAliases{"mag", "magnitude", "earthquakemagnitude"};
inline constexpr std::array<std::string_view, 3> kRrupAliases{"distrup", "rupturedistance", "clstd"};
inline constexpr std::array<std::string_view, 3> kRjbAliases{"distjb", "joynerbooredistance", "joynerbooredist"};
inline constexpr std::array<std::string_view, 1> kZ25Aliases{"z2p5"};

inline constexpr std::array<ScenarioInput, 10> kScenarioInputs = {{
    {"Mw", &Scenario::Mw, "mw", kMwAliases, "", "Moment magnitude", "", true, std::nullopt,
     ValidityRange{3.0f, 8.5f, 1},
     PhysicalLimits{.high = 10.0f, .high_included = false, .high_cause = "was its decimal point left out?"}},
    {"Rrup", &Scenario::Rrup, "rrup", kRrupAliases, "km", "Rupture distance", "", true, std::nullopt,
     ValidityRange{0.0f, 300.0f, 0}, std::nullopt},
    {"Rjb", &Scenario::Rjb, "rjb", kRjbAliases, "km", "Joyner-Boore distance", "", true, std::nullopt,
     ValidityRange{0.0f, 300.0f, 0}, std::nullopt},
    {"Frv", &Scenario::Frv, "frv", kNoAliases, "", "Reverse faulting", "1 or 0", false, 0.0f, std::nullopt,
     std::nullopt},
    {"Fnm", &Scenario::Fnm, "fnm", kNoAliases, "", "Normal faulting", "1 or 0", false, 0.0f, std::nullopt,
     std::nullopt},
    {"Ztor", &Scenario::Ztor, "ztor", kNoAliases, "km", "Depth to the top of the rupture", "", false, 0.0f,
     ValidityRange{0.0f, 20.0f, 0}, PhysicalLimits{.high = 50.0f, .high_cause = "was it given in metres?"}},
    {"Dip", &Scenario::Dip, "dip", kNoAliases, "degrees", "Dip", "in (0, 90]", false, 90.0f,
     ValidityRange{15.0f, 90.0f, 0}, std::nullopt},
    {"Vs30", &Scenario::Vs30, "vs30", kNoAliases, "m/s", "Vs30", "", true, 760.0f, ValidityRange{150.0f, 1500.0f, 0},
     PhysicalLimits{
         .low = 50.0f, .high = 5000.0f, .low_cause = "was it given in km/s?", .high_cause = "was it given in ft/s?"}},
    {"Z25", &Scenario::Z25, "z25", kZ25Aliases, "km", "Depth to the 2.5 km/s horizon", "", false, 2.0f,
     ValidityRange{0.0f, 10.0f, 0}, PhysicalLimits{.high = 20.0f, .high_cause = "was it given in metres?"}},
    {"T", &Scenario::T, "period", kNoAliases, "s", "Period", "SA(T) or T, 0 or PGA, -1 or PGV, -2 or PGD", true,
     std::nullopt, std::nullopt, std::nullopt},
}};

// The scenarios over which the coefficient check asks whether the model
// meets error 22: every input over its validity range (Mw 3 to 8.5, Rrup
// and Rjb 0 to 300 km, Vs30 150 to 1500 m/s, Z25 0 to 10 km, Ztor 0 to
// 20 km, Dip 15 to 90 degrees), and every faulting style.
struct ModelRange {
  ValidityRange Mw, distance, Vs30, Z25, Ztor, Dip;  // distance: Rrup and Rjb
};

// The entry of a member of Scenario: scenario_input(&Scenario::Z25).column == "z25".
constexpr const ScenarioInput& scenario_input(float Scenario::*field) {
  for (const ScenarioInput& input : kScenarioInputs) {
    if (input.field == field) return input;
  }
  return kScenarioInputs.front();  // not reached: every member has its entry
}

inline constexpr ModelRange kModelRange = {
    *scenario_input(&Scenario::Mw).validity,   *scenario_input(&Scenario::Rrup).validity,
    *scenario_input(&Scenario::Vs30).validity, *scenario_input(&Scenario::Z25).validity,
    *scenario_input(&Scenario::Ztor).validity, *scenario_input(&Scenario::Dip).validity};

// The entry whose name is `name` ("Rjb"), or null.
const ScenarioInput* find_scenario_input(std::string_view name);

// The first input, in table order, that lies outside its validity range.
const ScenarioInput* outside_validity_range(const Scenario& s);

// The first input, in table order, beyond its physical limits, with the
// likely cause: Mw 65 gives {Mw, "was its decimal point left out?"}.
struct ExtremeValue {
  const ScenarioInput* input = nullptr;
  std::string_view cause;
};
std::optional<ExtremeValue> beyond_physical_limits(const Scenario& s);

// A header column as the model's inputs are matched: "Z2.5 (km)" and
// "z_2.5" both give the name "z25" and the units "km" and "". The name is in
// lower case, without blanks, without '.', '_' and '-', and without a unit
// written in parentheses or brackets, which is given apart, trimmed.
struct ColumnName {
  std::string name;
  std::string unit;
  bool has_unit = false;  // "(...)" or "[...]" was written, perhaps empty
};
ColumnName normalised_column_name(std::string_view header);

// What a header column is to the model: the input it names (null for any
// other column), and the number its values are divided by to be in the
// input's unit (1000 for a depth or a distance in metres). A unit that is
// neither the input's nor convertible is refused, in words that name it:
//   read_input_column("Z2.5 (km)")   -> {Z25, 1}
//   read_input_column("rrup [m]")    -> {Rrup, 1000}
//   read_input_column("Vs30 (ft/s)") -> error "the unit ft/s of column Vs30 (ft/s) is not m/s"
struct InputColumn {
  const ScenarioInput* input = nullptr;
  double divisor = 1;
};
Expected<InputColumn, std::string> read_input_column(std::string_view header);

// For a column that names no input: the input whose column or alias its
// normalised name begins with, which the user may have meant ("vs30measured"
// gives Vs30), or null.
const ScenarioInput* resembled_input(std::string_view header);

}  // namespace vesk
