// Any period the table spans: a table period gives its row's results bit
// for bit, a period between two spectral rows the interpolation of their
// results, computed here independently in extended precision from the two
// rows' results as the tool prints them; below, above, PGA, PGV and PGD
// refused; every form of evaluation the same bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/coefficient_files.h"
#include "support/kernel_comparison.h"
#include "vesk/vesk.h"

using namespace vesk;

namespace {

bool same_bits(const ModelResult& a, const ModelResult& b) {
  return bits(a.Y) == bits(b.Y) && bits(a.Sigma) == bits(b.Sigma) && bits(a.Tau) == bits(b.Tau) &&
         bits(a.SigT) == bits(b.SigT) && bits(a.SigArb) == bits(b.SigArb);
}

// Nearly every value lies far from a 32-bit halfway point: the library's
// 32-bit value must then be the nearest to the exact interpolation.
::testing::AssertionResult nearest(float value, long double exact) {
  const float below = std::nextafter(value, -INFINITY), above = std::nextafter(value, INFINITY);
  const long double low = (static_cast<long double>(below) + value) / 2;
  const long double high = (static_cast<long double>(above) + value) / 2;
  const long double slack = std::fabs(exact) * 1e-15L;  // the reference's own rounding
  if (exact >= low - slack && exact <= high + slack) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << value << " is not the 32-bit real nearest to " << static_cast<double>(exact);
}

// The interpolation written out again: w in ln T, ln Y and the standard
// deviations linear in w, from the two rows' results.
void expect_interpolation(const ModelResult& r, const ModelResult& shorter, const ModelResult& longer, float T,
                          float T1, float T2) {
  const long double w = (std::log(static_cast<long double>(T)) - std::log(static_cast<long double>(T1))) /
                        (std::log(static_cast<long double>(T2)) - std::log(static_cast<long double>(T1)));
  const auto between = [w](float a, float b) { return (1 - w) * a + w * static_cast<long double>(b); };
  EXPECT_TRUE(nearest(r.Y, std::exp((1 - w) * std::log(static_cast<long double>(shorter.Y)) +
                                    w * std::log(static_cast<long double>(longer.Y)))));
  EXPECT_TRUE(nearest(r.Sigma, between(shorter.Sigma, longer.Sigma)));
  EXPECT_TRUE(nearest(r.Tau, between(shorter.Tau, longer.Tau)));
  EXPECT_TRUE(nearest(r.SigT, between(shorter.SigT, longer.SigT)));
  EXPECT_TRUE(nearest(r.SigArb, between(shorter.SigArb, longer.SigArb)));
}

Scenario with_period(Scenario s, float T) {
  s.T = T;
  return s;
}

float read_back(float value) {
  char digits[32];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return *parse_decimal(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

Scenario scenario(float Mw, float Rrup, float Vs30, float T) {
  Scenario s = default_scenario();
  s.Mw = Mw;
  s.Rrup = Rrup;
  s.Rjb = Rrup;
  s.Vs30 = Vs30;
  s.T = T;
  return s;
}

// The spectral periods of a table, shortest first, each once.
std::vector<float> spectral_periods(const CoefficientTable& table) {
  std::vector<float> periods;
  for (float T : table.periods()) {
    if (row_kind(T) == RowKind::spectral && std::find(periods.begin(), periods.end(), T) == periods.end()) {
      periods.push_back(T);
    }
  }
  std::sort(periods.begin(), periods.end());
  return periods;
}

const Scenario kScenarios[] = {scenario(7.0f, 10.0f, 760.0f, 0), scenario(5.5f, 50.0f, 300.0f, 0),
                               scenario(8.0f, 2.0f, 180.0f, 0), scenario(4.0f, 200.0f, 1500.0f, 0)};

TEST(Interpolation, ATablePeriodIsItsRowBitForBit) {
  const CoefficientTable table = shipped_table();
  for (const Scenario& base : kScenarios) {
    for (float T : table.periods()) {
      const Scenario s = with_period(base, T);
      auto any = evaluate(table, s);
      auto exact = evaluate(table, s, PeriodRule::exact);
      ASSERT_TRUE(any && exact) << T;
      EXPECT_TRUE(same_bits(*any, *exact)) << T;
      auto rows = find_period_rows(table, T);
      ASSERT_TRUE(rows);
      EXPECT_FALSE(rows->interpolated());
      EXPECT_EQ(rows->row, *find_period_row(table, T));
    }
  }
}

TEST(Interpolation, MidpointsInLnTAreTheInterpolationOfTheRowsPrintedResults) {
  const CoefficientTable table = shipped_table();
  const std::vector<float> periods = spectral_periods(table);
  ASSERT_EQ(periods.size(), 21u);
  for (const Scenario& base : kScenarios) {
    for (std::size_t i = 0; i + 1 < periods.size(); ++i) {
      const float T1 = periods[i], T2 = periods[i + 1];
      // The rows' results as the tool prints them, shortest digits read back.
      const auto printed = [&](float T) {
        ModelResult r = *evaluate(table, with_period(base, T), PeriodRule::exact);
        for (float* value : {&r.Y, &r.Sigma, &r.Tau, &r.SigT, &r.SigArb}) *value = read_back(*value);
        return r;
      };
      const ModelResult shorter = printed(T1), longer = printed(T2);
      for (float T : {static_cast<float>(std::sqrt(static_cast<double>(T1) * T2)), std::nextafter(T1, T2),
                      std::nextafter(T2, T1), (T1 + T2) / 2}) {
        SCOPED_TRACE("T " + std::to_string(T) + " between " + std::to_string(T1) + " and " + std::to_string(T2));
        auto rows = find_period_rows(table, T);
        ASSERT_TRUE(rows);
        ASSERT_TRUE(rows->interpolated());
        EXPECT_EQ(table.row(rows->row).T, T1);
        EXPECT_EQ(table.row(rows->upper).T, T2);
        auto r = evaluate(table, with_period(base, T));
        ASSERT_TRUE(r);
        expect_interpolation(*r, shorter, longer, T, T1, T2);
        EXPECT_EQ(evaluate(table, with_period(base, T), PeriodRule::exact).error().kind,
                  EvaluationError::Kind::period_not_in_table);
      }
    }
  }
}

// A known answer: vesk spectrum's printed rows at 0.5 and 0.75 s for Mw 7,
// Rrup = Rjb = 10 km, Vs30 760, and their interpolation at 0.6 s worked out
// from those digits in 50-digit decimal arithmetic (w = 0.4496603847...).
TEST(Interpolation, AKnownAnswerAt06Seconds) {
  const CoefficientTable table = shipped_table();
  const Scenario s = scenario(7.0f, 10.0f, 760.0f, 0.6f);
  struct Printed {
    float T;
    const char* results[5];  // y, sigma, tau, sigt, sigarb
  };
  const Printed rows[] = {
      {0.5f, {"0.4873376", "0.54638153", "0.31", "0.628198", "0.63626546"}},
      {0.75f, {"0.34177804", "0.57395893", "0.322", "0.6581131", "0.666595"}},
      {0.6f, {"0.41547382", "0.558782", "0.31539592", "0.64164966", "0.6499034"}},
  };
  for (const Printed& row : rows) {
    const ModelResult r = *evaluate(table, with_period(s, row.T));
    const float values[] = {r.Y, r.Sigma, r.Tau, r.SigT, r.SigArb};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(bits(values[k]), bits(*parse_decimal(row.results[k]))) << row.T << " " << k;
  }
}

TEST(Interpolation, BelowAboveAndThePeakMotionsAreRefused) {
  const CoefficientTable table = shipped_table();
  struct Case {
    float T;
    EvaluationError::Kind kind;
  };
  using Kind = EvaluationError::Kind;
  const Case cases[] = {
      {0.005f, Kind::period_outside_table},
      {std::nextafter(0.01f, 0.0f), Kind::period_outside_table},
      {std::nextafter(10.0f, 20.0f), Kind::period_outside_table},
      {20.0f, Kind::period_outside_table},
      {1e-30f, Kind::period_outside_table},
      {std::numeric_limits<float>::denorm_min(), Kind::period_outside_table},
      {-0.5f, Kind::period_not_in_table},  // between PGV and PGA: never interpolated
      {-1.5f, Kind::period_not_in_table},  // between PGD and PGV
      {-3.0f, Kind::period_not_in_table},
  };
  for (const Case& c : cases) {
    for (const Scenario& base : kScenarios) {
      auto r = evaluate(table, with_period(base, c.T));
      ASSERT_FALSE(r) << c.T;
      EXPECT_EQ(r.error().kind, c.kind) << c.T;
      EXPECT_EQ(find_period_rows(table, c.T).error().kind, c.kind) << c.T;
    }
  }
  // PGA, PGV and PGD that a table lacks are not made from its other rows.
  CoefficientTable without = table;
  without.rows[23].T = -3.0f;   // no PGD row
  without.rows[21].T = 0.005f;  // row 22 stays the rock row, but no row carries 0 (PGA)
  EXPECT_EQ(evaluate(without, with_period(kScenarios[0], -2.0f)).error().kind, Kind::period_not_in_table);
  EXPECT_EQ(evaluate(without, with_period(kScenarios[0], 0.0f)).error().kind, Kind::period_not_in_table);
  // ... while the spectral span now starts at row 22's 0.005 s.
  auto low = find_period_rows(without, 0.007f);
  ASSERT_TRUE(low && low->interpolated());
  EXPECT_EQ(low->row, 22u);
  EXPECT_EQ(low->upper, 1u);
  const std::optional<PeriodRange> range = spectral_period_range(table);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->shortest, 0.01f);
  EXPECT_EQ(range->longest, 10.0f);
}

TEST(Interpolation, NeighboursAreFoundByPeriodTheFirstRowOfARepeatedOne) {
  const CoefficientTable table = shipped_table();
  // The spectral rows in reverse order: the same neighbours by period.
  CoefficientTable reversed = table;
  std::reverse(reversed.rows.begin(), reversed.rows.begin() + 21);
  for (float T : {0.015f, 0.33f, 0.6f, 1.2f, 8.0f}) {
    for (const Scenario& base : kScenarios) {
      EXPECT_TRUE(same_bits(*evaluate(table, with_period(base, T)), *evaluate(reversed, with_period(base, T)))) << T;
    }
  }
  // 0.5 s twice, the second row with other coefficients: both neighbours
  // of 0.45 and 0.6 s take the first, as the table program takes it.
  CoefficientTable repeated = table;
  repeated.rows[12] = repeated.rows[11];  // row 13 (0.75 s) becomes a second 0.5 s row ...
  repeated.rows[12].c0 += 1.0f;           // ... that would give other results
  EXPECT_EQ(find_period_row(repeated, 0.5f), 12u);
  EXPECT_EQ(find_period_row(repeated, 0.75f), std::nullopt);
  for (float T : {0.45f, 0.6f}) {
    auto rows = find_period_rows(repeated, T);
    ASSERT_TRUE(rows && rows->interpolated());
    EXPECT_TRUE(rows->row == 12u || rows->upper == 12u) << T;
    EXPECT_NE(rows->row, 13u);
    EXPECT_NE(rows->upper, 13u);
  }
}

TEST(Interpolation, ContinuousAtEachTablePeriod) {
  const CoefficientTable table = shipped_table();
  for (const Scenario& base : kScenarios) {
    for (float T : spectral_periods(table)) {
      const ModelResult at = *evaluate(table, with_period(base, T));
      for (float near : {std::nextafter(T, 0.0f), std::nextafter(T, 100.0f)}) {
        auto r = evaluate(table, with_period(base, near));
        if (!r) continue;  // beyond the ends
        // Within a few units in the last place of the row's own results.
        EXPECT_NEAR(r->Y, at.Y, 4e-7 * at.Y) << T;
        EXPECT_NEAR(r->SigT, at.SigT, 4e-7 * at.SigT) << T;
      }
    }
  }
}

// Table periods and periods between them, on random scenarios.
std::vector<Scenario> mixed_periods(const CoefficientTable& table, std::uint64_t seed, std::size_t count) {
  std::vector<Scenario> scenarios = random_scenarios(table, seed, count);
  std::mt19937_64 random(seed);
  for (Scenario& s : scenarios) {
    if (random() % 2 == 0)
      s.T = static_cast<float>(std::exp(std::uniform_real_distribution<double>(-4.6, 2.3)(random)));
  }
  return scenarios;
}

TEST(Interpolation, SingleBatchScalarAndManyPeriodsGiveTheSameBits) {
  const CoefficientTable table = shipped_table();
  const std::vector<Scenario> scenarios = mixed_periods(table, 20270101, 50000);
  std::vector<ModelResult> on_lanes(scenarios.size()), scalar(scenarios.size());
  std::size_t from = 0, interpolated = 0;
  // The outliers among the scenarios stop a batch; the rest goes on after them.
  while (from < scenarios.size()) {
    std::span<const Scenario> rest(scenarios.data() + from, scenarios.size() - from);
    auto lanes_error = evaluate(table, rest, std::span(on_lanes).subspan(from));
    auto scalar_error = evaluate(table, rest, std::span(scalar).subspan(from), BatchOptions{Kernel::scalar});
    ASSERT_EQ(lanes_error.has_value(), scalar_error.has_value());
    const std::size_t end = lanes_error ? from + lanes_error->index : scenarios.size();
    if (lanes_error) {
      EXPECT_EQ(lanes_error->index, scalar_error->index);
      EXPECT_EQ(lanes_error->error.kind, scalar_error->error.kind);
      EXPECT_FALSE(evaluate(table, scenarios[end]));
    }
    for (std::size_t i = from; i < end; ++i) {
      auto single = evaluate(table, scenarios[i]);
      ASSERT_TRUE(single) << i;
      ASSERT_TRUE(same_bits(*single, on_lanes[i])) << i;
      ASSERT_TRUE(same_bits(*single, scalar[i])) << i;
      if (find_period_rows(table, scenarios[i].T)->interpolated()) ++interpolated;
    }
    from = end + 1;
  }
  EXPECT_GT(interpolated, scenarios.size() / 3);

  // One scenario at many periods, the rock motion formed once.
  std::vector<float> periods = log_spaced(0.01f, 10.0f, 200);
  for (float T : table.periods()) periods.push_back(T);
  std::vector<ModelResult> spectrum(periods.size());
  for (const Scenario& base : kScenarios) {
    for (Kernel kernel : {Kernel::automatic, Kernel::scalar}) {
      ASSERT_FALSE(evaluate_periods(table, base, periods, spectrum, BatchOptions{kernel}));
      for (std::size_t i = 0; i < periods.size(); ++i) {
        ASSERT_TRUE(same_bits(spectrum[i], *evaluate(table, with_period(base, periods[i])))) << periods[i];
      }
    }
  }
}

TEST(Interpolation, ExactPeriodsRefuseAsTheTableProgramDoes) {
  const CoefficientTable table = shipped_table();
  std::vector<Scenario> scenarios(40, with_period(kScenarios[1], 1.0f));
  scenarios[25].T = 0.6f;
  std::vector<ModelResult> results(scenarios.size());
  for (Kernel kernel : {Kernel::automatic, Kernel::scalar}) {
    auto failed = evaluate(table, scenarios, results, BatchOptions{kernel, PeriodRule::exact});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->index, 25u);
    EXPECT_EQ(failed->error.kind, EvaluationError::Kind::period_not_in_table);
    EXPECT_FALSE(evaluate(table, scenarios, results, BatchOptions{kernel}));
  }
  const float periods[] = {1.0f, 0.6f};
  ModelResult two[2];
  auto failed =
      evaluate_periods(table, kScenarios[0], periods, two, BatchOptions{Kernel::automatic, PeriodRule::exact});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->index, 1u);
}

TEST(Interpolation, ANeighboursError22IsTheInterpolatedPeriods) {
  CoefficientTable table = shipped_table();
  table.rows[12].SigLnAF = table.rows[12].SigLnY * 2;  // row 13, 0.75 s
  // 0.6 and 0.9 s take row 13; 0.45 s does not.
  for (float T : {0.6f, 0.9f}) {
    auto r = evaluate(table, with_period(kScenarios[0], T));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error_number(), 22);
    EXPECT_EQ(r.error().row, 13u);
  }
  EXPECT_TRUE(evaluate(table, with_period(kScenarios[0], 0.45f)));
  std::vector<Scenario> scenarios(64, with_period(kScenarios[0], 0.45f));
  scenarios[40].T = 0.9f;
  std::vector<ModelResult> results(scenarios.size());
  for (Kernel kernel : {Kernel::automatic, Kernel::scalar}) {
    auto failed = evaluate(table, scenarios, results, BatchOptions{kernel});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->index, 40u);
    EXPECT_EQ(failed->error.row, 13u);
  }
  const float periods[] = {0.45f, 0.3f, 0.9f};
  ModelResult three[3];
  auto failed = evaluate_periods(table, kScenarios[0], periods, three);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->index, 2u);
  EXPECT_EQ(failed->error.error_number(), 22);
}

}  // namespace
