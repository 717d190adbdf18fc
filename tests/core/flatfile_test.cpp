// A flatfile's recorded values: what marks a missing one, what is refused,
// and that the text and the number follow one rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vesk/flatfile.h"

namespace {

// One text and what reading it must give. Where refused is true the loop checks the error message
// and moves on, so the 0 in those rows is not compared.
struct TextCase {
  const char* text;
  double value;  // NaN: none
  bool refused;
};

TEST(RecordedValue, MissingMarksGiveNoneAndTheRestReadsToEveryDigitOrIsRefused) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  const TextCase cases[] = {
      {"", none, false},
      {"  ", none, false},
      {"-999", none, false},
      {" -999.0 ", none, false},
      {"NaN", none, false},
      {"nan", none, false},
      {"0.25", 0.25, false},
      {"+1e-3", 1e-3, false},
      {"0.12345678901234567", 0.12345678901234567, false},
      {"0", 0, true},
      {"-0.5", 0, true},
      {"-998", 0, true},
      {"inf", 0, true},
      {"-nan", 0, true},
      {"1e400", 0, true},
      {"0.2g", 0, true},
      {"n/a", 0, true},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    vesk::Expected<double, std::string> read = vesk::read_recorded_value(c.text);
    // Asserted, not expected, because the lines below take either the error or the number out of
    // read, according to refused.
    ASSERT_EQ(!read, c.refused);
    if (c.refused) {
      EXPECT_NE(read.error().find("missing value"), std::string::npos) << read.error();
      continue;
    }
    // NaN compares unequal to itself, so a missing value needs its own check. Numbers are compared
    // exactly, to the last digit.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(*read));
    } else {
      EXPECT_EQ(*read, c.value);
    }
  }
}

TEST(RecordedValue, ANumberFollowsTheRuleOfItsText) {
  for (double value : {0.25, 1500.0, -999.0, -1.0, 0.0, std::numeric_limits<double>::quiet_NaN(), HUGE_VAL}) {
    SCOPED_TRACE(value);
    vesk::Expected<double, std::string> number = vesk::recorded_value(value);
    // NaN and infinity are spelled out because to_string may print a sign before nan, and the
    // table above refuses -nan. The others get six decimals, 0.25 becoming 0.250000, which loses
    // nothing for these values.
    vesk::Expected<double, std::string> text = vesk::read_recorded_value(std::isnan(value)   ? "nan"
                                                                         : std::isinf(value) ? "inf"
                                                                                             : std::to_string(value));
    ASSERT_EQ(!number, !text);
    if (number) {
      EXPECT_EQ(std::isnan(*number), std::isnan(*text));
    }
  }
}

}  // namespace
