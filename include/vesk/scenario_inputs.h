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
#include <optional>
#include <span>
#include <string_view>

#include "vesk/model.h"

namespace vesk {

// The span of an input that the coefficients were derived for. A value
// outside it is computed all the same: the result is an extrapolation.
struct ValidityRange {
  float low = 0;
  float high = 0;
  int decimals = 0;  // written with this many digits after the point: "3.0 to 8.5"
};

struct ScenarioInput {
  std::string_view name;         // "Rrup", as in Scenario
  float Scenario::*field;
  std::string_view column;       // "rrup"
  std::span<const std::string_view> aliases;  // further column names taken for it
  std::string_view unit;         // "km", "m/s", "degrees", "s", or empty
  std::string_view description;  // "Rupture distance"
  std::string_view values;       // the values it may take, when that is a short list: "1 or 0"; else empty
  bool required = false;
  std::optional<float> default_value;
  std::optional<ValidityRange> validity;
};

inline constexpr std::array<std::string_view, 0> kNoAliases{};

inline constexpr std::array<ScenarioInput, 10> kScenarioInputs = {{
    {"Mw", &Scenario::Mw, "mw", kNoAliases, "", "Moment magnitude", "", true, std::nullopt,
     ValidityRange{3.0f, 8.5f, 1}},
    {"Rrup", &Scenario::Rrup, "rrup", kNoAliases, "km", "Rupture distance", "", true, std::nullopt,
     ValidityRange{0.0f, 300.0f, 0}},
    {"Rjb", &Scenario::Rjb, "rjb", kNoAliases, "km", "Joyner-Boore distance", "", true, std::nullopt,
     ValidityRange{0.0f, 300.0f, 0}},
    {"Frv", &Scenario::Frv, "frv", kNoAliases, "", "Reverse faulting", "1 or 0", false, 0.0f, std::nullopt},
    {"Fnm", &Scenario::Fnm, "fnm", kNoAliases, "", "Normal faulting", "1 or 0", false, 0.0f, std::nullopt},
    {"Ztor", &Scenario::Ztor, "ztor", kNoAliases, "km", "Depth to the top of the rupture", "", false, 0.0f,
     std::nullopt},
    {"Dip", &Scenario::Dip, "dip", kNoAliases, "degrees", "Dip", "in (0, 90]", false, 90.0f, std::nullopt},
    {"Vs30", &Scenario::Vs30, "vs30", kNoAliases, "m/s", "Vs30", "", true, 760.0f, std::nullopt},
    {"Z25", &Scenario::Z25, "z25", kNoAliases, "km", "Depth to the 2.5 km/s horizon", "", false, 2.0f,
     std::nullopt},
    {"T", &Scenario::T, "period", kNoAliases, "s", "Period", "SA(T) or T, 0 or PGA, -1 or PGV, -2 or PGD", true,
     std::nullopt, std::nullopt},
}};

// The scenarios over which the coefficient check asks whether the model
// meets error 22: Mw, Rrup and Rjb over their validity ranges, Vs30 150 to
// 1500 m/s, Z25 0 to 10 km, Ztor 0 to 20 km, Dip 15 to 90 degrees, and
// every faulting style.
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

inline constexpr ModelRange kModelRange = {*scenario_input(&Scenario::Mw).validity,
                                          *scenario_input(&Scenario::Rrup).validity,
                                          {150.0f, 1500.0f, 0},
                                          {0.0f, 10.0f, 0},
                                          {0.0f, 20.0f, 0},
                                          {15.0f, 90.0f, 0}};

// The entry whose name is `name` ("Rjb"), or null.
const ScenarioInput* find_scenario_input(std::string_view name);

// The first input, in table order, that lies outside its validity range.
const ScenarioInput* outside_validity_range(const Scenario& s);

}  // namespace vesk
