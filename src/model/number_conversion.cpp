#include "model/number_conversion.h"

#include <array>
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
  double value = static_cast<double>(whole);
  for (int i = exact; i < number.digit_count; ++i) {
    value = round_to_double(static_cast<long double>(value) * 10.0L +
                            static_cast<long double>(number.digits[static_cast<std::size_t>(i)]));
  }
  // Zero stays zero whatever its exponent: a power of ten past the
  // extended range must not turn it into 0 * infinity.
  if (value != 0.0) {
    std::int32_t n = number.fraction_digits - number.exponent;
    if (n > 0) {
      value = round_to_double(static_cast<long double>(value) / power_of_ten(n));
    } else if (n < 0) {
      value = round_to_double(static_cast<long double>(value) * power_of_ten(-n));
    }
  }
  if (number.negative) value = -value;
  return round_to_float(value);
}
