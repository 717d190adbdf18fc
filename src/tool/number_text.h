// Numbers as the tool reads them from people and writes them back: a
// decimal text becomes the 32-bit real nearest to it, and a 32-bit real is
// written with the fewest digits that read back to the same value.
//
//   vesk::tool::parse_real(" 7.5 ")  -> 7.5f
//   vesk::tool::parse_real("nan")    -> error "NaN and infinities are refused"
//   std::string text; vesk::tool::append_real(text, 0.1f);  // "0.1"
#pragma once

#include <string>
#include <string_view>

#include "vesk/expected.h"

namespace vesk::tool {

// vesk::parse_decimal: blanks and tabs around the number are ignored, a
// leading '+' is allowed; refused are empty text, anything but one decimal
// number, NaN, infinities and magnitudes beyond the 32-bit range. (A period
// is read by vesk::parse_intensity_measure.)
Expected<float, std::string> parse_real(std::string_view text);

// vesk::parse_decimal_double: the same rules for the 64-bit real nearest
// to the text (coordinates, whose 32-bit reals would be a metre apart).
Expected<double, std::string> parse_double(std::string_view text);

// Shortest round-trip digits (std::to_chars); "inf", "-inf" and "nan" for
// values that are not finite, "nan" whatever the NaN's sign bit.
void append_real(std::string& out, float value);
void append_real(std::string& out, double value);
std::string real_text(float value);
std::string real_text(double value);

// A period for messages: its digits and, for PGA/PGV/PGD rows, the name,
// e.g. "0 (PGA)", "-1 (PGV)", "0.2".
std::string period_text(float T);

}  // namespace vesk::tool
