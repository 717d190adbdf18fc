// A number of the coefficient file, as its digits were written, and its
// conversion to a 32-bit real.
//
// The conversion builds the digits in a 64-bit real with extended-precision
// (64-bit significand) steps, scales by a power of ten formed at extended
// precision, then rounds to 64 and to 32 bits. Where long double is that
// extended format (x86), the hardware does the steps; elsewhere (AArch64,
// where long double has 113 bits, or compilers where it is a 64-bit real)
// they are carried out in integer arithmetic. Both give the same bits for
// every number:
//
//   DecimalNumber n;                 // "-12.5E-1": digits 1 2 5, one after the point
//   n.negative = true;
//   n.digits = {1, 2, 5};
//   n.digit_count = 3;
//   n.fraction_digits = 1;
//   n.exponent = -1;
//   convert_number(n) == -1.25f;     // and convert_number_portable(n) too
#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace vesk {

struct DecimalNumber {
  static constexpr int kMaxDigits = 30;
  static constexpr std::int32_t kExponentLimit = 100000;  // far past any finite real

  bool negative = false;
  std::array<std::uint8_t, kMaxDigits> digits{};  // every digit before the exponent, point removed
  int digit_count = 0;
  int fraction_digits = 0;    // digits after the point
  std::int32_t exponent = 0;  // written exponent, held within +-kExponentLimit
};

// Whether long double is the extended format with a 64-bit significand, so
// that convert_number can leave the extended steps to the hardware.
inline constexpr bool kExtendedRealsInHardware = std::numeric_limits<long double>::digits == 64;

// No range check: out-of-range magnitudes become infinity or zero.
float convert_number(const DecimalNumber& number);

// The same conversion with the extended steps in integer arithmetic, on any
// machine; convert_number is this where kExtendedRealsInHardware is false.
float convert_number_portable(const DecimalNumber& number);

// 10^n in long double by binary powering; the extended power of the
// conversion where kExtendedRealsInHardware holds.
long double extended_power_of_ten(std::int32_t n);

}  // namespace vesk
