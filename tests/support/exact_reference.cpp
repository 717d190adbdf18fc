/*
 * Works out scaled values and printed number fields from the bits of a 32-bit float with integer
 * arithmetic, as a reference for floating-point code. The general route decodes the bits, forms an
 * exact fraction, and then imitates two double roundings, one of the product and one of the sum
 * with 1/2, before taking digits. The data-field route works in fixed 192-bit integers and instead
 * compares the value with the threshold of each candidate digit string. Logarithms and powers in
 * floating point serve only as first guesses, which exact comparisons then correct.
 */
#include "support/exact_reference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace exact_reference {
namespace {

// ---------------------------------------------------------------------------
// Natural numbers of any size, little-endian 32-bit limbs, no high zero limb.

struct Nat {
  std::vector<std::uint32_t> limb;
};

// Restores the rule that the top limb is not zero. compare and bit_count take the size from the
// number of limbs, so an operation that can leave a zero on top must end with this. Zero itself is
// the empty vector.
void trim(Nat& a) {
  while (!a.limb.empty() && a.limb.back() == 0) a.limb.pop_back();
}

Nat nat(std::uint64_t v) {
  Nat a;
  a.limb = {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
  trim(a);
  return a;
}

bool is_zero(const Nat& a) { return a.limb.empty(); }

// The position of the highest set bit, counted from 1: 5 gives 3, and zero gives 0.
int bit_count(const Nat& a) {
  if (a.limb.empty()) return 0;
  int n = 32 * static_cast<int>(a.limb.size() - 1);
  for (std::uint32_t top = a.limb.back(); top != 0; top >>= 1) ++n;
  return n;
}

// Bits above the top limb read as zero.
bool bit_at(const Nat& a, int i) {
  const auto word = static_cast<std::size_t>(i / 32);
  return word < a.limb.size() && ((a.limb[word] >> (i % 32)) & 1u) != 0;
}

bool any_bit_below(const Nat& a, int n) {
  for (int i = 0; i < n; ++i) {
    if (bit_at(a, i)) return true;
  }
  return false;
}

int compare(const Nat& a, const Nat& b) {
  // More limbs means a larger number only because neither side has a zero limb on top.
  if (a.limb.size() != b.limb.size()) return a.limb.size() < b.limb.size() ? -1 : 1;
  for (std::size_t i = a.limb.size(); i-- > 0;) {
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
  }
  return 0;
}

Nat add(const Nat& a, const Nat& b) {
  Nat r;
  const std::size_t n = std::max(a.limb.size(), b.limb.size());
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < n; ++i) {
    carry += i < a.limb.size() ? a.limb[i] : 0;
    carry += i < b.limb.size() ? b.limb[i] : 0;
    r.limb.push_back(static_cast<std::uint32_t>(carry));
    carry >>= 32;
  }
  if (carry != 0) r.limb.push_back(static_cast<std::uint32_t>(carry));
  // No trim is needed: the top limb comes from a non-zero limb or from a carry.
  return r;
}

// a -= b, for a >= b.
void subtract_in_place(Nat& a, const Nat& b) {
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.limb.size(); ++i) {
    // Signed 64-bit arithmetic lets a limb go below zero, which shows that a borrow is due. As a
    // >= b, no borrow is left after the last limb.
    std::int64_t d = std::int64_t{a.limb[i]} - borrow - (i < b.limb.size() ? b.limb[i] : 0);
    borrow = d < 0 ? 1 : 0;
    if (d < 0) d += std::int64_t{1} << 32;
    a.limb[i] = static_cast<std::uint32_t>(d);
  }
  trim(a);
}

Nat multiply(const Nat& a, const Nat& b) {
  if (is_zero(a) || is_zero(b)) return {};
  Nat r;
  r.limb.assign(a.limb.size() + b.limb.size(), 0);
  for (std::size_t i = 0; i < a.limb.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.limb.size(); ++j) {
      // At most (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1, so the sum just fits.
      carry += std::uint64_t{a.limb[i]} * b.limb[j] + r.limb[i + j];
      r.limb[i + j] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    // No earlier round has reached this limb, so it is set and not added to.
    r.limb[i + b.limb.size()] = static_cast<std::uint32_t>(carry);
  }
  trim(r);
  return r;
}

Nat shifted_left(const Nat& a, int n) {
  if (is_zero(a)) return a;
  Nat r;
  r.limb.assign(static_cast<std::size_t>(n / 32), 0);
  const int bits = n % 32;
  std::uint32_t carry = 0;
  for (std::uint32_t x : a.limb) {
    // A whole-limb shift is handled apart, because shifting a 32-bit value by 32 is undefined.
    r.limb.push_back(bits == 0 ? x : (x << bits) | carry);
    carry = bits == 0 ? 0 : x >> (32 - bits);
  }
  r.limb.push_back(carry);
  trim(r);
  return r;
}

void shift_right_one(Nat& a) {
  for (std::size_t i = 0; i < a.limb.size(); ++i) {
    const std::uint32_t above = i + 1 < a.limb.size() ? a.limb[i + 1] : 0;
    a.limb[i] = (a.limb[i] >> 1) | (above << 31);
  }
  trim(a);
}

// Copies the bits from n upwards and drops those below: 5 shifted by 1 gives 2. The last bit
// copied is the top one, so no trim is needed.
Nat shifted_right(const Nat& a, int n) {
  Nat r;
  for (int i = n; i < bit_count(a); ++i) {
    if (bit_at(a, i)) {
      const auto k = static_cast<std::size_t>((i - n) / 32);
      if (r.limb.size() <= k) r.limb.resize(k + 1, 0);
      r.limb[k] |= 1u << ((i - n) % 32);
    }
  }
  return r;
}

Nat power(std::uint32_t base, int n) {
  Nat r = nat(1);
  const Nat b = nat(base);
  for (int i = 0; i < n; ++i) r = multiply(r, b);
  return r;
}

// Quotient and remainder, one quotient bit at a time.
std::pair<Nat, Nat> divide(const Nat& n, const Nat& d) {
  Nat quotient;
  Nat rest = n;
  // The highest quotient bit that can be set. For 13 / 3 it is 4 - 2 = 2: the steps 12, 6 and 3
  // are tried in turn, only 12 fits, and the result is 4 with rest 1. The divisor must not be
  // zero.
  const int steps = bit_count(n) - bit_count(d);
  if (steps < 0) return {quotient, rest};
  Nat step = shifted_left(d, steps);
  quotient.limb.assign(static_cast<std::size_t>(steps / 32 + 1), 0);
  for (int i = steps; i >= 0; --i) {
    if (compare(rest, step) >= 0) {
      subtract_in_place(rest, step);
      quotient.limb[static_cast<std::size_t>(i / 32)] |= 1u << (i % 32);
    }
    shift_right_one(step);
  }
  trim(quotient);
  return {quotient, rest};
}

std::uint64_t to_u64(const Nat& a) {
  // The callers need values of at most 64 bits. A larger one stops the program instead of losing
  // its high limbs.
  if (a.limb.size() > 2) std::abort();
  std::uint64_t v = 0;
  for (std::size_t i = a.limb.size(); i-- > 0;) v = (v << 32) | a.limb[i];
  return v;
}

std::string to_decimal(Nat a) {
  if (is_zero(a)) return "0";
  std::string text;
  const Nat ten = nat(10);
  while (!is_zero(a)) {
    auto [q, r] = divide(a, ten);
    // Division yields the units first, so each digit goes in front of those before it.
    text.insert(text.begin(), static_cast<char>('0' + to_u64(r)));
    a = std::move(q);
  }
  return text;
}

// ---------------------------------------------------------------------------
// Exact values: a float is M * 2^E; a rational is N / D.

struct Float {
  bool negative = false;
  // Set for infinities and NaNs, whose m and e have no numeric meaning.
  bool special = false;
  std::uint32_t m = 0;
  int e = 0;
};

// For 1.0f the exponent field is 127, so m = 2^23 and e = -23. A field of 0 marks zero and the
// subnormals: they have no hidden bit and share the exponent -149 with field 1.
Float decode(std::uint32_t bits) {
  Float f;
  f.negative = (bits >> 31) != 0;
  const std::uint32_t field = (bits >> 23) & 0xff;
  const std::uint32_t fraction = bits & 0x7fffff;
  f.special = field == 0xff;
  f.m = field == 0 ? fraction : fraction + 0x800000;
  f.e = field == 0 ? -149 : static_cast<int>(field) - 150;
  return f;
}

// Not reduced to lowest terms. The denominator is never zero, since it starts at 1 and is only
// multiplied by powers of ten and two.
struct Rational {
  Nat n;
  Nat d;
};

// |v| * 10^s exactly.
Rational scaled_exactly(const Float& f, int s) {
  Rational r{nat(f.m), nat(1)};
  if (s >= 0) {
    r.n = multiply(r.n, power(10, s));
  } else {
    // A negative power of ten goes into the denominator, so nothing is rounded here.
    r.d = power(10, -s);
  }
  if (f.e >= 0) {
    r.n = shifted_left(r.n, f.e);
  } else {
    r.d = shifted_left(r.d, -f.e);
  }
  return r;
}

// A double as an integer significand and a power of two.
struct Binary {
  std::uint64_t significand = 0;
  int exponent = 0;
};

// Rounding up 2^53 - 1 gives 2^53, which has 54 bits. Halving it and raising the exponent keeps
// the value and returns to 53 bits.
Binary normalised(std::uint64_t significand, int exponent) {
  if (significand == std::uint64_t{1} << 53) return {significand >> 1, exponent + 1};
  return {significand, exponent};
}

// n / d rounded to 53 significant bits, ties to even.
Binary round_to_double(const Rational& x) {
  if (is_zero(x.n)) return {};
  // With this first guess the quotient has 53 or 54 bits. When it has 54, k goes up by one and the
  // division is repeated.
  int k = bit_count(x.n) - bit_count(x.d) - 53;
  for (;;) {
    const Nat num = k >= 0 ? x.n : shifted_left(x.n, -k);
    const Nat den = k >= 0 ? shifted_left(x.d, k) : x.d;
    auto [q, rest] = divide(num, den);
    const int size = bit_count(q);
    if (size > 53) {
      ++k;
      continue;
    }
    if (size < 53) {
      --k;
      continue;
    }
    std::uint64_t significand = to_u64(q);
    // Twice the remainder against the divisor tells whether the part cut off is below, at or above
    // one half.
    const int half = compare(shifted_left(rest, 1), den);
    if (half > 0 || (half == 0 && (significand & 1) != 0)) ++significand;
    return normalised(significand, k);
  }
}

// b + 1/2, rounded to 53 significant bits, ties to even.
Binary plus_half(const Binary& b) {
  // The finer of the two units, so that both terms become integers. For 3 * 2^0 the unit is 2^-1
  // and the sum is 6 + 1 = 7, which is 3.5.
  const int low = std::min(b.exponent, -1);
  const Nat sum = add(shifted_left(nat(b.significand), b.exponent - low), shifted_left(nat(1), -1 - low));
  const int drop = bit_count(sum) - 53;
  if (drop <= 0) return {to_u64(sum), low};
  std::uint64_t significand = to_u64(shifted_right(sum, drop));
  // The highest dropped bit is worth one half. Round up if any lower bit is set too, or on an
  // exact tie if the kept part is odd.
  if (bit_at(sum, drop - 1) && (any_bit_below(sum, drop - 1) || (significand & 1) != 0)) {
    ++significand;
  }
  return normalised(significand, low + drop);
}

Nat integer_part(const Binary& b) {
  const Nat s = nat(b.significand);
  return b.exponent >= 0 ? shifted_left(s, b.exponent) : shifted_right(s, -b.exponent);
}

// Integer part of |v| * 10^s + 1/2, with the product and the sum each
// rounded to a double.
Nat rounded(const Float& f, int s) {
  if (f.m == 0) return {};
  return integer_part(plus_half(round_to_double(scaled_exactly(f, s))));
}

// The largest q with 10^q <= |v|. The value must not be zero, which has no such exponent.
int exponent_of(const Float& f) {
  const auto below = [&f](int q) {  // |v| < 10^q
    const Rational x = scaled_exactly(f, -q);
    return compare(x.n, x.d) < 0;
  };
  // The logarithm can fall on the wrong side of an integer near a power of ten. The two loops
  // below settle it exactly.
  int q = static_cast<int>(std::floor(std::log10(static_cast<double>(f.m)) + f.e * std::log10(2.0)));
  while (below(q)) --q;
  while (!below(q + 1)) ++q;
  return q;
}

std::string stars(int width) { return std::string(static_cast<std::size_t>(width), '*'); }

// ---------------------------------------------------------------------------
// Fixed 192-bit integers for the data-field route.

struct U192 {
  // Lowest limb first, like Nat, but of fixed size: the operations abort when a result does not
  // fit.
  std::array<std::uint32_t, 6> w{};
};

U192 u192(std::uint64_t v) {
  U192 a;
  a.w[0] = static_cast<std::uint32_t>(v);
  a.w[1] = static_cast<std::uint32_t>(v >> 32);
  return a;
}

void times(U192& a, std::uint32_t f) {
  std::uint64_t carry = 0;
  for (auto& x : a.w) {
    carry += std::uint64_t{x} * f;
    x = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
  if (carry != 0) std::abort();  // a bound of this route was wrong
}

void plus(U192& a, const U192& b) {
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < a.w.size(); ++i) {
    carry += std::uint64_t{a.w[i]} + b.w[i];
    a.w[i] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
  if (carry != 0) std::abort();
}

U192 times(const U192& a, std::uint64_t f) {
  U192 low = a;
  times(low, static_cast<std::uint32_t>(f));
  U192 high = a;
  times(high, static_cast<std::uint32_t>(f >> 32));
  // The rotation below moves every limb up by one and would bring a non-zero top limb round to the
  // bottom.
  if (high.w[5] != 0) std::abort();
  std::rotate(high.w.rbegin(), high.w.rbegin() + 1, high.w.rend());
  plus(low, high);
  return low;
}

// Whole limbs move by rotation and the rest is a multiplication: 40 is one limb and a factor of
// 2^8 = 256.
void shift(U192& a, int n) {
  const int words = n / 32;
  for (int i = 0; i < words; ++i) {
    if (a.w[5 - i] != 0) std::abort();
  }
  std::rotate(a.w.rbegin(), a.w.rbegin() + words, a.w.rend());
  times(a, 1u << (n % 32));
}

int compare(const U192& a, const U192& b) {
  for (std::size_t i = a.w.size(); i-- > 0;) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  }
  return 0;
}

// Powers of five from 0 to 49, built on the first call. An exponent outside that range throws from
// at().
const U192& five_to(int n) {
  static const auto table = [] {
    std::array<U192, 50> t;
    t[0] = u192(1);
    for (std::size_t i = 1; i < t.size(); ++i) {
      t[i] = t[i - 1];
      times(t[i], 5);
    }
    return t;
  }();
  return table.at(static_cast<std::size_t>(n));
}

// Sign of m * 2^e * 10^s - t * 2^-c.
int compare_scaled(std::uint32_t m, int e, int s, std::uint64_t t, int c) {
  U192 left = u192(m);
  U192 right = u192(t);
  // As 10^s = 5^s * 2^s, the powers of two are gathered into one shift. It is put on whichever
  // side keeps it a left shift, so no bits are lost. In the same way a negative power of five is
  // multiplied into the other side.
  int g = e + s + c;
  if (s >= 0) {
    left = times(five_to(s), m);
  } else {
    right = times(five_to(-s), t);
  }
  shift(g >= 0 ? left : right, g >= 0 ? g : -g);
  return compare(left, right);
}

// Least value whose product reaches digit string k, scaled by 2^c: the
// double just below k - 1/2 is the even neighbour's partner, so the
// threshold is the midpoint between the two.
struct Threshold {
  std::uint64_t t;
  int c;
};

Threshold threshold(int k, bool exact_half) {
  int b = -1;  // floor(log2(k - 1/2))
  for (auto x = static_cast<std::uint64_t>(2 * k - 1); x > 1; x >>= 1) ++b;
  // k - 1/2 in units of half the spacing of doubles there. For k = 1000, b is 9 and 1999 * 2^43 in
  // units of 2^-44 is 999.5. One unit less is the midpoint below it, from which a product still
  // rounds up to 999.5.
  const std::uint64_t half = static_cast<std::uint64_t>(2 * k - 1) << (52 - b);
  return {exact_half ? half : half - 1, 53 - b};
}

bool reaches(const Float& f, int s, int k, bool exact_half = false) {
  const Threshold t = threshold(k, exact_half);
  return compare_scaled(f.m, f.e, s, t.t, t.c) >= 0;
}

}  // namespace

double scaled(std::uint32_t bits, int s) {
  const Float f = decode(bits);
  const Binary b = round_to_double(scaled_exactly(f, s));
  // The significand has at most 53 bits, so turning it into a double rounds nothing.
  const double magnitude = std::ldexp(static_cast<double>(b.significand), b.exponent);
  return f.negative ? -magnitude : magnitude;
}

int decimal_exponent(std::uint32_t bits) { return exponent_of(decode(bits)); }

std::string decimal_field(std::uint32_t bits, int width, int decimals) {
  const Float f = decode(bits);
  if (f.special) return stars(width);
  Nat m = rounded(f, decimals);
  std::string digits = is_zero(m) ? "" : to_decimal(m);
  if (digits.size() > 9) {
    const int lowered = static_cast<int>(digits.size()) - 9;
    // At most nine digits are computed and zeros fill the rest. 0.1f with 12 decimals would have
    // 12 digits, so it is rounded at 9 decimals to 100000001 and three zeros follow.
    digits = to_decimal(rounded(f, decimals - lowered)) + std::string(static_cast<std::size_t>(lowered), '0');
  }
  // A negative value that rounds to zero loses its sign: -0.04 with one decimal has no digits
  // left.
  const bool sign = f.negative && !digits.empty();
  const auto d = static_cast<std::size_t>(decimals);
  std::string whole;
  std::string fraction;
  if (digits.size() <= d) {
    // Zeros restore the places after the point: 0.05 with three decimals has the digits 50 and
    // becomes 050.
    fraction = std::string(d - digits.size(), '0') + digits;
  } else {
    whole = digits.substr(0, digits.size() - d);
    fraction = digits.substr(digits.size() - d);
  }
  const std::string core = whole + "." + fraction;
  int room = width - static_cast<int>(core.size()) - (sign ? 1 : 0);
  if (room < 0) return stars(width);
  std::string zero;
  // The zero before the point is written only if there is room: -0.5 is "-.5" in width 3 and
  // "-0.5" in width 4.
  if (whole.empty() && room > 0) {
    zero = "0";
    --room;
  }
  return std::string(static_cast<std::size_t>(room), ' ') + (sign ? "-" : "") + zero + core;
}

std::string exponent_field(std::uint32_t bits, int width, int decimals) {
  const Float f = decode(bits);
  if (f.special) return stars(width);
  std::string digits = "0";
  int q = 0;
  const int kept = std::min(decimals + 1, 9);
  if (f.m != 0) {
    q = exponent_of(f);
    // This scale leaves kept digits before the point: 1.0625 with three decimals is 1062.5, and
    // adding 1/2 gives 1063.
    Nat m = rounded(f, kept - 1 - q);
    // Rounding can add a digit: 9.9996 gives 10000, which becomes 1000 with the exponent raised,
    // so 1.000E+01.
    if (compare(m, power(10, kept)) == 0) {
      m = power(10, kept - 1);
      ++q;
    }
    digits = to_decimal(m);
  }
  // Decimals beyond the nine digits computed are filled with zeros.
  digits.resize(static_cast<std::size_t>(decimals) + 1, '0');
  const bool sign = f.negative && f.m != 0;
  const int size = std::abs(q);
  char exponent[16];
  if (size >= 100) {
    std::snprintf(exponent, sizeof exponent, "%c%03d", q < 0 ? '-' : '+', size);
  } else {
    std::snprintf(exponent, sizeof exponent, "E%c%02d", q < 0 ? '-' : '+', size);
  }
  const std::string core = digits.substr(0, 1) + "." + digits.substr(1) + exponent;
  const int room = width - static_cast<int>(core.size()) - (sign ? 1 : 0);
  if (room < 0) return stars(width);
  return std::string(static_cast<std::size_t>(room), ' ') + (sign ? "-" : "") + core;
}

DataField data_field(std::uint32_t bits) {
  const Float f = decode(bits);
  if (f.special) return {stars(10)};
  // Both zeros give this text, so a negative zero shows no sign.
  if (f.m == 0) return {" 0.000E+00"};

  // q: a floating estimate, settled by exact comparison with 10^q.
  const double v = std::ldexp(static_cast<double>(f.m), f.e);
  int q = static_cast<int>(std::floor(std::log10(v)));
  while (compare_scaled(f.m, f.e, -q, 1, 0) < 0) --q;
  while (compare_scaled(f.m, f.e, -q - 1, 1, 0) >= 0) ++q;

  // Digit string k in [1000, 10000]: the largest whose threshold is
  // reached. Within this range the sum's rounding never moves the integer
  // part, which leaves the product's rounding as the only one that counts.
  const int s = 3 - q;
  int k = static_cast<int>(std::floor(v * std::pow(10.0, s) + 0.5));
  // Keeps a guess that is slightly off inside the range that the two loops search.
  k = std::clamp(k, 1000, 10000);
  while (k > 1000 && !reaches(f, s, k)) --k;
  while (k < 10000 && reaches(f, s, k + 1)) ++k;

  DataField result;
  // True when the exact product falls short of k - 1/2 and only its rounding to a double reached
  // it.
  result.lifted_by_product_rounding = !reaches(f, s, k, true);
  // Four digits have become five, so the leading 1 moves to the next power of ten.
  if (k == 10000) {
    k = 1000;
    ++q;
  }
  const int size = std::abs(q);
  // Ten characters in every case: the decimal exponent of a float lies between -45 and 38, so two
  // digits hold it.
  result.text = {f.negative ? '-' : ' ',
                 static_cast<char>('0' + k / 1000),
                 '.',
                 static_cast<char>('0' + k / 100 % 10),
                 static_cast<char>('0' + k / 10 % 10),
                 static_cast<char>('0' + k % 10),
                 'E',
                 q < 0 ? '-' : '+',
                 static_cast<char>('0' + size / 10),
                 static_cast<char>('0' + size % 10)};
  return result;
}

}  // namespace exact_reference
