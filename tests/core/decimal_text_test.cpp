// The decimal reading against an independent reader, fast_float, text for
// text: where fast_float takes a whole text as a finite number, the reading
// gives the same 32 bits; where it overflows to infinity, or gives zero for
// digits that are not all zeros, the reading refuses the text as out of
// range. Over random decimals of every length, halfway points between
// neighbouring floats and the texts just beside them, the range's edges and
// the subnormals, and random junk made of a number's characters.
#include <gtest/gtest.h>

#include <fast_float/fast_float.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "vesk/decimal_text.h"

namespace {

bool has_nonzero_significand(const std::string& text) {
  for (char c : text) {
    if (c == 'e' || c == 'E') return false;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

// Counts the disagreements and names the first few.
class Comparison {
 public:
  void check(const std::string& text) {
    // Names ("inf", "nan") are refused by name, not compared here.
    const std::size_t first = !text.empty() && text.front() == '-' ? 1 : 0;
    if (first >= text.size() || !((text[first] >= '0' && text[first] <= '9') || text[first] == '.')) return;
    float expected = 0;
    const char* const last = text.data() + text.size();
    auto [end, error] = fast_float::from_chars(text.data(), last, expected);
    if (error != std::errc() || end != last || std::isnan(expected)) return;  // no plain decimal number
    const bool out_of_range = std::isinf(expected) || (expected == 0 && has_nonzero_significand(text));
    // The same number between blanks, and with a '+', takes the reading's
    // other path.
    compare(text, expected, out_of_range);
    compare(" \t" + text + " ", expected, out_of_range);
    if (text.front() != '-') compare("+" + text, expected, out_of_range);
  }
  void compare(const std::string& text, float expected, bool out_of_range) {
    const vesk::Expected<float, std::string> read = vesk::parse_decimal(text);
    const bool agrees = out_of_range
                            ? !read && read.error() == "out of the range of a 32-bit real"
                            : read && std::bit_cast<std::uint32_t>(*read) == std::bit_cast<std::uint32_t>(expected);
    ++compared_;
    if (agrees) return;
    if (++differences_ <= 10) {
      ADD_FAILURE() << '"' << text << "\": fast_float " << (out_of_range ? "out of range" : std::to_string(expected))
                    << ", read " << (read ? std::to_string(*read) : read.error());
    }
  }

  ~Comparison() {
    EXPECT_EQ(differences_, 0);
    EXPECT_GT(compared_, 0);
  }

 private:
  int differences_ = 0;
  int compared_ = 0;
};

// The exact decimal expansion of a double, in scientific notation with its
// trailing zeros removed: "d.ddde-xx".
std::string exact_text(double x) {
  char buffer[1200];
  std::snprintf(buffer, sizeof buffer, "%.1100e", x);
  std::string text = buffer;
  const std::size_t e = text.find('e');
  std::size_t last = e;
  while (text[last - 1] == '0') --last;
  if (text[last - 1] == '.') --last;
  return text.substr(0, last) + text.substr(e);
}

// The halfway point above a positive finite float, exactly, and the texts
// one unit in a far digit below and above it.
void check_halfway(Comparison& comparison, float low) {
  const float high = std::nextafter(low, INFINITY);
  const double midpoint = (static_cast<double>(low) + static_cast<double>(high)) / 2;  // exact
  const std::string halfway = exact_text(midpoint);
  const std::size_t e = halfway.find('e');
  std::string mantissa = halfway.substr(0, e);
  const std::string exponent = halfway.substr(e);
  if (mantissa.find('.') == std::string::npos) mantissa += ".";
  comparison.check(halfway);
  comparison.check("-" + halfway);
  comparison.check(mantissa + "00000000001" + exponent);
  std::string below = mantissa;
  std::size_t i = below.size();
  while (below[--i] == '0' || below[i] == '.') {
    if (below[i] == '0') below[i] = '9';
  }
  below[i] = static_cast<char>(below[i] - 1);
  comparison.check(below + "99999999999" + exponent);
}

std::string digits(std::mt19937_64& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
  return text;
}

TEST(DecimalText, AgreesWithFastFloatOnRandomDecimals) {
  std::mt19937_64 random(2812);
  Comparison comparison;
  for (int i = 0; i < 400000; ++i) {
    std::string text;
    if (random() % 4 == 0) text += '-';
    const int whole = static_cast<int>(random() % 12);
    const int fraction = random() % 3 == 0 ? -1 : static_cast<int>(random() % (random() % 5 == 0 ? 40 : 8));
    text += digits(random, whole);
    if (fraction >= 0) text += "." + digits(random, fraction);
    if (random() % 3 == 0) {
      text += random() % 2 == 0 ? 'e' : 'E';
      const int sign = static_cast<int>(random() % 3);
      if (sign == 1) text += '-';
      if (sign == 2) text += '+';
      text += std::to_string(random() % 60);
    }
    comparison.check(text);
  }
}

TEST(DecimalText, AgreesWithFastFloatOnHalfwayPointsAndTheRangesEdges) {
  std::mt19937_64 random(2813);
  Comparison comparison;
  for (int i = 0; i < 50000; ++i) {
    // Any positive finite float but the largest, subnormals among them.
    const std::uint32_t bits = static_cast<std::uint32_t>(random() % 0x7f7fffffu);
    check_halfway(comparison, std::bit_cast<float>(bits));
  }
  for (std::uint32_t bits : {0x1u, 0x2u, 0x7fffffu, 0x800000u, 0x7f7ffffeu, 0x3f7fffffu, 0x3f800000u, 0x4b7fffffu}) {
    check_halfway(comparison, std::bit_cast<float>(bits));
  }
  // The largest float's halfway point to 2^128 rounds to infinity: refused.
  comparison.check(exact_text((static_cast<double>(FLT_MAX) + std::ldexp(1.0, 128)) / 2));
  for (int exponent = -60; exponent <= 50; ++exponent) {
    for (const char* mantissa :
         {"1", "9.99999", "3.4028235", "3.4028236", "1.1754943", "1.4", "0.7", "7.006492", "0"}) {
      comparison.check(std::string(mantissa) + "e" + std::to_string(exponent));
      comparison.check("-" + std::string(mantissa) + "e" + std::to_string(exponent));
    }
  }
  for (const char* text : {"0.00000000000000000000000000000000000000000000001", "0e9999", "-0", "0.", ".0",
                           "00000.000e-99999", "1e-99999", "1e99999", "340282356779733661637539395458142568447.9"}) {
    comparison.check(text);
  }
}

TEST(DecimalText, AgreesWithFastFloatOnShortestAndLongDigitsOfRandomFloats) {
  std::mt19937_64 random(2814);
  Comparison comparison;
  for (int i = 0; i < 200000; ++i) {
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (!std::isfinite(value)) continue;
    char buffer[80];
    comparison.check(std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr));
    std::snprintf(buffer, sizeof buffer, "%.*g", static_cast<int>(1 + random() % 40), static_cast<double>(value));
    comparison.check(buffer);
  }
}

TEST(DecimalText, AgreesWithFastFloatOnJunkMadeOfANumbersCharacters) {
  std::mt19937_64 random(2815);
  const std::string alphabet = "0123456789012345.-+eE \tnaifINAF(x";
  Comparison comparison;
  for (int i = 0; i < 300000; ++i) {
    std::string text;
    const int length = static_cast<int>(random() % 10);
    for (int j = 0; j < length; ++j) text += alphabet[random() % alphabet.size()];
    comparison.check(text);
  }
}

}  // namespace
