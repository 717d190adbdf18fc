// Numbers as the tool writes them: a NaN without its sign bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "tool/number_text.h"

using namespace vesk::tool;

namespace {

TEST(NumberText, NotANumberIsWrittenWithoutItsSign) {
  const float negative_nan = std::bit_cast<float>(0xffc00000u);
  EXPECT_EQ(real_text(negative_nan), "nan");
  EXPECT_EQ(real_text(std::bit_cast<float>(0x7fc00001u)), "nan");
  EXPECT_EQ(real_text(static_cast<double>(negative_nan)), "nan");
  EXPECT_EQ(real_text(-INFINITY), "-inf");
  EXPECT_EQ(real_text(-0.0f), "-0");
}

}  // namespace
