// Rounding to a narrower real, to nearest with ties to even. A magnitude
// beyond the narrower range becomes the infinity of its sign, as the
// hardware does, without leaving what the language defines.
#pragma once

#include <limits>

namespace vesk {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

inline float round_to_float(double x) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  constexpr double kOverflow = 0x1.ffffffp127;  // halfway to the next power of two
  if (x > kLargest) return x >= kOverflow ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
  if (x < -kLargest) return x <= -kOverflow ? -std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::max();
  return static_cast<float>(x);
}

inline double round_to_double(long double x) {
  constexpr long double kLargest = std::numeric_limits<double>::max();
  constexpr long double kOverflow = 0x1.fffffffffffff8p1023L;
  if (x > kLargest) return x >= kOverflow ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::max();
  if (x < -kLargest) return x <= -kOverflow ? -std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::max();
  return static_cast<double>(x);
}

}  // namespace vesk
