// The note on interpolated periods: the periods in the order met, each
// once, the first five named, the results counted, parts joined in order.
#include "tool/interpolated_periods.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vesk::tool::InterpolatedPeriods;

TEST(InterpolatedPeriods, NamesThePeriodsInTheOrderMetAndCountsTheResults) {
  InterpolatedPeriods none;
  // With nothing added there is no note at all, so a caller has to test the result before
  // dereferencing it, as the checks below do.
  EXPECT_FALSE(none.note("row"));

  InterpolatedPeriods one;
  one.add(0.6f);
  EXPECT_EQ(
      *one.note("point"),
      "results at 0.6 s are interpolated between the table's periods (1 point; --exact-periods refuses such periods)");

  InterpolatedPeriods some;
  // Five results at three periods: the repeats of 0.33 and 0.6 add to the row count but not to the
  // list.
  for (float T : {0.33f, 0.6f, 0.33f, 1.2f, 0.6f}) some.add(T);
  EXPECT_EQ(*some.note("row"),
            "results at 0.33, 0.6 and 1.2 s are interpolated between the table's periods (5 rows; "
            "--exact-periods refuses such periods)");

  InterpolatedPeriods many;
  // Seven different periods: 0.61 and 0.71 come after the fifth and shrink to "and other periods",
  // while the second 0.11 only raises the count to 8.
  for (float T : {0.11f, 0.21f, 0.31f, 0.41f, 0.51f, 0.61f, 0.71f, 0.11f}) many.add(T);
  EXPECT_EQ(*many.note("row"),
            "results at 0.11, 0.21, 0.31, 0.41, 0.51 s and other periods are interpolated between "
            "the table's periods (8 rows; --exact-periods refuses such periods)");
}

TEST(InterpolatedPeriods, PartsJoinedInOrderAsOneRunOfThemAll) {
  const float first[] = {0.33f, 0.6f}, second[] = {0.6f, 1.2f, 0.45f, 0.9f, 2.5f, 6.0f};
  InterpolatedPeriods whole, a, b;
  for (float T : first) whole.add(T), a.add(T);
  for (float T : second) whole.add(T), b.add(T);
  // 0.6 is in both parts and must be named once, yet counted twice (2 + 6 = 8 rows).
  a.add(b);
  EXPECT_EQ(*a.note("row"), *whole.note("row"));
  EXPECT_NE(a.note("row")->find("0.33, 0.6, 1.2, 0.45, 0.9 s and other periods"), std::string::npos) << *a.note("row");
}

}  // namespace
