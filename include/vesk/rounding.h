// Rounding a 64-bit real to the model's 32-bit reals: to nearest with ties
// to even, and a magnitude beyond the 32-bit range becomes the infinity of
// its sign, as the hardware does, without leaving what the language
// defines (a plain cast of such a value is undefined).
//
//   float Mw = vesk::round_to_float(6.5);         // 6.5f
//   float big = vesk::round_to_float(1e300);      // +infinity
#pragma once

#include <limits>

namespace vesk {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

inline float round_to_float(double x) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  constexpr double kOverflow = 0x1.ffffffp127;  // halfway to the next power of two
  if (x > kLargest) return x >= kOverflow ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
  if (x < -kLargest)
    return x <= -kOverflow ? -std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::max();
  return static_cast<float>(x);
}

}  // namespace vesk
