#include "model/number_conversion.h"

#include <array>
#include <bit>
#include <cstdint>

#include "model/real_rounding.h"

namespace {

// 10^n for n <= 27 is exact at extended precision (5^27 < 2^64), so these
// are the very values the binary powering gives.
constexpr std::array<long double, 28> kExactPowers = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

long double power_of_ten(std::int32_t n) {
  return n < static_cast<std::int32_t>(kExactPowers.size()) ? kExactPowers[static_cast<std::size_t>(n)]
                                                            : extended_power_of_ten(n);
}

// 10^n for n <= 22 is exact as a 64-bit real too.
constexpr std::array<double, 23> kDoublePowers = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Up to 15 digits make an integer below 2^53, where every step of the
// digit loop is exact: they are gathered as an integer instead.
constexpr int kExactDigits = 15;

}  // namespace

long double extended_power_of_ten(std::int32_t n) {
  long double result = 1.0L;
  long double square = 10.0L;
  for (;;) {
    if (n & 1) result *= square;
    n >>= 1;
    if (n == 0) return result;
    square *= square;
  }
}

float convert_number(const DecimalNumber& number) {
  const int exact = number.digit_count < kExactDigits ? number.digit_count : kExactDigits;
  std::uint64_t whole = 0;
  for (int i = 0; i < exact; ++i) whole = whole * 10 + number.digits[static_cast<std::size_t>(i)];
  std::int32_t n = number.fraction_digits - number.exponent;
  // The common case, digits and a point: the quotient is below 2^53, so
  // its rounding to 64 bits needs no range check.
  if (number.digit_count <= kExactDigits && n > 0 && n < static_cast<std::int32_t>(kDoublePowers.size())) {
    // Rounded once to 64 bits instead of through the extended quotient, the
    // quotient can be one unit off in its last place. That changes the
    // 32-bit result only when the 29 bits rounded off lie within one unit
    // of halfway: those few are left to the extended division below.
    double quotient = static_cast<double>(whole) / kDoublePowers[static_cast<std::size_t>(n)];
    std::uint64_t dropped = std::bit_cast<std::uint64_t>(quotient) & ((std::uint64_t{1} << 29) - 1);
    if (dropped - ((std::uint64_t{1} << 28) - 1) > 2) return round_to_float(number.negative ? -quotient : quotient);
  }
  if (number.digit_count <= kExactDigits && n > 0 && n < static_cast<std::int32_t>(kExactPowers.size())) {
    long double quotient = static_cast<long double>(static_cast<std::int64_t>(whole)) / kExactPowers[static_cast<std::size_t>(n)];
    double value = static_cast<double>(quotient);
    return round_to_float(number.negative ? -value : value);
  }
  double value = static_cast<double>(whole);
  for (int i = exact; i < number.digit_count; ++i) {
    value = round_to_double(static_cast<long double>(value) * 10.0L +
                            static_cast<long double>(number.digits[static_cast<std::size_t>(i)]));
  }
  // Zero stays zero whatever its exponent: a power of ten past the
  // extended range must not turn it into 0 * infinity.
  if (value != 0.0) {
    if (n > 0) {
      value = round_to_double(static_cast<long double>(value) / power_of_ten(n));
    } else if (n < 0) {
      value = round_to_double(static_cast<long double>(value) * power_of_ten(-n));
    }
  }
  if (number.negative) value = -value;
  return round_to_float(value);
}
