#include "core/internal.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/memory_source.h"

using namespace vesk;

namespace {

// The conversion worked out with integers only: every real of the rule is
// m * 2^e, held exactly, and each rounding is done on the integer m.
using u128 = unsigned __int128;

struct Binary {
  u128 m = 0;
  int e = 0;
};

int bit_length(u128 x) {
  auto high = static_cast<std::uint64_t>(x >> 64);
  auto low = static_cast<std::uint64_t>(x);
  if (high != 0) return 128 - std::countl_zero(high);
  return 64 - std::countl_zero(low);
}

Binary strip_zeros(Binary x) {
  if (x.m == 0) return {0, 0};
  while ((x.m & 1) == 0) {
    x.m >>= 1;
    ++x.e;
  }
  return x;
}

// To nearest with `bits` significant bits, ties to even, with no step
// finer than 2^min_e (the subnormals).
Binary round_to(Binary x, int bits, int min_e = -100000) {
  int length = bit_length(x.m);
  if (length == 0) return {0, 0};
  int shift = std::max(length - bits, min_e - x.e);
  if (shift <= 0) return x;
  if (shift > length) return {0, 0};
  u128 q = shift == 128 ? 0 : x.m >> shift;
  u128 rest = shift == 128 ? x.m : x.m - (q << shift);
  u128 half = u128{1} << (shift - 1);
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  Binary r{q, x.e + shift};
  if (bit_length(r.m) > bits) {  // carried into a new leading bit
    r.m >>= 1;
    ++r.e;
  }
  return r;
}

Binary extended(Binary x) { return round_to(x, 64); }
Binary to_double(Binary x) { return round_to(x, 53, -1074); }

Binary multiply(Binary a, Binary b) {
  a = strip_zeros(a);
  b = strip_zeros(b);
  EXPECT_LE(bit_length(a.m) + bit_length(b.m), 128);
  return {a.m * b.m, a.e + b.e};
}

// a / b to at least 67 significant bits, the last bit standing for any
// remainder, so that one rounding to 64 bits or fewer is exact.
Binary divide(Binary a, Binary b) {
  a = strip_zeros(a);
  b = strip_zeros(b);
  int steps = 68 + bit_length(b.m) - bit_length(a.m);
  u128 q = a.m / b.m;
  u128 r = a.m % b.m;
  for (int i = 0; i < steps; ++i) {
    q <<= 1;
    r <<= 1;
    if (r >= b.m) {
      r -= b.m;
      q |= 1;
    }
  }
  return {(q << 1) | (r != 0 ? 1 : 0), a.e - b.e - steps - 1};
}

Binary power_of_ten(int k) {
  Binary result{1, 0};
  Binary square{10, 0};
  while (k != 0) {
    if (k & 1) result = extended(multiply(result, square));
    k >>= 1;
    if (k != 0) square = extended(multiply(square, square));
  }
  return result;
}

u128 integer(Binary x) { return x.m << x.e; }  // x is a whole number

std::uint32_t float_bits(Binary x, bool negative) {
  std::uint32_t sign = negative ? 0x80000000u : 0;
  Binary f = round_to(x, 24, -149);
  if (f.m == 0) return sign;
  int length = bit_length(f.m);
  int top = length - 1 + f.e;
  if (top >= 128) return sign | 0x7F800000u;
  if (top < -126) return sign | static_cast<std::uint32_t>(f.m << (f.e + 149));
  auto m24 = static_cast<std::uint32_t>(f.m << (24 - length));
  return sign | static_cast<std::uint32_t>(top + 127) << 23 | (m24 & 0x7FFFFFu);
}

std::uint32_t exact_conversion(const DecimalNumber& number) {
  u128 M = 0;
  for (int i = 0; i < number.digit_count; ++i) {
    Binary tenfold = extended({M * 10, 0});
    M = integer(to_double(extended({integer(tenfold) + number.digits[i], 0})));
  }
  Binary value{M, 0};
  int n = number.fraction_digits - number.exponent;
  if (M != 0 && n > 0) value = to_double(extended(divide(value, power_of_ten(n))));
  if (M != 0 && n < 0) value = to_double(extended(multiply(value, power_of_ten(-n))));
  return float_bits(value, number.negative);
}

// [sign] digits [. digits] [letter] [sign digits], as the reader takes them.
DecimalNumber parse(std::string_view text) {
  DecimalNumber number;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
  bool fraction = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.') {
      fraction = true;
    } else if (c >= '0' && c <= '9') {
      number.digits[number.digit_count++] = static_cast<std::uint8_t>(c - '0');
      if (fraction) ++number.fraction_digits;
    } else {
      break;
    }
  }
  if (i < text.size() && std::string_view("EeDd").find(text[i]) != std::string_view::npos) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  for (; i < text.size(); ++i) number.exponent = number.exponent * 10 + (text[i] - '0');
  if (negative) number.exponent = -number.exponent;
  return number;
}

std::string decimal_digits(u128 x) {
  std::string text;
  do {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(x % 10)));
    x /= 10;
  } while (x != 0);
  return text;
}

// Number texts with a fixed seed: plain digit strings of every length and
// shape, and the exact decimals of halfway points between neighbouring
// floats and doubles, or one unit off them, where a wrong rounding shows.
class NumberTexts {
 public:
  explicit NumberTexts(bool within_reader_limits) : reader_limits_(within_reader_limits) {}

  std::string next() {
    std::string sign = pick(3) == 0 ? "" : pick(2) == 0 ? "+" : "-";
    std::string digits;
    int shift = 0;  // the value is digits * 10^shift
    int kind = pick(32);
    if (kind < 4) {
      digits = halfway_digits(shift);
    } else if (kind == 4) {
      digits = near_double_rounding_edge(shift);
    } else {
      int count = pick(5) < 2 ? 20 + pick(11) : 1 + pick(30);
      int zeros = pick(10) == 0 ? pick(count + 1) : 0;
      bool all_zero = pick(30) == 0;
      for (int i = 0; i < count; ++i) digits += (i < zeros || all_zero) ? '0' : static_cast<char>('0' + pick(10));
      shift = pick(4) == 0 ? 0 : pick(121) - 60;
    }
    if (reader_limits_ && sign.size() + digits.size() > 30) sign.clear();

    int count = static_cast<int>(digits.size());
    int fraction = pick(3) == 0 ? 0 : pick(count + 1);
    int exponent = shift + fraction;
    std::string text = sign + digits.substr(0, count - fraction);
    if (fraction > 0 || pick(10) == 0) text += '.' + digits.substr(count - fraction);
    if (exponent != 0 || pick(4) == 0) {
      static constexpr std::string_view kLetters = "EeDd";
      bool letter = pick(5) != 0;
      if (letter) text += kLetters[pick(4)];
      std::string digits_text = std::to_string(std::abs(exponent));
      if (pick(8) == 0) digits_text = "00" + digits_text;
      if (exponent < 0) {
        text += '-';
      } else if (!letter || pick(2) == 0) {
        text += '+';
      }
      text += digits_text;
    }
    return text;
  }

 private:
  int pick(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }

  std::string halfway_digits(int& shift) {
    bool doubles = pick(2) == 0;
    int bits = doubles ? 53 : 24;
    u128 odd = (u128{1} << bits) | (engine_() & ((u128{1} << (bits - 1)) - 1)) << 1 | 1;
    int max_digits = 30;
    u128 limit = 1;
    for (int i = 0; i < max_digits; ++i) limit *= 10;
    u128 scaled = odd;
    shift = 0;
    if (pick(2) == 0) {
      int k = pick(doubles ? 20 : 32);  // odd * 2^-k = odd * 5^k / 10^k
      for (int i = 0; i < k && scaled <= (limit - 1) / 5; ++i, --shift) scaled *= 5;
    } else {
      int k = pick(doubles ? 46 : 75);
      for (int i = 0; i < k && scaled <= (limit - 1) / 2; ++i) scaled *= 2;
    }
    int nudge = pick(4);
    if (nudge == 1) ++scaled;
    if (nudge == 2) --scaled;
    return decimal_digits(scaled);
  }

  // A 53-bit integer a and a power n such that a / 10^n, or a * 10^n, lies
  // within about 2^-64 of a halfway point between doubles next to a
  // halfway point between floats: there the rounding of the extended
  // power, quotient and product decides the float.
  std::string near_double_rounding_edge(int& shift) {
    bool quotient = pick(3) != 0;
    int n = quotient ? 6 + pick(47) : 1 + pick(21);  // an a of 53 bits can get that close
    const Binary& power = powers_[static_cast<std::size_t>(n)];
    u128 offset = static_cast<u128>(pick(3));
    shift = quotient ? -n : n;
    for (int attempt = 0;; ++attempt) {
      u128 float_half = (u128{1} << 24) | (engine_() & ((u128{1} << 23) - 1)) << 1 | 1;
      u128 edge = (float_half << 29) + offset - 1;  // 54 bits
      u128 target = quotient ? edge * power.m : (edge << 64) / power.m;
      int drop = bit_length(target) - 53;
      u128 a = target >> drop;
      u128 rest = target - (a << drop);
      u128 slack = u128{1} << (drop - 12);
      if (rest > slack && rest < (u128{1} << drop) - slack && attempt < 100000) continue;
      if (rest > slack) ++a;
      return decimal_digits(a);
    }
  }

  static std::vector<Binary> stripped_powers() {
    std::vector<Binary> powers;
    for (int n = 0; n <= 52; ++n) powers.push_back(strip_zeros(power_of_ten(n)));
    return powers;
  }

  std::vector<Binary> powers_ = stripped_powers();
  std::mt19937_64 engine_{20240611};
  bool reader_limits_;
};

std::string describe(std::uint32_t bits) {
  char text[64];
  std::snprintf(text, sizeof text, "%08x (%.9g)", bits, static_cast<double>(std::bit_cast<float>(bits)));
  return text;
}

// Both routes of the conversion: the one the reader takes on this machine,
// and the one in integer arithmetic that other machines take.
struct Route {
  const char* name;
  float (*convert)(const DecimalNumber&);
};

// The route by its name, not its bytes, in test listings.
void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

class NumberConversionRoute : public testing::TestWithParam<Route> {};

INSTANTIATE_TEST_SUITE_P(Routes, NumberConversionRoute,
                         testing::Values(Route{"Selected", convert_number}, Route{"Portable", convert_number_portable}),
                         [](const testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

TEST_P(NumberConversionRoute, KnownValues) {
  struct Case {
    const char* text;
    float expected;
  };
  constexpr float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"0.01", 0.01f},
      {"1e39", inf},
      {"-1e39", -inf},
      {"1e-50", 0.0f},
      {"-0", -0.0f},
      {"-0.000e-60", -0.0f},
      {"3.4028235e38", FLT_MAX},
      {"3.4028236e38", inf},
      // Below the halfway point to 2^128, but its double is that point.
      {"3.40282356779733661637539395458e38", inf},
      {"123456789012345678901234567890", 123456789012345678901234567890.0f},
      {"1.4e-45", std::numeric_limits<float>::denorm_min()},
      {"7e-46", 0.0f},
      {"1.17549435e-38", FLT_MIN},
      {"16777217", 16777216.0f},
      {"16777219", 16777220.0f},
      // The double halfway between the largest float and 2^128, from 17
      // digits: it rounds to the infinity of its sign.
      {"3.4028235677973366e38", inf},
      {"-3.4028235677973366e38", -inf},
      // At most 15 digits, so the 64-bit quotient is tried first. It lies one
      // unit above (then below) a 32-bit halfway point; the extended
      // quotient rounds onto that point, which goes to the even float.
      // Found by an exact search over D / 10^n near such points.
      {"1.2332314440755e-6", 0x1.4b0b04p-20f},
      {"1.2432669223017e-6", 0x1.4dbca8p-20f},
      // 16 digits above 2^53: the integer is rounded to 64 bits before the
      // division, and here that moves the float.
      {"942067354173439.9", 0x1.ac6714p+49f},
      // Powers of ten past the extended range: infinite, then zero or infinity.
      {"1e100000", inf},
      {"-123456789012345678901234567890e-100000", -0.0f},
      {"0e100000", 0.0f},
      {"0000000000000000000000000000.01", 0.01f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(std::bit_cast<std::uint32_t>(GetParam().convert(parse(c.text)))),
              describe(std::bit_cast<std::uint32_t>(c.expected)))
        << c.text;
    EXPECT_EQ(describe(exact_conversion(parse(c.text))), describe(std::bit_cast<std::uint32_t>(c.expected)))
        << "integer model of the rule, " << c.text;
  }
}

TEST_P(NumberConversionRoute, MatchesExactArithmeticBitForBit) {
  NumberTexts texts(false);
  int disagreements = 0;
  for (int i = 0; i < 200000 && disagreements < 20; ++i) {
    std::string text = texts.next();
    DecimalNumber number = parse(text);
    std::uint32_t got = std::bit_cast<std::uint32_t>(GetParam().convert(number));
    std::uint32_t expected = exact_conversion(number);
    if (got != expected) {
      ++disagreements;
      ADD_FAILURE() << text << ": got " << describe(got) << ", exact rule gives " << describe(expected);
    }
  }
}

// Where the double's subnormals begin and end and where the double and the
// extended power of ten overflow, the saturation of each step shows.
TEST_P(NumberConversionRoute, MatchesExactArithmeticAtTheEdgesOfTheRanges) {
  static constexpr std::string_view kDigits[] = {"1",
                                                 "9",
                                                 "4503599627370497",
                                                 "999999999999999999999999999999",
                                                 "123456789012345678901234567890",
                                                 "179769313486231570814527423732",
                                                 "494065645841246544176568792868",
                                                 "222507385850720138309023271733"};
  static constexpr std::int32_t kEdges[] = {-4951, -4932, -350, -324, -308, 308, 324, 4932, 4951, 99960};
  int disagreements = 0;
  for (std::string_view digits : kDigits) {
    for (std::int32_t edge : kEdges) {
      for (std::int32_t exponent = edge - 40; exponent <= edge + 40 && disagreements < 20; ++exponent) {
        std::string text = std::string(digits) + "e" + std::to_string(exponent);
        DecimalNumber number = parse(text);
        std::uint32_t got = std::bit_cast<std::uint32_t>(GetParam().convert(number));
        std::uint32_t expected = exact_conversion(number);
        if (got != expected) {
          ++disagreements;
          ADD_FAILURE() << text << ": got " << describe(got) << ", exact rule gives " << describe(expected);
        }
      }
    }
  }
}

// The same texts read from a coefficient file, 576 to a file: the reader
// must hand every digit, point and exponent form to the conversion intact.
TEST(NumberConversion, ReaderGivesTheSameBits) {
  NumberTexts texts(true);
  static constexpr std::string_view kSeparators[] = {" ", ",", "\t", " , ", "  \r\n"};
  int disagreements = 0;
  for (int file = 0; file < 100 && disagreements < 20; ++file) {
    std::vector<std::string> written;
    std::string bytes = "1\r\n2\r\n3\r\n4\r\n5\r\n";
    for (std::size_t row = 0; row < kRowCount; ++row) {
      for (std::size_t column = 0; column < kColumnCount; ++column) {
        written.push_back(texts.next());
        bytes += written.back();
        bytes += column + 1 < kColumnCount ? kSeparators[(row * 7 + column) % 5] : "\r\n";
      }
    }
    MemorySource source(bytes, 1000);
    CoefficientTable table;
    std::optional<ReaderFault> fault = read_coefficient_table(source, table);
    ASSERT_FALSE(fault) << "error " << error_number(fault->code) << " record " << fault->place.record << " position "
                        << fault->place.position;
    for (std::size_t i = 0; i < written.size(); ++i) {
      std::uint32_t got = std::bit_cast<std::uint32_t>(table.rows[i / kColumnCount].*kColumns[i % kColumnCount]);
      std::uint32_t expected = exact_conversion(parse(written[i]));
      if (got != expected) {
        ++disagreements;
        ADD_FAILURE() << written[i] << ": read " << describe(got) << ", exact rule gives " << describe(expected);
      }
    }
  }
}

}  // namespace
