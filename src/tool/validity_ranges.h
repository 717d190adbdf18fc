// The ranges of magnitude and distance that the coefficients are meant for
// (vesk::kModelRange), as the tool quotes them in its help text and man
// page. A coefficient file carries no ranges of its own. A scenario outside
// them is evaluated all the same, with a warning.
//
//   if (auto outside = vesk::tool::outside_validity_range(s)) warn(outside->describe(s));
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vesk/model.h"

namespace vesk::tool {

struct ValidityRange {
  std::string_view input;  // "Mw", "Rrup", "Rjb"
  float Scenario::*field;
  float low;
  float high;
  std::string_view unit;   // "" or " km"
  std::string_view text;   // the range as people read it: "3.0 to 8.5"
};

inline constexpr ValidityRange kValidityRanges[] = {
    {"Mw", &Scenario::Mw, kModelRange.Mw.low, kModelRange.Mw.high, "", "3.0 to 8.5"},
    {"Rrup", &Scenario::Rrup, kModelRange.distance.low, kModelRange.distance.high, " km", "0 to 300 km"},
    {"Rjb", &Scenario::Rjb, kModelRange.distance.low, kModelRange.distance.high, " km", "0 to 300 km"},
};

// "Mw 3.0 to 8.5, Rrup and Rjb 0 to 300 km", for help texts.
std::string validity_ranges_text();

// The first range the scenario lies outside, if any.
const ValidityRange* outside_validity_range(const Scenario& s);

// "Mw 9 lies outside 3.0 to 8.5, the range the coefficients are meant for".
std::string describe_outside(const ValidityRange& range, const Scenario& s);

}  // namespace vesk::tool
