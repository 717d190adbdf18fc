// Fixed-width number text, as the table program's report writes it. Each
// writer returns exactly `width` (at least 1) characters whatever the value:
// a value that does not fit, and any infinity or NaN, gives a field of '*'.
// Numbers round half away from zero on the exact value; at most 9
// significant digits are derived, further positions are written as '0'.
//
//   format_exponent_field(1.0625f, 10, 3)  == " 1.063E+00"
//   format_decimal_field(-0.5f, 3, 1)      == "-.5"
//   format_text_field("SS      ", 2)       == "SS"
#pragma once

#include <string>
#include <string_view>

namespace vesk {

// Fixed point, right-aligned, with `decimals` digits after the point.
std::string format_decimal_field(float value, int width, int decimals);

// One digit, the point, `decimals` digits, "E", the exponent's sign and two
// digits, right-aligned.
std::string format_exponent_field(float value, int width, int decimals);

// The text cut to its first `width` characters, or right-aligned in them.
std::string format_text_field(std::string_view text, int width);

}  // namespace vesk
