/*
 * Tests the exponent, decimal and text field writers, and the two helpers decimal_exponent and
 * scaled_by_power_of_ten. Tables of literal fields fix the layout, and larger sets of bit patterns
 * are compared with exact_reference. Those sets come from small generators: pattern gives
 * repeatable pseudo-random bits, while near_powers_of_ten and near_halfway use around to pick
 * floats where an exponent or a last digit is about to change. The reference's own two routes are
 * also compared with each other, since other tests rely on either one.
 */
#include "vesk/field_writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/internal.h"
#include "support/exact_reference.h"

using namespace vesk;

namespace {

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t to_bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Fixed-seed pattern i, the same whatever the thread that asks for it.
std::uint32_t pattern(std::uint64_t seed, std::uint64_t i) {
  // Computed from seed and i alone, with no state kept between calls, so threads can share out the
  // indices without a lock and a failing i can be run again by itself.
  std::uint64_t z = seed + (i + 1) * 0x9e3779b97f4a7c15u;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return static_cast<std::uint32_t>(z ^ (z >> 31));
}

// Nine significant digits are enough to identify a float, and the bits tell NaNs and zeros apart
// as well.
std::string describe(std::uint32_t bits) {
  char text[64];
  std::snprintf(text, sizeof text, "bits 0x%08x value %.9g", bits, static_cast<double>(from_bits(bits)));
  return text;
}

// The float nearest to the decimal text, and its neighbours `reach` steps
// either side (finite ones of the same sign only).
std::vector<std::uint32_t> around(const std::string& decimal, int reach) {
  const std::uint32_t centre = to_bits(std::strtof(decimal.c_str(), nullptr));
  std::vector<std::uint32_t> out;
  for (int step = -reach; step <= reach; ++step) {
    // Neighbouring patterns are neighbouring floats. The sum is taken in 64 bits so that stepping
    // below pattern 0 gives a negative number, which the test below drops, and not a wrapped
    // pattern.
    const std::int64_t b = std::int64_t{centre} + step;
    // The first half drops infinities and NaNs, the second any step that changes the sign.
    if ((b & 0x7fffffff) < 0x7f800000 && (b >> 31) == (centre >> 31)) {
      out.push_back(static_cast<std::uint32_t>(b));
    }
  }
  return out;
}

// Floats at and near every power of ten a float reaches.
std::vector<std::uint32_t> near_powers_of_ten() {
  std::vector<std::uint32_t> out;
  for (int q = -45; q <= 38; ++q) {
    for (std::uint32_t b : around("1e" + std::to_string(q), 3)) {
      // 1e-45 reads as pattern 1, the smallest subnormal, so its neighbours include 0, which has
      // no decimal exponent.
      if (b != 0) out.push_back(b);
    }
  }
  return out;
}

// Floats at and next to (k + 1/2) * 10^exponent: the halfway points that
// decide a last digit.
std::vector<std::uint32_t> near_halfway(int exponent, int count, int k_low, int k_high) {
  // k is drawn from k_low to k_high, both included. The text is written as (10k + 5) *
  // 10^(exponent - 1) to stay in whole digits: k = 1234 and exponent = -3 give "12345e-4", or
  // 1.2345, halfway between 1.234 and 1.235. A float seldom holds such a point exactly, so its
  // neighbours supply values on both sides.
  std::vector<std::uint32_t> out;
  for (int i = 0; i < count; ++i) {
    const int k = k_low + static_cast<int>(pattern(exponent + 1000, i) % (k_high - k_low + 1));
    const std::string text = std::to_string(10 * std::int64_t{k} + 5) + "e" + std::to_string(exponent - 1);
    for (std::uint32_t b : around(text, 2)) out.push_back(b);
  }
  return out;
}

struct Field {
  float value;
  int width;
  int decimals;
  const char* text;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

TEST(ExponentField, WritesTheReportValues) {
  // 1.0625 is an exact tie and goes away from zero to 1.063. 9.9996 carries into a new digit and
  // so raises the exponent. Negative zero is written without a minus.
  const Field cases[] = {
      {5.0f, 10, 3, " 5.000E+00"},      {10.0f, 10, 3, " 1.000E+01"},      {0.0f, 10, 3, " 0.000E+00"},
      {-0.0f, 10, 3, " 0.000E+00"},     {8.7f, 10, 3, " 8.700E+00"},       {199.9f, 10, 3, " 1.999E+02"},
      {200.0f, 10, 3, " 2.000E+02"},    {1.0625f, 10, 3, " 1.063E+00"},    {-1.0625f, 10, 3, "-1.063E+00"},
      {9.9996f, 10, 3, " 1.000E+01"},   {0.00001f, 10, 3, " 1.000E-05"},   {123456.0f, 10, 3, " 1.235E+05"},
      {-3.5f, 10, 3, "-3.500E+00"},     {3.4e38f, 10, 3, " 3.400E+38"},    {kNaN, 10, 3, "**********"},
      {kInfinity, 10, 3, "**********"}, {-kInfinity, 10, 3, "**********"},
  };
  for (const Field& c : cases) {
    EXPECT_EQ(format_exponent_field(c.value, c.width, c.decimals), c.text) << describe(to_bits(c.value));
  }
}

TEST(DecimalField, WritesTheReportValues) {
  // A value that rounds to zero loses its minus (-0.0004), while -0.0006 keeps it. The zero before
  // the point gives way when the width is short: -0.5 in three columns is "-.5". 0.95f lies just
  // below 0.95, so it gives 0.9, but the exact tie 0.25 gives 0.3.
  const Field cases[] = {
      {0.01f, 6, 3, " 0.010"},    {-1.0f, 6, 3, "-1.000"},   {0.0f, 3, 1, "0.0"},        {0.0f, 4, 1, " 0.0"},
      {90.0f, 4, 1, "90.0"},      {760.0f, 6, 1, " 760.0"},  {100.0f, 4, 1, "****"},     {-0.5f, 3, 1, "-.5"},
      {-0.0004f, 6, 3, " 0.000"}, {0.0006f, 6, 3, " 0.001"}, {-0.0006f, 6, 3, "-0.001"}, {0.95f, 3, 1, "0.9"},
      {-0.0f, 4, 1, " 0.0"},      {0.25f, 4, 1, " 0.3"},     {-0.25f, 4, 1, "-0.3"},     {-1.0f, 6, 3, "-1.000"},
      {0.01f, 5, 3, "0.010"},     {0.01f, 4, 3, ".010"},
  };
  for (const Field& c : cases) {
    EXPECT_EQ(format_decimal_field(c.value, c.width, c.decimals), c.text)
        << describe(to_bits(c.value)) << " width " << c.width << " decimals " << c.decimals;
  }
}

TEST(TextField, CutsOrRightAligns) {
  // Text that is too long keeps its left end, and text that is too short gets blanks on the left.
  const struct {
    const char* text;
    int width;
    const char* field;
  } cases[] = {
      {"SS", 4, "  SS"}, {"SS      ", 2, "SS"}, {"RV      ", 2, "RV"}, {"RV", 2, "RV"}, {"", 3, "   "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_text_field(c.text, c.width), c.field) << '"' << c.text << "\" width " << c.width;
  }
}

TEST(NumericFields, FillWithStarsWhatCannotBeWritten) {
  // With three decimals a positive value takes 1 + 1 + 3 + 4 = 9 columns and a negative one 10.
  // NaNs and infinities give stars at any width.
  const Field exponent_cases[] = {
      {-1.0f, 9, 3, "*********"},  // the sign needs the tenth column
      {1.0f, 9, 3, "1.000E+00"},
      {1.0f, 8, 3, "********"},
      {-1.0f, 7, 1, "*******"},
      {-1.0f, 8, 1, "-1.0E+00"},
      {from_bits(0x7f800001), 10, 3, "**********"},
      {from_bits(0xffc00000), 10, 3, "**********"},
      {-kInfinity, 1, 3, "*"},
  };
  for (const Field& c : exponent_cases) {
    EXPECT_EQ(format_exponent_field(c.value, c.width, c.decimals), c.text)
        << describe(to_bits(c.value)) << " width " << c.width;
  }
  // The width is judged after rounding: 999.96 becomes 1000.0 and just fits six columns, while
  // 9999.96 becomes 10000.0 and needs seven.
  const Field decimal_cases[] = {
      {-10.0f, 5, 1, "-10.0"},      {-10.0f, 4, 1, "****"},
      {0.5f, 2, 1, ".5"},           {-0.5f, 2, 1, "**"},
      {999.96f, 6, 1, "1000.0"},    {9999.96f, 6, 1, "******"},
      {kNaN, 6, 3, "******"},       {kInfinity, 4, 1, "****"},
      {-kInfinity, 6, 1, "******"}, {from_bits(0xff800001), 3, 1, "***"},
  };
  for (const Field& c : decimal_cases) {
    EXPECT_EQ(format_decimal_field(c.value, c.width, c.decimals), c.text)
        << describe(to_bits(c.value)) << " width " << c.width;
  }
}

TEST(NumericFields, DeriveNineSignificantDigitsAtMost) {
  // 1.2345678f is 1.23456776142...; 1234567936.0f needs ten digits.
  EXPECT_EQ(format_exponent_field(1.2345678f, 20, 12), "  1.234567760000E+00");
  // 1234567936 cut to nine digits is 1.23456794E+09; further places are filled with zeros, not
  // with the float's exact digits.
  EXPECT_EQ(format_exponent_field(-1234567936.0f, 17, 10), "-1.2345679400E+09");
  EXPECT_EQ(format_decimal_field(1.2345678f, 14, 12), "1.234567760000");
  EXPECT_EQ(format_decimal_field(1234567936.0f, 15, 1), "   1234567940.0");
  // One sign, 39 digits, the point and one decimal fill the 42 columns exactly.
  EXPECT_EQ(format_decimal_field(-3.4e38f, 42, 1), "-339999995000000000000000000000000000000.0");
}

TEST(ExponentField, RoundsTheProductToA64BitRealFirst) {
  // Each product lies just below a halfway point and rounds onto it, so the
  // last digit goes up where exact decimal rounding would keep it.
  const Field cases[] = {
      {from_bits(0x383cc043), 15, 8, " 4.50017506E-05"},
      {from_bits(0x620647a2), 15, 8, " 6.19256349E+20"},
      {from_bits(0x29d3d951), 15, 8, " 9.40798072E-14"},
      {from_bits(0xef534f6d), 15, 8, "-6.53973570E+28"},
  };
  // Eight decimals show all nine derived digits, so a change in the last one is visible.
  for (const Field& c : cases) {
    EXPECT_EQ(format_exponent_field(c.value, c.width, c.decimals), c.text) << describe(to_bits(c.value));
  }
}

TEST(ExactDecimal, FindsTheDecimalExponent) {
  std::vector<std::uint32_t> values = near_powers_of_ten();
  // The ends of the subnormal and normal ranges, and the first step between exponents: pattern 7
  // is about 9.8e-45 and pattern 8 about 1.12e-44.
  for (std::uint32_t b : {0x00000001u, 0x00000007u, 0x00000008u, 0x007fffffu, 0x00800000u, 0x7f7fffffu}) {
    values.push_back(b);
  }
  for (std::uint64_t i = 0; i < 20000; ++i) {
    const std::uint32_t b = pattern(7, i) & 0x7fffffff;
    if (b != 0 && b < 0x7f800000) values.push_back(b);
  }
  for (std::uint32_t b : values) {
    const std::uint32_t magnitude = b & 0x7fffffff;
    ASSERT_EQ(decimal_exponent(from_bits(magnitude)), exact_reference::decimal_exponent(magnitude))
        << describe(magnitude);
  }
}

// The least float of each decimal exponent, found afresh by bisection on
// the reference: decimal_exponent must step up exactly there.
TEST(ExactDecimal, StepsUpAtTheLeastFloatOfEachExponent) {
  // Starts at -44 because the smallest float already has exponent -45; so low ends at 2 or more,
  // and low - 1 is never zero.
  for (int q = -44; q <= 38; ++q) {
    std::uint32_t low = 1;
    std::uint32_t high = 0x7f7fffff;
    // Positive floats are ordered like their bit patterns, so the patterns can be bisected. high
    // always has an exponent of at least q, and everything below low has a smaller one; they meet
    // at the least float of exponent q.
    while (low < high) {
      const std::uint32_t mid = low + (high - low) / 2;
      if (exact_reference::decimal_exponent(mid) >= q) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    EXPECT_EQ(decimal_exponent(from_bits(low)), q) << describe(low);
    EXPECT_EQ(decimal_exponent(from_bits(low - 1)), q - 1) << describe(low - 1);
  }
  EXPECT_EQ(decimal_exponent(from_bits(0x00000001)), -45);
}

TEST(ExactDecimal, ScalesWithOneRounding) {
  std::vector<std::uint32_t> values;
  // Runs until 1500 usable values are found, so skipped zeros, infinities and NaNs don't thin out
  // the set.
  for (std::uint64_t i = 0; values.size() < 1500; ++i) {
    const std::uint32_t b = pattern(11, i);
    if ((b & 0x7fffffff) != 0 && (b & 0x7fffffff) < 0x7f800000) values.push_back(b);
  }
  // Powers of two make m * 5^s exactly halfway between doubles (1e23 is one).
  for (std::uint32_t field = 1; field < 255; field += 7) values.push_back(field << 23);
  values.push_back(1);  // the smallest subnormal
  for (std::uint32_t b : values) {
    for (int s = -64; s <= 64; ++s) {
      const double got = scaled_by_power_of_ten(static_cast<double>(from_bits(b)), s);
      const double want = exact_reference::scaled(b, s);
      // Comparing the bits makes a difference of one unit in the last place, or in the sign, count
      // as a failure.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
          << describe(b) << " s " << s << ": got " << got << ", want " << want;
    }
  }
}

TEST(ExactDecimal, ReturnsNaNOutsideItsRange) {
  EXPECT_TRUE(std::isnan(scaled_by_power_of_ten(1.0, 65)));
  // The exponent 30 is within range here; it is the value that is refused.
  EXPECT_TRUE(std::isnan(scaled_by_power_of_ten(0.1, 30)));  // no float holds 0.1
  EXPECT_EQ(scaled_by_power_of_ten(0.0, 40), 0.0);
}

// The data-field route of the reference against its general route, on the
// values that stress it most.
TEST(ExponentField, ReferenceRoutesAgree) {
  std::vector<std::uint32_t> values = near_powers_of_ten();
  for (int q = -45; q <= 38; ++q) {
    // Four-digit k at q - 3 gives halfway points for a field with three decimals: q = 0 and k =
    // 1234 give 1.2345.
    for (std::uint32_t b : near_halfway(q - 3, 40, 1000, 9999)) values.push_back(b);
  }
  for (std::uint64_t i = 0; i < 60000; ++i) values.push_back(pattern(3, i));
  for (std::uint32_t b : values) {
    for (std::uint32_t sign : {0u, 0x80000000u}) {
      const std::uint32_t v = b ^ sign;
      ASSERT_EQ(exact_reference::data_field(v).text, exact_reference::exponent_field(v, 10, 3)) << describe(v);
      ASSERT_EQ(format_exponent_field(from_bits(v), 10, 3), exact_reference::data_field(v).text) << describe(v);
    }
  }
}

TEST(ExponentField, MatchesTheReferenceOnRandomPatterns) {
  constexpr std::uint64_t kCount = std::uint64_t{1} << 24;
  // At least one thread even if the hardware count is reported as 0, and no more than 16.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
  std::atomic<std::uint64_t> mismatches{0};
  std::mutex report_lock;
  std::vector<std::string> reports;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    // t is captured by value because the loop changes it while earlier threads are still running.
    pool.emplace_back([&, t] {
      // Thread t takes t, t + threads, t + 2 * threads and so on, so each index is checked exactly
      // once.
      for (std::uint64_t i = t; i < kCount; i += threads) {
        const std::uint32_t b = pattern(2024, i);
        const std::string got = format_exponent_field(from_bits(b), 10, 3);
        const std::string want = exact_reference::data_field(b).text;
        if (got != want && mismatches.fetch_add(1) < 10) {
          std::lock_guard<std::mutex> lock(report_lock);
          reports.push_back(describe(b) + ": \"" + got + "\", reference \"" + want + "\"");
        }
      }
    });
  }
  // After the joins, reports can be read without the lock.
  for (auto& thread : pool) thread.join();
  for (const std::string& r : reports) ADD_FAILURE() << r;
  EXPECT_EQ(mismatches.load(), 0u);
}

TEST(DecimalField, MatchesTheReferenceInTheReportsWidths) {
  const struct {
    int width;
    int decimals;
  } instances[] = {{6, 3}, {3, 1}, {4, 1}, {6, 1}};
  std::vector<std::uint32_t> values;
  for (std::uint64_t i = 0; values.size() < 60000; ++i) {
    // Magnitudes from 2^-14 to 2^12: all the fields hold, and many more.
    const std::uint32_t b = pattern(5, i);
    const std::uint32_t field = (b >> 23) & 0xff;
    if (field >= 127 - 14 && field < 127 + 12) values.push_back(b);
  }
  for (int d : {1, 3}) {
    // (k + 1/2) * 10^-d is a tie for a field with d decimals: d = 1 and k = 2 give 0.25, between
    // 0.2 and 0.3. k starts at 0 to include values that round to zero or just above it.
    for (std::uint32_t b : near_halfway(-d, 2000, 0, 9999)) {
      values.push_back(b);
      values.push_back(b ^ 0x80000000u);
    }
  }
  for (std::uint32_t b : values) {
    for (const auto& f : instances) {
      ASSERT_EQ(format_decimal_field(from_bits(b), f.width, f.decimals),
                exact_reference::decimal_field(b, f.width, f.decimals))
          << describe(b) << " width " << f.width << " decimals " << f.decimals;
    }
  }
}

TEST(NumericFields, MatchTheReferenceWithManyDigits) {
  for (std::uint64_t i = 0; i < 3000; ++i) {
    const std::uint32_t b = pattern(13, i);
    // With the digit before the point these ask for 8, 9, 10 and 13 digits, which covers both
    // sides of the nine-digit limit.
    for (int d : {7, 8, 9, 12}) {
      ASSERT_EQ(format_exponent_field(from_bits(b), 22, d), exact_reference::exponent_field(b, 22, d))
          << describe(b) << " decimals " << d;
    }
    // The largest float with 20 decimals needs 1 + 39 + 1 + 20 = 61 columns, so at width 70 only
    // infinities and NaNs give stars.
    for (int d : {1, 4, 9, 20}) {
      ASSERT_EQ(format_decimal_field(from_bits(b), 70, d), exact_reference::decimal_field(b, 70, d))
          << describe(b) << " decimals " << d;
    }
  }
}

}  // namespace
