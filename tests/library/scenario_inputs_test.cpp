// The table of inputs against the Scenario it describes: every member
// once, in member order, the default scenario made of its defaults, and the
// validity ranges at their edges.
#include "vesk/scenario_inputs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vesk/sweeps.h"

namespace {

// Holds the table of scenario inputs to the struct it describes, then tries the lookups and checks
// built on it. Each table entry carries a member pointer, so the tests write and read a scenario
// through the same entries that give names, columns and defaults. Column headers are matched to
// entries, with a divisor for the unit, and finished scenarios pass through three separate checks:
// validity ranges, wider physical limits, and rules between inputs. Those checks report a finding
// by returning something, so an empty result means the scenario passed.
TEST(ScenarioInputs, EveryMemberOfScenarioOnceInItsOrder) {
  // Each entry writes its own member: a scenario of ten distinct values
  // shows every member reached once.
  vesk::Scenario s{};
  float value = 1;
  // Were the second entry to point at Mw again, Mw would end as 2 and Rrup would keep its initial
  // 0, and both comparisons below would fail.
  for (const vesk::ScenarioInput& input : vesk::kScenarioInputs) s.*input.field = value++;
  const float expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const float members[] = {s.Mw, s.Rrup, s.Rjb, s.Frv, s.Fnm, s.Ztor, s.Dip, s.Vs30, s.Z25, s.T};
  for (std::size_t i = 0; i < std::size(members); ++i) EXPECT_EQ(members[i], expected[i]) << i;
  // A float member added to the struct without a table entry stops the build here: eleven floats
  // are 44 bytes against 40 for ten entries.
  static_assert(sizeof(vesk::Scenario) == vesk::kScenarioInputs.size() * sizeof(float));

  std::set<std::string> columns;
  for (const vesk::ScenarioInput& input : vesk::kScenarioInputs) {
    EXPECT_TRUE(columns.insert(std::string(input.column)).second) << input.column;
    for (char c : input.column) EXPECT_FALSE(c >= 'A' && c <= 'Z') << input.column;
    // Compares addresses: the lookup must return the table's own entry, not a copy.
    EXPECT_EQ(vesk::find_scenario_input(input.name), &input);
  }
  EXPECT_EQ(vesk::find_scenario_input("Z2.5"), nullptr);
}

TEST(ScenarioInputs, TheDefaultScenarioIsTheTablesDefaults) {
  const vesk::Scenario s = vesk::default_scenario();
  for (const vesk::ScenarioInput& input : vesk::kScenarioInputs) {
    // An input without a default is 0 in the default scenario, so a caller has to fill it in.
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
      {&vesk::Scenario::Mw, 3.0f, nullptr},      {&vesk::Scenario::Mw, 8.5f, nullptr},
      {&vesk::Scenario::Mw, 2.99f, "Mw"},        {&vesk::Scenario::Mw, 8.51f, "Mw"},
      {&vesk::Scenario::Rrup, 300.0f, nullptr},  {&vesk::Scenario::Rrup, 300.5f, "Rrup"},
      {&vesk::Scenario::Rjb, 0.0f, nullptr},     {&vesk::Scenario::Rjb, -0.5f, "Rjb"},
      {&vesk::Scenario::Vs30, 1500.0f, nullptr}, {&vesk::Scenario::Vs30, 1501.0f, "Vs30"},
      {&vesk::Scenario::Dip, 15.0f, nullptr},    {&vesk::Scenario::Dip, 14.9f, "Dip"},
      {&vesk::Scenario::Z25, 10.0f, nullptr},    {&vesk::Scenario::Z25, 10.5f, "Z25"},
      {&vesk::Scenario::Ztor, 20.5f, "Ztor"},
  };
  for (const Case& c : cases) {
    vesk::Scenario s = vesk::default_scenario();
    s.Mw = 6;
    s.Rrup = 10;
    s.Rjb = 10;
    // Written after the three settings above, so a case on Mw, Rrup or Rjb replaces the in-range
    // value. The other inputs stay inside their ranges, which leaves the case's own input as the
    // only one that can be reported.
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

TEST(ScenarioInputs, ColumnNamesAsTheFieldWritesThem) {
  struct Case {
    const char* header;
    const char* input;  // the input named, or null
    double divisor;
  };
  // Case, blanks, underscores and hyphens do not matter. The divisor takes a column's values to
  // the input's own unit: 2500 in a column of metres, divided by 1000, is 2.5 km. An unknown
  // column is no error, whatever its unit; it comes back with a null input.
  const Case cases[] = {
      {"Z2.5 (km)", "Z25", 1},
      {"z_2.5", "Z25", 1},
      {" Z2P5 ", "Z25", 1},
      {"z2.5 [m]", "Z25", 1000},
      {"Vs30 (m/s)", "Vs30", 1},
      {"V_S30", "Vs30", 1},
      {"mag", "Mw", 1},
      {"Magnitude", "Mw", 1},
      {"dist_rup", "Rrup", 1},
      {"R_rup (km)", "Rrup", 1},
      {"rrup (m)", "Rrup", 1000},
      {"dist_jb", "Rjb", 1},
      {"r-jb", "Rjb", 1},
      {"Dip (deg)", "Dip", 1},
      {"dip (°)", "Dip", 1},
      {"Z_tor (km)", "Ztor", 1},
      {"Period (s)", "T", 1},
      {"site", nullptr, 1},
      {"vs30_measured", nullptr, 1},
      {"id (text)", nullptr, 1},
  };
  for (const Case& c : cases) {
    auto column = vesk::read_input_column(c.header);
    ASSERT_TRUE(column) << c.header << ": " << column.error();
    if (c.input == nullptr) {
      EXPECT_EQ(column->input, nullptr) << c.header;
      continue;
    }
    ASSERT_NE(column->input, nullptr) << c.header;
    EXPECT_EQ(column->input->name, c.input) << c.header;
    EXPECT_EQ(column->divisor, c.divisor) << c.header;
  }
  // A known input with a unit that does not fit is an error, not an ignored column. Metres are
  // converted for distances in km, but milliseconds for the period are not, and Mw takes no km.
  for (const char* refused : {"Vs30 (ft/s)", "Mw (km)", "Dip (rad)", "period (ms)", "Rrup (mi)", "Vs30 (m)"}) {
    EXPECT_FALSE(vesk::read_input_column(refused)) << refused;
  }
  EXPECT_EQ(vesk::read_input_column("Vs30 (ft/s)").error(), "the unit ft/s of column Vs30 (ft/s) is not m/s");
}

TEST(ScenarioInputs, LookAlikesBeginWithAnInputsName) {
  // The exact reading above leaves vs30_measured without an input; this looser match still ties it
  // to Vs30. Other spellings count too, as magnitude does for Mw.
  EXPECT_EQ(vesk::resembled_input("vs30_measured")->name, "Vs30");
  EXPECT_EQ(vesk::resembled_input("Z2.5 basin")->name, "Z25");
  EXPECT_EQ(vesk::resembled_input("magnitude type")->name, "Mw");
  EXPECT_EQ(vesk::resembled_input("site"), nullptr);
  EXPECT_EQ(vesk::resembled_input("station id"), nullptr);
}

TEST(ScenarioInputs, PhysicalLimitsAtTheirEnds) {
  struct Case {
    float vesk::Scenario::*field;
    float value;
    const char* beyond;  // the input named, or null
  };
  // Wider than the validity ranges: Vs30 may reach 5000 here against 1500 there, and an Rrup far
  // beyond 300 passes. The ends belong to the allowed side except for Mw, where 10 itself is
  // already beyond.
  const Case cases[] = {
      {&vesk::Scenario::Mw, 9.99f, nullptr},     {&vesk::Scenario::Mw, 10.0f, "Mw"},
      {&vesk::Scenario::Z25, 20.0f, nullptr},    {&vesk::Scenario::Z25, 20.5f, "Z25"},
      {&vesk::Scenario::Vs30, 50.0f, nullptr},   {&vesk::Scenario::Vs30, 49.9f, "Vs30"},
      {&vesk::Scenario::Vs30, 5000.0f, nullptr}, {&vesk::Scenario::Vs30, 5001.0f, "Vs30"},
      {&vesk::Scenario::Ztor, 50.0f, nullptr},   {&vesk::Scenario::Ztor, 51.0f, "Ztor"},
      {&vesk::Scenario::Rrup, 1e6f, nullptr},
  };
  for (const Case& c : cases) {
    vesk::Scenario s = vesk::default_scenario();
    s.Mw = 6;
    s.*c.field = c.value;
    auto beyond = vesk::beyond_physical_limits(s);
    if (c.beyond == nullptr) {
      EXPECT_FALSE(beyond) << c.value;
    } else {
      ASSERT_TRUE(beyond) << c.value;
      EXPECT_EQ(beyond->input->name, c.beyond);
      EXPECT_FALSE(beyond->cause.empty());
    }
  }
}

TEST(ScenarioInputs, ImpossibleScenarios) {
  vesk::Scenario s = vesk::default_scenario();
  s.Mw = 6;
  s.Rrup = 5;
  s.Rjb = 4;
  s.Ztor = 5;
  // Rrup equal to Ztor is still possible, 5 against 5; the rule breaks only below it, as 4.99 does
  // next.
  EXPECT_FALSE(vesk::check_scenario(s));  // the site right above the rupture's top
  s.Rrup = 4.99f;
  s.Rjb = 0;
  ASSERT_TRUE(vesk::check_scenario(s));
  EXPECT_EQ(vesk::check_scenario(s)->rule, "Rrup must not be less than Ztor");
  // Puts Rrup back above Ztor, so that the zero magnitude is what gets reported.
  s.Rrup = 10;
  s.Mw = 0;
  ASSERT_TRUE(vesk::check_scenario(s));
  EXPECT_EQ(vesk::check_scenario(s)->input, "Mw");
}

}  // namespace
