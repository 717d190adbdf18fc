// A number of the coefficient file, as its digits were written, and its
// conversion to a 32-bit real.
#pragma once

#include <array>
#include <cstdint>

namespace vesk {

struct DecimalNumber {
  static constexpr int kMaxDigits = 30;
  static constexpr std::int32_t kExponentLimit = 100000;  // far past any finite real

  bool negative = false;
  std::array<std::uint8_t, kMaxDigits> digits{};  // every digit before the exponent, point removed
  int digit_count = 0;
  int fraction_digits = 0;  // digits after the point
  std::int32_t exponent = 0;  // written exponent, held within +-kExponentLimit
};

// Builds the digits in a 64-bit real with extended-precision steps, scales
// by a power of ten formed at extended precision, then rounds to 64 and to
// 32 bits. No range check: out-of-range magnitudes become infinity or zero.
float convert_number(const DecimalNumber& number);

// 10^n at extended precision by binary powering.
long double extended_power_of_ten(std::int32_t n);

}  // namespace vesk
