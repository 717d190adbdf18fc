// Numbers people write: each decimal text becomes the 32-bit real nearest
// to it, rounded once. Texts on and next to the halfway point between two
// neighbouring floats are written out exactly, so the nearest float is
// known without any conversion: the lower one just below the point, the
// upper one just above it, the even one on it. A conversion that rounds to
// 64 bits first lands such texts on the point and then goes to even.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "tool/number_text.h"

using namespace vesk::tool;

namespace {

// The decimal digits of an unsigned integer, most significant first.
using Digits = std::string;

void times(Digits& digits, int factor) {
  int carry = 0;
  for (std::size_t i = digits.size(); i-- > 0;) {
    int d = (digits[i] - '0') * factor + carry;
    digits[i] = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  while (carry != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
    carry /= 10;
  }
}

// m * 2^e exactly, as a decimal text.
std::string exact_decimal(std::uint64_t m, int e) {
  Digits digits = std::to_string(m);
  int fraction = 0;  // digits after the point
  for (; e > 0; --e) times(digits, 2);
  for (; e < 0; ++e, ++fraction) times(digits, 5);  // m / 2 = 5m / 10
  while (static_cast<int>(digits.size()) <= fraction) digits.insert(digits.begin(), '0');
  std::string text = digits.substr(0, digits.size() - static_cast<std::size_t>(fraction));
  if (fraction > 0) text += "." + digits.substr(digits.size() - static_cast<std::size_t>(fraction));
  return text;
}

// The halfway point above the positive float `low`, exactly.
std::string halfway_above(float low) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(low);
  const int biased = static_cast<int>(bits >> 23);
  std::uint64_t significand = bits & 0x7fffff;
  int exponent = biased == 0 ? -149 : biased - 150;
  if (biased != 0) significand |= 0x800000;
  return exact_decimal(2 * significand + 1, exponent - 1);
}

// The same texts one unit in a far digit below and above. A halfway point
// below 2^24 ends in a 5 after its point; above, it is a whole number.
std::string just_below(std::string text) {
  if (text.find('.') != std::string::npos) {
    text.back() = static_cast<char>(text.back() - 1);
    return text + "99999999999";
  }
  std::size_t i = text.size();
  while (text[--i] == '0') text[i] = '9';
  text[i] = static_cast<char>(text[i] - 1);
  return text + ".99999999999";
}

std::string just_above(std::string text) {
  return text + (text.find('.') == std::string::npos ? ".00000000001" : "00000000001");
}

struct Pair {
  float low, high;
};

TEST(NumberText, DecimalsNextToAHalfwayPointRoundOnce) {
  std::vector<Pair> pairs;
  for (float low : {0.99999994f, 1.0f, 0.1f, 7.2f, 16777216.0f, 3e38f, 1.17549435e-38f, 1e-40f, 1.4e-45f}) {
    pairs.push_back({low, std::nextafter(low, INFINITY)});
  }
  std::mt19937 engine(23);
  for (int i = 0; i < 300; ++i) {
    // Magnitudes from about 1e-30 to 1e30.
    std::uint32_t bits = (static_cast<std::uint32_t>(27 + engine() % 200) << 23) | (engine() & 0x7fffff);
    float low = std::bit_cast<float>(bits);
    pairs.push_back({low, std::nextafter(low, INFINITY)});
  }
  for (const Pair& p : pairs) {
    const std::string halfway = halfway_above(p.low);
    const float even = (std::bit_cast<std::uint32_t>(p.low) & 1) == 0 ? p.low : p.high;
    const struct {
      std::string text;
      float nearest;
    } cases[] = {{just_below(halfway), p.low}, {halfway, even}, {just_above(halfway), p.high}};
    for (const auto& c : cases) {
      // The plain form, and the form with a blank and a '+' that is parsed on its own road.
      for (const std::string& text : {c.text, " +" + c.text, "-" + c.text}) {
        auto value = parse_real(text);
        ASSERT_TRUE(value) << text << ": " << value.error();
        const float expected = text[0] == '-' ? -c.nearest : c.nearest;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*value), std::bit_cast<std::uint32_t>(expected)) << text;
      }
    }
  }
  // The value of Ztor: just below the halfway point under 1.
  EXPECT_EQ(*parse_real("0.99999997019767761230468749999"), 0.99999994f);
}

TEST(NumberText, NotANumberIsWrittenWithoutItsSign) {
  const float negative_nan = std::bit_cast<float>(0xffc00000u);
  EXPECT_EQ(real_text(negative_nan), "nan");
  EXPECT_EQ(real_text(std::bit_cast<float>(0x7fc00001u)), "nan");
  EXPECT_EQ(real_text(static_cast<double>(negative_nan)), "nan");
  EXPECT_EQ(real_text(-INFINITY), "-inf");
  EXPECT_EQ(real_text(-0.0f), "-0");
}

}  // namespace
