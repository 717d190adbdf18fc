#include "core/exact_decimal.h"

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

// The one-rounding guarantees below need plain 64-bit double arithmetic.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must not be wider");
static_assert(std::numeric_limits<double>::is_iec559);

namespace vesk {

namespace {

// Unsigned integer of up to 256 bits in little-endian 32-bit limbs. Every
// use below stays under 210 bits; nothing allocates.
class Wide {
 public:
  static constexpr int kLimbs = 8;

  explicit Wide(std::uint64_t value = 0) {
    limb_[0] = static_cast<std::uint32_t>(value);
    limb_[1] = static_cast<std::uint32_t>(value >> 32);
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limb_) {
      carry += std::uint64_t{limb} * factor;
      limb = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
  }

  void multiply_64(std::uint64_t factor) {
    Wide high = *this;
    multiply(static_cast<std::uint32_t>(factor));
    high.multiply(static_cast<std::uint32_t>(factor >> 32));
    high.shift_left(32);
    add(high);
  }

  void add(const Wide& other) {
    std::uint64_t carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
      carry += std::uint64_t{limb_[i]} + other.limb_[i];
      limb_[i] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
  }

  void multiply_by_power_of_five(int n) {
    constexpr std::uint32_t kFiveTo13 = 1220703125;
    for (; n >= 13; n -= 13) multiply(kFiveTo13);
    std::uint32_t rest = 1;
    for (; n > 0; --n) rest *= 5;
    multiply(rest);
  }

  void shift_left(int n) {
    const int limbs = n / 32;
    const int bits = n % 32;
    for (int i = kLimbs - 1; i >= 0; --i) {
      const int from = i - limbs;
      std::uint32_t value = from >= 0 ? limb_[from] << bits : 0;
      if (bits != 0 && from >= 1) value |= limb_[from - 1] >> (32 - bits);
      limb_[i] = value;
    }
  }

  // Requires *this >= other.
  void subtract(const Wide& other) {
    std::uint64_t borrow = 0;
    for (int i = 0; i < kLimbs; ++i) {
      const std::uint64_t diff = std::uint64_t{limb_[i]} - other.limb_[i] - borrow;
      limb_[i] = static_cast<std::uint32_t>(diff);
      borrow = diff >> 63;
    }
  }

  int bit_length() const {
    for (int i = kLimbs - 1; i >= 0; --i) {
      if (limb_[i] != 0) return 32 * i + std::bit_width(limb_[i]);
    }
    return 0;
  }

  bool bit(int i) const { return (limb_[i / 32] >> (i % 32)) & 1u; }

  bool any_bit_below(int n) const {
    for (int i = 0; i < n / 32; ++i) {
      if (limb_[i] != 0) return true;
    }
    return n % 32 != 0 && (limb_[n / 32] & ((1u << (n % 32)) - 1)) != 0;
  }

  // Bits [from, from + 64) as an integer.
  std::uint64_t bits_from(int from) const {
    const auto at = [this](int i) -> std::uint64_t { return i < kLimbs ? limb_[i] : 0; };
    const int word = from / 32;
    const int offset = from % 32;
    const std::uint64_t low = at(word) | at(word + 1) << 32;
    return offset == 0 ? low : (low >> offset) | at(word + 2) << (64 - offset);
  }

  friend int compare(const Wide& a, const Wide& b) {
    for (int i = kLimbs - 1; i >= 0; --i) {
      if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  std::array<std::uint32_t, kLimbs> limb_{};
};

constexpr std::uint64_t kHidden = std::uint64_t{1} << 52;

// significand * 2^exponent for a significand in [2^52, 2^53]; the caller
// keeps the result a normal double.
double compose(std::uint64_t significand, int exponent) {
  if (significand == 2 * kHidden) {
    significand = kHidden;
    ++exponent;
  }
  const auto biased = static_cast<std::uint64_t>(exponent + 52 + 1023);
  return std::bit_cast<double>((biased << 52) | (significand - kHidden));
}

// m * 5^s * 2^e rounded to nearest, ties to even, for s > 22.
double round_product(std::uint32_t m, int e, int s) {
  Wide n(m);
  n.multiply_by_power_of_five(s);
  const int drop = n.bit_length() - 53;  // >= 1, as 5^23 > 2^53
  std::uint64_t significand = n.bits_from(drop);
  if (n.bit(drop - 1) && (n.any_bit_below(drop - 1) || (significand & 1))) {
    ++significand;
  }
  return compose(significand, e + s + drop);
}

// m * 2^e / 10^k rounded to nearest, ties to even, for k > 22.
double round_quotient(std::uint32_t m, int e, int k) {
  Wide divisor(1);
  divisor.multiply_by_power_of_five(k);
  const int size = divisor.bit_length();  // > 53
  const int shift = 53 + size - std::bit_width(m);
  Wide numerator(m);
  numerator.shift_left(shift);  // quotient in (2^52, 2^54)

  // Estimate from the divisor's top 64 bits (a few units off at most), then
  // settle the quotient exactly.
  const int dropped = size > 64 ? size - 64 : 0;
  const double top = static_cast<double>(divisor.bits_from(dropped));
  auto quotient = static_cast<std::uint64_t>(std::ldexp(static_cast<double>(m) / top, shift - dropped));
  Wide product = divisor;
  product.multiply_64(quotient);
  while (compare(product, numerator) > 0) {
    product.subtract(divisor);
    --quotient;
  }
  Wide rest = numerator;
  rest.subtract(product);
  while (compare(rest, divisor) >= 0) {
    rest.subtract(divisor);
    ++quotient;
  }

  // Round to 53 bits; `beyond` compares the dropped part with half a unit.
  int exponent = e - k - shift;
  int beyond = 0;
  if ((quotient >> 53) != 0) {  // one bit too many
    beyond = (quotient & 1) == 0 ? -1 : (rest.bit_length() != 0 ? 1 : 0);
    quotient >>= 1;
    ++exponent;
  } else {
    rest.shift_left(1);
    beyond = compare(rest, divisor);
  }
  if (beyond > 0 || (beyond == 0 && (quotient & 1) != 0)) ++quotient;
  return compose(quotient, exponent);
}

constexpr int kLowestExponent = -45;  // 10^-45 <= smallest subnormal float
constexpr int kHighestExponent = 38;  // 10^38 <= largest float < 10^39

// Bit patterns of the smallest positive float >= 10^q, for q from -45 to
// 38, found once by exact comparison with 10^q (the field writer tests
// rebuild them the same way).
constexpr std::array<std::uint32_t, kHighestExponent - kLowestExponent + 1> kThreshold = {
    0x00000001, 0x00000008, 0x00000048, 0x000002ca, 0x00001be1, 0x000116c3, 0x000ae398, 0x006ce3ef, 0x02081ceb,
    0x03aa2425, 0x0554ad2e, 0x0704ec3d, 0x08a6274c, 0x0a4fb11f, 0x0c01ceb4, 0x0da24260, 0x0f4ad2f8, 0x10fd87b6,
    0x129e74d2, 0x14461207, 0x15f79688, 0x179abe15, 0x19416d9b, 0x1af1c901, 0x1c971da1, 0x1e3ce509, 0x1fec1e4b,
    0x219392ef, 0x233877ab, 0x24e69595, 0x26901d7d, 0x283424dd, 0x29e12e14, 0x2b8cbccd, 0x2d2fec00, 0x2edbe6ff,
    0x30897060, 0x322bcc78, 0x33d6bf95, 0x358637be, 0x3727c5ad, 0x38d1b718, 0x3a83126f, 0x3c23d70b, 0x3dcccccd,
    0x3f800000, 0x41200000, 0x42c80000, 0x447a0000, 0x461c4000, 0x47c35000, 0x49742400, 0x4b189680, 0x4cbebc20,
    0x4e6e6b28, 0x501502f9, 0x51ba43b8, 0x5368d4a6, 0x551184e8, 0x56b5e621, 0x58635faa, 0x5a0e1bca, 0x5bb1a2bd,
    0x5d5e0b6c, 0x5f0ac724, 0x60ad78ec, 0x6258d727, 0x64078679, 0x65a96817, 0x6753c21c, 0x69045952, 0x6aa56fa6,
    0x6c4ecb90, 0x6e013f3a, 0x6fa18f08, 0x7149f2ca, 0x72fc6f7d, 0x749dc5ae, 0x7645371a, 0x77f684e0, 0x799a130c,
    0x7b4097cf, 0x7cf0bdc3, 0x7e96769a};

}  // namespace

int decimal_exponent(float magnitude) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(magnitude) & 0x7fffffff;
  if (bits == 0 || bits >= 0x7f800000) return 0;
  const int field = static_cast<int>(bits >> 23);
  const int binary = field != 0 ? field - 127 : std::bit_width(bits) - 150;
  // floor(binary * log10(2)) is within one of q; the table decides.
  int q = (binary * 78913) >> 18;
  if (q < kLowestExponent) q = kLowestExponent;
  if (q > kHighestExponent) q = kHighestExponent;
  while (q < kHighestExponent && bits >= kThreshold[q + 1 - kLowestExponent]) ++q;
  while (q > kLowestExponent && bits < kThreshold[q - kLowestExponent]) --q;
  return q;
}

double scaled_by_power_of_ten(double x, int s) {
  constexpr int kExact = 22;  // 10^22 is the largest power of ten a double holds
  constexpr std::array<double, kExact + 1> kPower = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // One IEEE operation with an exact power is already rounded once.
  if (s >= 0 && s <= kExact) return x * kPower[s];
  if (s < 0 && s >= -kExact) return x / kPower[-s];
  if (x == 0 || !std::isfinite(x)) return x;

  // Beyond that, exactly. For |x| in [2^-149, 2^128) and 22 < |s| <= 64 the
  // result lies in [2^-362, 2^341]: always a normal double. Other inputs
  // (values no float holds, larger |s|) give NaN.
  constexpr int kMaxScale = 64;
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const int field = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & (kHidden - 1);
  if (s > kMaxScale || s < -kMaxScale || field < 1023 - 149 || field > 1023 + 127 || (fraction & 0x1fffffff) != 0) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const auto m = static_cast<std::uint32_t>((fraction | kHidden) >> 29);
  const int e = field - 1023 - 23;
  const double magnitude = s > 0 ? round_product(m, e, s) : round_quotient(m, e, -s);
  return (bits >> 63) != 0 ? -magnitude : magnitude;
}

}  // namespace vesk
