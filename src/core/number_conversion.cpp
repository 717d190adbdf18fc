#include "core/number_conversion.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/real_rounding.h"

namespace vesk {

namespace {

// 10^n for n <= 27 is exact at extended precision (5^27 < 2^64), so these
// are the very values the binary powering gives.
constexpr std::array<long double, 28> kExactPowers = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
    1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

long double power_of_ten(std::int32_t n) {
  return n < static_cast<std::int32_t>(kExactPowers.size()) ? kExactPowers[static_cast<std::size_t>(n)]
                                                            : extended_power_of_ten(n);
}

// 10^n for n <= 22 is exact as a 64-bit real too.
constexpr std::array<double, 23> kDoublePowers = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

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
    long double quotient =
        static_cast<long double>(static_cast<std::int64_t>(whole)) / kExactPowers[static_cast<std::size_t>(n)];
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

namespace {

// The extended steps in integer arithmetic, rounding as the hardware does:
// to nearest with ties to even at every step, a magnitude past the extended
// range infinite.

// A 128-bit unsigned integer: exact products of two significands and exact
// sums of a tenfold value and a digit.
struct Wide {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
};

Wide multiply_wide(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a_low = a & 0xffffffff, a_high = a >> 32;
  const std::uint64_t b_low = b & 0xffffffff, b_high = b >> 32;
  const std::uint64_t low_low = a_low * b_low;
  const std::uint64_t high_low = a_high * b_low;
  const std::uint64_t low_high = a_low * b_high;
  const std::uint64_t middle = (low_low >> 32) + (high_low & 0xffffffff) + (low_high & 0xffffffff);
  return {a_high * b_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32),
          (middle << 32) | (low_low & 0xffffffff)};
}

int bit_length(Wide x) { return x.high != 0 ? 128 - std::countl_zero(x.high) : 64 - std::countl_zero(x.low); }

// The largest exponent of the extended format's leading bit. Its smallest
// (-16382) is never met: a quotient that far below it is zero as a double.
constexpr int kExtendedMaxExponent = 16383;

// significand * 2^exponent, the significand with its top bit set, or zero.
struct ExtendedReal {
  std::uint64_t significand = 0;
  int exponent = 0;
  bool infinite = false;
};

// value * 2^exponent rounded to a 64-bit significand.
ExtendedReal round_to_extended(Wide value, int exponent) {
  const int length = bit_length(value);
  if (length == 0) return {};
  if (length <= 64) {
    const int shift = 64 - length;
    return {value.low << shift, exponent - shift};
  }
  const int drop = length - 64;  // 1 to 64
  std::uint64_t kept = drop == 64 ? value.high : (value.high << (64 - drop)) | (value.low >> drop);
  const std::uint64_t half = std::uint64_t{1} << (drop - 1);
  const std::uint64_t rest = drop == 64 ? value.low : value.low & ((half << 1) - 1);
  ExtendedReal result{kept, exponent + drop};
  if (rest > half || (rest == half && (kept & 1) != 0)) {
    if (++result.significand == 0) {  // carried into a new leading bit
      result.significand = std::uint64_t{1} << 63;
      ++result.exponent;
    }
  }
  result.infinite = result.exponent + 63 > kExtendedMaxExponent;
  return result;
}

ExtendedReal multiply_extended(ExtendedReal a, ExtendedReal b) {
  if (a.infinite || b.infinite) return {0, 0, true};
  return round_to_extended(multiply_wide(a.significand, b.significand), a.exponent + b.exponent);
}

ExtendedReal extended_power_of_ten_in_integers(std::int32_t n) {
  ExtendedReal result{std::uint64_t{1} << 63, -63};
  ExtendedReal square{std::uint64_t{10} << 60, -60};
  for (;;) {
    if (n & 1) result = multiply_extended(result, square);
    n >>= 1;
    if (n == 0 || result.infinite) return result;
    square = multiply_extended(square, square);
  }
}

// A positive finite double as significand * 2^exponent, the significand
// below 2^53.
struct DoubleParts {
  std::uint64_t significand;
  int exponent;
};

DoubleParts parts_of(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const auto biased = static_cast<int>(bits >> 52);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0) return {fraction, -1074};
  return {fraction | (std::uint64_t{1} << 52), biased - 1075};
}

// The nearest double, ties to even, subnormals included: what a store of an
// extended value to a 64-bit real gives.
double nearest_double(ExtendedReal x) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  if (x.infinite) return kInfinity;
  if (x.significand == 0) return 0.0;
  int leading = x.exponent + 63;
  if (leading > 1023) return kInfinity;
  int drop = leading >= -1022 ? 11 : 11 + (-1022 - leading);
  if (drop > 64) return 0.0;  // below half the smallest subnormal
  std::uint64_t kept = drop == 64 ? 0 : x.significand >> drop;
  const std::uint64_t half = std::uint64_t{1} << (drop - 1);
  const std::uint64_t rest = drop == 64 ? x.significand : x.significand & ((half << 1) - 1);
  if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
  if (leading < -1022) return std::bit_cast<double>(kept);  // 2^52 there is the smallest normal
  if (kept == std::uint64_t{1} << 53) {
    kept >>= 1;
    if (++leading > 1023) return kInfinity;
  }
  return std::bit_cast<double>(static_cast<std::uint64_t>(leading + 1023) << 52 |
                               (kept & ((std::uint64_t{1} << 52) - 1)));
}

// 10 * value + digit for a whole double value, the product and the sum
// each at extended precision, then stored to a double.
double ten_times_plus(double value, std::uint8_t digit) {
  if (value == 0.0) return digit;
  DoubleParts parts = parts_of(value);
  if (parts.exponent < 0) {  // a whole number below 2^52
    parts.significand >>= -parts.exponent;
    parts.exponent = 0;
  }
  // The tenfold value needs at most 57 bits: exact at extended precision.
  const std::uint64_t tenfold = parts.significand * 10;
  Wide sum{parts.exponent == 0 ? 0 : tenfold >> (64 - parts.exponent), tenfold << parts.exponent};
  sum.low += digit;
  if (sum.low < digit) ++sum.high;
  return nearest_double(round_to_extended(sum, 0));
}

// value / power for a positive value, rounded to a 64-bit significand.
ExtendedReal divide_extended(double value, ExtendedReal power) {
  if (power.infinite) return {};
  DoubleParts parts = parts_of(value);
  const int shift = std::countl_zero(parts.significand);
  const std::uint64_t dividend = parts.significand << shift;
  const std::uint64_t divisor = power.significand;
  // 66 or 67 quotient bits by long division, then one standing for any
  // remainder, so that one rounding to 64 bits is exact.
  Wide quotient{0, dividend >= divisor ? 1u : 0u};
  std::uint64_t remainder = dividend >= divisor ? dividend - divisor : dividend;
  for (int i = 0; i < 66; ++i) {
    const std::uint64_t carry = remainder >> 63;
    remainder <<= 1;
    // Half the bits are ones: a branch here would be mispredicted half the time.
    const std::uint64_t bit = carry | static_cast<std::uint64_t>(remainder >= divisor);
    remainder -= divisor & (0 - bit);
    quotient.high = (quotient.high << 1) | (quotient.low >> 63);
    quotient.low = (quotient.low << 1) | bit;
  }
  quotient.high = (quotient.high << 1) | (quotient.low >> 63);
  quotient.low = (quotient.low << 1) | (remainder != 0 ? 1 : 0);
  return round_to_extended(quotient, parts.exponent - shift - power.exponent - 67);
}

ExtendedReal multiply_double_extended(double value, ExtendedReal power) {
  if (power.infinite) return power;
  const DoubleParts parts = parts_of(value);
  return round_to_extended(multiply_wide(parts.significand, power.significand), parts.exponent + power.exponent);
}

[[gnu::noinline]] float convert_with_integer_steps(const DecimalNumber& number) {
  const int exact = number.digit_count < kExactDigits ? number.digit_count : kExactDigits;
  double value = static_cast<double>(leading_digits_value(number, exact));
  for (int i = exact; i < number.digit_count; ++i) {
    value = ten_times_plus(value, number.digits[static_cast<std::size_t>(i)]);
  }
  const std::int32_t n = number.fraction_digits - number.exponent;
  if (value != 0.0) {
    if (n > 0) {
      value = nearest_double(divide_extended(value, extended_power_of_ten_in_integers(n)));
    } else if (n < 0) {
      value = nearest_double(multiply_double_extended(value, extended_power_of_ten_in_integers(-n)));
    }
  }
  if (number.negative) value = -value;
  return round_to_float(value);
}

// The common case, digits and a point, settled by a quotient of doubles:
// true with `result` set, or false for the extended steps to decide.
[[gnu::always_inline]] inline bool convert_by_short_quotient(const DecimalNumber& number, float& result) {
  const std::int32_t n = number.fraction_digits - number.exponent;
  // The quotient is below 2^53, so its rounding to 64 bits needs no range check.
  if (number.digit_count <= kExactDigits && n > 0 && n < static_cast<std::int32_t>(kDoublePowers.size())) {
    const auto whole = static_cast<std::int64_t>(leading_digits_value(number, number.digit_count));
    // Rounded once to 64 bits instead of through the extended quotient, the
    // quotient can be one unit off in its last place. That changes the
    // 32-bit result only when the 29 bits rounded off lie within one unit
    // of halfway: those few are left to the extended division.
    double quotient = static_cast<double>(whole) / kDoublePowers[static_cast<std::size_t>(n)];
    std::uint64_t dropped = std::bit_cast<std::uint64_t>(quotient) & ((std::uint64_t{1} << 29) - 1);
    // Below 10^14, the quotient is far within the 32-bit range.
    if (dropped - ((std::uint64_t{1} << 28) - 1) > 2) {
      result = static_cast<float>(number.negative ? -quotient : quotient);
      return true;
    }
  }
  return false;
}

}  // namespace

float convert_number(const DecimalNumber& number) {
  float result;
  if (convert_by_short_quotient(number, result)) return result;
  if constexpr (kExtendedRealsInHardware) {
    return convert_with_extended_steps(number);
  } else {
    return convert_with_integer_steps(number);
  }
}

float convert_number_portable(const DecimalNumber& number) {
  float result;
  if (convert_by_short_quotient(number, result)) return result;
  return convert_with_integer_steps(number);
}

}  // namespace vesk
