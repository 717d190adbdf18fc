// The table of inputs against the Scenario it describes: every member
// once, in member order, the default scenario made of its defaults, and the
// validity ranges at their edges.
#include "vesk/scenario_inputs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vesk/sweeps.h"

namespace {

TEST(ScenarioInputs, EveryMemberOfScenarioOnceInItsOrder) {
  // Each entry writes its own member: a scenario of ten distinct values
  // shows every member reached once.
  vesk::Scenario s{};
  float value = 1;
  for (const vesk::ScenarioInput& input : vesk::kScenarioInputs) s.*input.field = value++;
  const float expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const float members[] = {s.Mw, s.Rrup, s.Rjb, s.Frv, s.Fnm, s.Ztor, s.Dip, s.Vs30, s.Z25, s.T};
  for (std::size_t i = 0; i < std::size(members); ++i) EXPECT_EQ(members[i], expected[i]) << i;
  static_assert(sizeof(vesk::Scenario) == vesk::kScenarioInputs.size() * sizeof(float));

  std::set<std::string> columns;
  for (const vesk::ScenarioInput& input : vesk::kScenarioInputs) {
    EXPECT_TRUE(columns.insert(std::string(input.column)).second) << input.column;
    for (char c : input.column) EXPECT_FALSE(c >= 'A' && c <= 'Z') << input.column;
    EXPECT_EQ(vesk::find_scenario_input(input.name), &input);
  }
  EXPECT_EQ(vesk::find_scenario_input("Z2.5"), nullptr);
}

TEST(ScenarioInputs, TheDefaultScenarioIsTheTablesDefaults) {
  const vesk::Scenario s = vesk::default_scenario();
  for (const vesk::ScenarioInput& input : vesk::kScenarioInputs) {
    EXPECT_EQ(s.*input.field, input.default_value.value_or(0.0f)) << input.name;
  }
  EXPECT_EQ(s.Vs30, 760.0f);
  EXPECT_EQ(s.Dip, 90.0f);
  EXPECT_EQ(s.Z25, 2.0f);
}

TEST(ScenarioInputs, ValidityRangesIncludeTheirEnds) {
  struct Case {
    float vesk::Scenario::*field;
    float value;
    const char* outside;  // the input named, or null
  };
  const Case cases[] = {
      {&vesk::Scenario::Mw, 3.0f, nullptr},     {&vesk::Scenario::Mw, 8.5f, nullptr},
      {&vesk::Scenario::Mw, 2.99f, "Mw"},       {&vesk::Scenario::Mw, 8.51f, "Mw"},
      {&vesk::Scenario::Rrup, 300.0f, nullptr}, {&vesk::Scenario::Rrup, 300.5f, "Rrup"},
      {&vesk::Scenario::Rjb, 0.0f, nullptr},    {&vesk::Scenario::Rjb, -0.5f, "Rjb"},
      {&vesk::Scenario::Vs30, 1500.0f, nullptr}, {&vesk::Scenario::Vs30, 1501.0f, "Vs30"},
      {&vesk::Scenario::Dip, 15.0f, nullptr},   {&vesk::Scenario::Dip, 14.9f, "Dip"},
      {&vesk::Scenario::Z25, 10.0f, nullptr},   {&vesk::Scenario::Z25, 10.5f, "Z25"},
      {&vesk::Scenario::Ztor, 20.5f, "Ztor"},
  };
  for (const Case& c : cases) {
    vesk::Scenario s = vesk::default_scenario();
    s.Mw = 6;
    s.Rrup = 10;
    s.Rjb = 10;
    s.*c.field = c.value;
    const vesk::ScenarioInput* outside = vesk::outside_validity_range(s);
    if (c.outside == nullptr) {
      EXPECT_EQ(outside, nullptr) << c.value;
    } else {
      ASSERT_NE(outside, nullptr) << c.value;
      EXPECT_EQ(outside->name, c.outside);
    }
  }
}

}  // namespace
