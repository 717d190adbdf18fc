// The decimal reading behind vesk::parse_decimal, with its faults as
// values, so that a caller that takes names beside numbers (the periods)
// can word its own refusal of a text that is no number.
#pragma once

#include <string_view>

namespace vesk {

enum class DecimalFault { none, empty, not_finite, out_of_range, not_a_number };

DecimalFault read_decimal(std::string_view text, float& value);
DecimalFault read_decimal(std::string_view text, double& value);

// "no number given", "NaN and infinities are refused", ... (the range
// named is the 32-bit one).
std::string_view decimal_fault_text(DecimalFault fault);

std::string_view trimmed(std::string_view text);
bool equals_ignoring_case(std::string_view text, std::string_view lower_case);

}  // namespace vesk
