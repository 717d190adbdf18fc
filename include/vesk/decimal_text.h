// A decimal number as people write it, read to the 32-bit real nearest to
// it: the one reading of a number that the tool's options and CSV columns
// and the names of intensity measures share.
//
//   vesk::parse_decimal(" 7.5 ")  -> 7.5f
//   vesk::parse_decimal("+1e-2")  -> 0.01f
//   vesk::parse_decimal("nan")    -> error "NaN and infinities are refused"
#pragma once

#include <string>
#include <string_view>

#include "vesk/expected.h"

namespace vesk {

// Blanks and tabs around the number are ignored; a leading '+' is allowed.
// Refused: empty text, anything but one decimal number, NaN, infinities and
// magnitudes beyond the 32-bit range. The error is plain words.
Expected<float, std::string> parse_decimal(std::string_view text);

// The same rules for the 64-bit real nearest to the text: coordinates,
// whose 32-bit reals would be a metre apart.
//   vesk::parse_decimal_double("-122.4194155") -> -122.4194155
Expected<double, std::string> parse_decimal_double(std::string_view text);

}  // namespace vesk
