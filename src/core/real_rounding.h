// Rounding to a narrower real, to nearest with ties to even. A magnitude
// beyond the narrower range becomes the infinity of its sign, as the
// hardware does, without leaving what the language defines. The 32-bit
// rounding is public (vesk/rounding.h); the 64-bit one is the number
// conversion's own.
#pragma once

#include <limits>

#include "vesk/rounding.h"

namespace vesk {

inline double round_to_double(long double x) {
  constexpr long double kLargest = std::numeric_limits<double>::max();
  constexpr long double kOverflow = 0x1.fffffffffffff8p1023L;
  if (x > kLargest)
    return x >= kOverflow ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::max();
  if (x < -kLargest)
    return x <= -kOverflow ? -std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::max();
  return static_cast<double>(x);
}

}  // namespace vesk
