// Periods as people and the field write them: every spelling the one
// parser takes, every refusal in its words, and names that read back.
#include "vesk/intensity_measure.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "vesk/decimal_text.h"

namespace {

// Runs tables of spellings through the period parser and of periods through the namer, then feeds
// names back into the parser to show that the two agree. The last test takes the plain decimal
// reader alone, whose short refusals the period parser extends with the forms it accepts. Values
// are compared as bit patterns, since == would let -0 pass for 0 and hide a lost sign.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

TEST(IntensityMeasure, ReadsNumbersNamesAndSpectralAccelerations) {
  struct Case {
    const char* text;
    float T;
  };
  // PGA, PGV and PGD read as the codes 0, -1 and -2, so the plain numbers 0, -1 and -2 mean the
  // same. 0.0099999998 is closer to 0.01f than to any other 32-bit real, so both give the same
  // bits.
  const Case cases[] = {
      {"0.2", 0.2f},       {"1", 1.0f},        {" 0.6\t", 0.6f},        {"+3", 3.0f},
      {"1e-2", 0.01f},     {"0", 0.0f},        {"-1", -1.0f},           {"-2", -2.0f},
      {"PGA", 0.0f},       {"pga", 0.0f},      {" PgV ", -1.0f},        {"pgd", -2.0f},
      {"SA(0.2)", 0.2f},   {"sa(1.0)", 1.0f},  {"Sa( 0.33 )", 0.33f},   {" SA(10) ", 10.0f},
      {"SA(7.5e0)", 7.5f}, {"SA(+0.6)", 0.6f}, {"0.0099999998", 0.01f}, {"-0", -0.0f},
  };
  for (const Case& c : cases) {
    vesk::Expected<float, std::string> T = vesk::parse_intensity_measure(c.text);
    ASSERT_TRUE(T) << c.text << ": " << T.error();
    EXPECT_EQ(bits(*T), bits(c.T)) << c.text;
  }
}

TEST(IntensityMeasure, RefusesWhatNamesNoPeriodInPlainWords) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Without its closing bracket SA(0.2 is no SA form at all and gets the general refusal, while
  // SA() and SA(PGA) get the one about SA. SA(1e-50) is refused as out of range; rounded to zero,
  // it would have reported "found 0" instead.
  const Case cases[] = {
      {"x0.01", "not a number: a period is a number of seconds, PGA, PGV, PGD or SA(T)"},
      {"PGX", "not a number: a period is a number of seconds, PGA, PGV, PGD or SA(T)"},
      {"SA", "not a number: a period is a number of seconds, PGA, PGV, PGD or SA(T)"},
      {"SA(0.2", "not a number: a period is a number of seconds, PGA, PGV, PGD or SA(T)"},
      {"0.2 s", "not a number: a period is a number of seconds, PGA, PGV, PGD or SA(T)"},
      {"", "no period given: a period is a number of seconds, PGA, PGV, PGD or SA(T)"},
      {"  ", "no period given: a period is a number of seconds, PGA, PGV, PGD or SA(T)"},
      {"nan", "NaN and infinities are refused"},
      {"-inf", "NaN and infinities are refused"},
      {"1e39", "out of the range of a 32-bit real"},
      {"SA()", "SA(T) takes a number of seconds, as in SA(0.2)"},
      {"SA(PGA)", "SA(T) takes a number of seconds, as in SA(0.2)"},
      {"SA(0)", "SA(T) takes a period above 0 s: found 0"},
      {"SA(-1)", "SA(T) takes a period above 0 s: found -1"},
      {"SA(nan)", "SA(T): NaN and infinities are refused"},
      {"SA(1e-50)", "SA(T): out of the range of a 32-bit real"},
  };
  for (const Case& c : cases) {
    vesk::Expected<float, std::string> T = vesk::parse_intensity_measure(c.text);
    ASSERT_FALSE(T) << c.text << " read as " << *T;
    EXPECT_EQ(T.error(), c.error) << c.text;
  }
}

TEST(IntensityMeasure, NamesInTheFieldsSpelling) {
  struct Case {
    float T;
    const char* name;
  };
  // A whole number gains ".0", so 1 becomes SA(1.0). Both zeros are PGA, and a value that is
  // neither a code nor a finite positive period gets an empty name.
  const Case cases[] = {
      {0.0f, "PGA"},        {-0.0f, "PGA"},
      {-1.0f, "PGV"},       {-2.0f, "PGD"},
      {0.2f, "SA(0.2)"},    {1.0f, "SA(1.0)"},
      {10.0f, "SA(10.0)"},  {0.075f, "SA(0.075)"},
      {0.33f, "SA(0.33)"},  {1e-5f, "SA(1e-05)"},
      {3e10f, "SA(3e+10)"}, {-3.0f, ""},
      {-0.5f, ""},          {std::numeric_limits<float>::infinity(), ""},
      {std::nanf(""), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(vesk::intensity_measure_name(c.T), c.name) << c.T;
}

TEST(IntensityMeasure, EveryNameReadsBackToItsPeriod) {
  // The sum 0.1f + 1e-8f lands one 32-bit step above 0.1f, so a name cut to fewer digits would
  // read back as its neighbour. The smallest subnormal must be read, not refused as too small.
  for (float T :
       {0.0f, -1.0f, -2.0f, 0.01f, 0.2f, 0.33f, 1.0f, 1.2f, 7.5f, 10.0f, 1e-5f, 0.1f + 1e-8f,
        std::nextafter(0.6f, 1.0f), std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max()}) {
    const std::string name = vesk::intensity_measure_name(T);
    vesk::Expected<float, std::string> back = vesk::parse_intensity_measure(name);
    ASSERT_TRUE(back) << name << ": " << back.error();
    // PGA reads back as positive zero, so a zero of either sign is expected as +0.
    EXPECT_EQ(bits(*back), bits(T == 0.0f ? 0.0f : T)) << name;
  }
}

TEST(DecimalText, ReadsTheNearest32BitRealAndRefusesTheRest) {
  EXPECT_EQ(*vesk::parse_decimal(" 7.5 "), 7.5f);
  EXPECT_EQ(*vesk::parse_decimal("+1e-2"), 0.01f);
  EXPECT_EQ(*vesk::parse_decimal("-0.25"), -0.25f);
  EXPECT_EQ(vesk::parse_decimal("nan").error(), "NaN and infinities are refused");
  // One sign at most, directly before the digits; blanks are allowed only around the whole number.
  EXPECT_EQ(vesk::parse_decimal("+-1").error(), "not a number");
  EXPECT_EQ(vesk::parse_decimal("- 1").error(), "not a number");
  EXPECT_EQ(vesk::parse_decimal("").error(), "no number given");
  EXPECT_EQ(vesk::parse_decimal("-1e39").error(), "out of the range of a 32-bit real");
  EXPECT_EQ(vesk::parse_decimal("PGA").error(), "not a number");
}

}  // namespace
