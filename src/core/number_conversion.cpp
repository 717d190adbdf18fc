#include "core/number_conversion.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/real_rounding.h"

namespace vesk {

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

// The first `count` (1 to 8) of the eight digit values at `digits`, as an
// integer: the bytes past them are shifted out unread, leading zeros in,
// then pairs, quads and the whole word are combined by multiplication.
std::uint64_t digit_word(const std::uint8_t* digits, int count) {
  std::uint64_t word;
  std::memcpy(&word, digits, sizeof word);
  word <<= 8 * (8 - count);
  word = word * 10 + (word >> 8);
  constexpr std::uint64_t kMask = 0x000000ff000000ff;
  constexpr std::uint64_t kHundredsAndMillions = 100 + (std::uint64_t{1000000} << 32);
  constexpr std::uint64_t kOnesAndTenThousands = 1 + (std::uint64_t{10000} << 32);
  return ((word & kMask) * kHundredsAndMillions + ((word >> 16) & kMask) * kOnesAndTenThousands) >> 32;
}

// The integer of the first `count` (at most kExactDigits) digits.
[[gnu::always_inline]] inline std::uint64_t leading_digits_value(const DecimalNumber& number, int count) {
  const std::uint8_t* digits = number.digits.data();
  if constexpr (std::endian::native == std::endian::little) {
    if (count == 0) return 0;
    if (count <= 8) return digit_word(digits, count);
    std::uint64_t scale = 1;
    for (int i = 8; i < count; ++i) scale *= 10;
    return digit_word(digits, 8) * scale + digit_word(digits + 8, count - 8);
  }
  std::uint64_t whole = 0;
  for (int i = 0; i < count; ++i) whole = whole * 10 + digits[i];
  return whole;
}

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

namespace {

// The numbers the short quotient of convert_number does not settle.
[[gnu::noinline]] float convert_with_extended_steps(const DecimalNumber& number) {
  const int exact = number.digit_count < kExactDigits ? number.digit_count : kExactDigits;
  const std::uint64_t whole = leading_digits_value(number, exact);
  const std::int32_t n = number.fraction_digits - number.exponent;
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

}  // namespace

float convert_number(const DecimalNumber& number) {
  const std::int32_t n = number.fraction_digits - number.exponent;
  // The common case, digits and a point: the quotient is below 2^53, so
  // its rounding to 64 bits needs no range check.
  if (number.digit_count <= kExactDigits && n > 0 && n < static_cast<std::int32_t>(kDoublePowers.size())) {
    const auto whole = static_cast<std::int64_t>(leading_digits_value(number, number.digit_count));
    // Rounded once to 64 bits instead of through the extended quotient, the
    // quotient can be one unit off in its last place. That changes the
    // 32-bit result only when the 29 bits rounded off lie within one unit
    // of halfway: those few are left to the extended division.
    double quotient = static_cast<double>(whole) / kDoublePowers[static_cast<std::size_t>(n)];
    std::uint64_t dropped = std::bit_cast<std::uint64_t>(quotient) & ((std::uint64_t{1} << 29) - 1);
    // Below 10^14, the quotient is far within the 32-bit range.
    if (dropped - ((std::uint64_t{1} << 28) - 1) > 2) return static_cast<float>(number.negative ? -quotient : quotient);
  }
  return convert_with_extended_steps(number);
}

}  // namespace vesk
