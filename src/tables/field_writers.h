// Fixed-width number text for the report. Each writer returns exactly
// `width` characters whatever the value: a value that does not fit, and any
// infinity or NaN, gives a field of '*'. Numbers round half away from zero.
#pragma once

#include <string>
#include <string_view>

// Fixed point, right-aligned, with `decimals` digits after the point.
std::string format_decimal_field(float value, int width, int decimals);

// One digit, the point, `decimals` digits, "E", the exponent's sign and two
// digits, right-aligned.
std::string format_exponent_field(float value, int width, int decimals);

// The text cut to its first `width` characters, or right-aligned in them.
std::string format_text_field(std::string_view text, int width);
