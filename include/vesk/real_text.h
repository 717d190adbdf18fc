// Reals as text for people: the fewest digits that read back to the same
// value (std::to_chars), "inf" and "-inf" for the infinities, and "nan" for
// every NaN, whatever its sign bit and payload.
//
//   char buffer[32];
//   char* end = vesk::write_shortest(buffer, buffer + sizeof buffer, 0.1f);  // "0.1"
//   vesk::shortest_text(-std::numeric_limits<float>::quiet_NaN());          // "nan"
//   vesk::rounded_text(-1.2394831, 4);                                       // "-1.239"
#pragma once

#include <charconv>
#include <cmath>
#include <string>

namespace vesk {

// [first, last) must hold the text: 16 characters for a float, 25 for a double.
template <typename Real>
char* write_shortest(char* first, char* last, Real value) {
  // to_chars writes "-nan" for a NaN with its sign bit set, which no reader
  // of the output expects.
  if (std::isnan(value)) {
    *first++ = 'n';
    *first++ = 'a';
    *first++ = 'n';
    return first;
  }
  return std::to_chars(first, last, value).ptr;
}

template <typename Real>
std::string shortest_text(Real value) {
  char buffer[32];
  return std::string(buffer, write_shortest(buffer, buffer + sizeof buffer, value));
}

// A derived value for a message, to `digits` significant digits.
inline std::string rounded_text(double value, int digits) {
  if (std::isnan(value)) return "nan";
  char buffer[40];
  return std::string(buffer,
                     std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits).ptr);
}

}  // namespace vesk
