// The answers kept for the periods met: each worked out once while kept,
// periods told apart by their bits, all let go once half the places are taken.
#include "tool/period_memo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vesk::tool::PeriodMemo;

struct Counted {
  std::vector<float> asked;
  std::string operator()(float T) {
    asked.push_back(T);
    return std::to_string(T);
  }
};

TEST(PeriodMemo, EachKeptPeriodWorkedOutOnce) {
  PeriodMemo<std::string> memo;
  Counted work_out;
  const auto ask = [&](float T) { return memo(T, [&](float period) { return work_out(period); }); };
  // 0 s has the bits of an empty place; -0 s is another period's bits.
  for (float T : {0.0f, 1.0f, 0.0f, -0.0f, 1.0f, -0.0f, 0.2f}) EXPECT_EQ(ask(T), std::to_string(T)) << T;
  EXPECT_EQ(work_out.asked, (std::vector<float>{0.0f, 1.0f, -0.0f, 0.2f}));
}

TEST(PeriodMemo, KeptAnswersLetGoWhenHalfThePlacesAreTaken) {
  PeriodMemo<std::string> memo;
  Counted work_out;
  const auto ask = [&](float T) { return memo(T, [&](float period) { return work_out(period); }); };
  for (int i = 0; i < 32; ++i) ask(static_cast<float>(i));
  work_out.asked.clear();
  for (int i = 0; i < 32; ++i) EXPECT_EQ(ask(static_cast<float>(i)), std::to_string(static_cast<float>(i)));
  EXPECT_TRUE(work_out.asked.empty());
  // A 33rd period: the memo starts afresh with it.
  EXPECT_EQ(ask(32.0f), std::to_string(32.0f));
  EXPECT_EQ(ask(0.0f), std::to_string(0.0f));
  EXPECT_EQ(ask(32.0f), std::to_string(32.0f));
  EXPECT_EQ(work_out.asked, (std::vector<float>{32.0f, 0.0f}));
}

}  // namespace
