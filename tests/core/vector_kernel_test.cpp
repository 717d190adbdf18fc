// The vector kernel against the scalar kernel: the same bits, the same
// errors, on random scenarios over wide ranges, on the edges of every
// branch, and on lanes built to sit on a 32-bit rounding boundary, where
// only the scalar kernel may decide.
#include "core/internal.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/coefficient_files.h"
#include "support/kernel_comparison.h"

using namespace vesk;

namespace {

class VectorKernel : public testing::TestWithParam<VectorIsa> {};

std::string isa_name(const testing::TestParamInfo<VectorIsa>& info) { return name(info.param); }

TEST_P(VectorKernel, ShippedTableMillionScenarios) {
  const CoefficientTable table = shipped_table();
  const std::vector<Scenario> scenarios = random_scenarios(table, 20261224, 1000000);
  std::size_t scalar_lanes = expect_same_as_scalar(table, scenarios, GetParam());
  // The outliers go to the scalar kernel; nearly nothing else does.
  EXPECT_LT(scalar_lanes, scenarios.size() / 4);
  RecordProperty("scalar_lanes", std::to_string(scalar_lanes));
}

TEST_P(VectorKernel, VariedTables) {
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    const CoefficientTable table = varied_table(seed);
    expect_same_as_scalar(table, random_scenarios(table, seed, 20000), GetParam());
  }
}

// One scenario's spectrum on lanes against the scalar kernel's: every row
// the lanes decide, bit for bit.
void expect_spectrum_as_scalar(const CoefficientTable& table, const Scenario& s, VectorIsa isa) {
  const RockMotion rock = rock_motion(table.row(kRockRow), s);
  std::array<ModelResult, kRowCount> on_lanes;
  std::array<bool, kRowCount> decided;
  spectrum_on_lanes(table, s, rock, on_lanes, decided, isa);
  auto scalar = evaluate_spectrum(table, s, BatchOptions{Kernel::scalar});
  ASSERT_TRUE(scalar);
  for (std::size_t i = 0; i < kRowCount; ++i) {
    if (!decided[i]) continue;
    const SpectrumPoint& point = (*scalar)[i];
    ASSERT_FALSE(point.error) << "row " << i + 1 << " decided on lanes but refused by the scalar kernel";
    EXPECT_EQ(bits(on_lanes[i].Y), bits(point.result.Y)) << "row " << i + 1;
    EXPECT_EQ(bits(on_lanes[i].Sigma), bits(point.result.Sigma)) << "row " << i + 1;
    EXPECT_EQ(bits(on_lanes[i].SigArb), bits(point.result.SigArb)) << "row " << i + 1;
  }
}

TEST_P(VectorKernel, ATableChangedInPlaceIsPreparedAgain) {
  // Each thread keeps the lanes' rows of the last table it evaluated: a
  // table changed where it lies is not the one it was.
  CoefficientTable table = shipped_table();
  const std::vector<Scenario> scenarios = random_scenarios(table, 11, 4000);
  const Scenario spectrum_scenario{6.5f, 30.0f, 25.0f, 1, 0, 2, 60, 400, 1.5f, 0};
  const auto changes = {+[](CoefficientTable&) {},
                        +[](CoefficientTable& t) {
                          for (CoefficientRow& row : t.rows) row.c0 += 0.5f;  // every row's median
                        },
                        +[](CoefficientTable& t) { t.rows[kRockRow - 1].c1 += 0.25f; },  // the rock motion alone
                        +[](CoefficientTable& t) { t.rows[13].SigLnAF = t.rows[13].SigLnY * 2; }};  // error 22
  for (const auto change : changes) {
    change(table);
    expect_same_as_scalar(table, scenarios, GetParam());
    expect_spectrum_as_scalar(table, spectrum_scenario, GetParam());
  }
}

TEST_P(VectorKernel, EdgesOfEveryBranch) {
  const CoefficientTable table = shipped_table();
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float pga_k1 = table.row(kRockRow).k1;
  std::vector<Scenario> scenarios;
  const Scenario base{7.0f, 10.0f, 10.0f, 0.0f, 0.0f, 0.0f, 90.0f, 760.0f, 2.0f, 0.0f};
  // One input at a time at its edges, for every period of the table.
  const std::vector<std::pair<float Scenario::*, std::vector<float>>> edges = {
      {&Scenario::Mw, {5.5f, 6.0f, 6.5f, -1.0f, 0.0f, 12.0f}},
      {&Scenario::Rrup, {0.0f, -0.0f, 1e-30f, 1e30f}},
      {&Scenario::Rjb, {0.0f, -0.0f, 0.5f, 10.0f, 20.0f}},
      {&Scenario::Ztor, {0.5f, 1.0f, 20.0f, 25.0f}},
      {&Scenario::Dip, {70.0f, 90.0f, 0.0f}},
      {&Scenario::Vs30, {pga_k1, 1100.0f, 1500.0f, 0.0f, -760.0f, 1e-40f, 3e38f}},
      {&Scenario::Z25, {1.0f, 3.0f, 3.0000002f, 1e4f, 0.0f}},
      {&Scenario::Frv, {1.0f, 0.5f}},
      {&Scenario::Fnm, {1.0f}},
  };
  for (float T : table.periods()) {
    for (const auto& [input, values] : edges) {
      for (float value : values) {
        Scenario s = base;
        s.T = T;
        s.*input = value;
        scenarios.push_back(s);
        s.Ztor = 0.5f;  // the Rmax form of the hanging-wall distance
        scenarios.push_back(s);
      }
    }
  }
  // Inputs that end a batch, among the others so that each ends a batch on
  // lanes: NaN, an infinity, a period the table lacks.
  std::size_t at = 0;
  auto among = [&](const Scenario& s) {
    scenarios.insert(scenarios.begin() + static_cast<std::ptrdiff_t>(at += 40), s);
  };
  for (float bad : {nan, inf, -inf}) {
    for (float Scenario::*input : {&Scenario::Mw, &Scenario::Rrup, &Scenario::Rjb, &Scenario::Frv, &Scenario::Fnm,
                                   &Scenario::Ztor, &Scenario::Dip, &Scenario::Vs30, &Scenario::Z25, &Scenario::T}) {
      Scenario s = base;
      s.*input = bad;
      among(s);
    }
  }
  Scenario missing = base;
  missing.T = 0.123f;
  among(missing);
  ASSERT_LT(at + 16, scenarios.size());
  expect_same_as_scalar(table, scenarios, GetParam());
}

TEST_P(VectorKernel, CoefficientsOutsideTheAnalysis) {
  // Rows with an infinite, a NaN or a huge coefficient, c < 0 and k1 <= 0.
  const float inf = std::numeric_limits<float>::infinity();
  CoefficientTable table = example_table();
  table.rows[0].c2 = inf;
  table.rows[1].SiteN = std::numeric_limits<float>::quiet_NaN();
  table.rows[2].c0 = 3e38f;
  table.rows[3].SiteC = -1.0f;
  table.rows[4].k1 = 0.0f;
  table.rows[5].k1 = -800.0f;
  table.rows[6].Rho = 50.0f;
  expect_same_as_scalar(table, random_scenarios(table, 7, 20000), GetParam());
  // And a rock row outside: then the whole batch is the scalar loop's.
  table.rows[kRockRow - 1].SiteC = -1.0f;
  std::vector<Scenario> scenarios = random_scenarios(table, 8, 100);
  std::vector<ModelResult> results(scenarios.size());
  EXPECT_FALSE(evaluate_on_lanes(table, scenarios, results, GetParam()).taken);
}

TEST_P(VectorKernel, AnErrorLeavesTheResultsAfterItUntouched) {
  CoefficientTable table = shipped_table();
  table.rows[2].SigLnAF = table.rows[2].SigLnY * 2;  // error 22 for row 3
  std::vector<Scenario> scenarios(100, Scenario{6.0f, 20.0f, 20.0f, 0, 0, 0, 90, 760, 2, table.rows[0].T});
  scenarios[37].T = table.rows[2].T;
  const ModelResult marker{-1, -1, -1, -1, -1};
  std::vector<ModelResult> results(scenarios.size(), marker);
  LaneRun run = evaluate_on_lanes(table, scenarios, results, GetParam());
  ASSERT_TRUE(run.taken && run.error);
  EXPECT_EQ(run.error->index, 37u);
  EXPECT_EQ(run.error->error.error_number(), 22);
  EXPECT_EQ(run.error->error.negative_root.root, NegativeRoot::Root::SigLnYB);
  EXPECT_NE(results[36].Y, -1);
  for (std::size_t i = 37; i < results.size(); ++i) EXPECT_EQ(results[i].Y, -1) << i;
}

TEST_P(VectorKernel, ARefusedSigmaOnTheLanesIsTheScalarKernelsError) {
  // Row 8's Rho of 1.2 lets Sigma's argument go below 0 at Vs30 150: the
  // lane is handed to the scalar kernel, whose error names Sigma's root.
  CoefficientTable table = shipped_table();
  CoefficientRow& row = table.rows[7];
  row.Rho = 1.2f;
  std::vector<Scenario> scenarios(40, Scenario{7.0f, 5.0f, 5.0f, 0, 0, 0, 90, 400, 2, row.T});
  scenarios[20].Vs30 = 150;
  std::vector<ModelResult> results(scenarios.size());
  LaneRun run = evaluate_on_lanes(table, scenarios, results, GetParam());
  ASSERT_TRUE(run.taken && run.error);
  EXPECT_EQ(run.error->index, 20u);
  EXPECT_EQ(run.error->error.negative_root.root, NegativeRoot::Root::Sigma);
  Expected<ModelResult, EvaluationError> scalar = evaluate(table, scenarios[20]);
  ASSERT_FALSE(scalar);
  EXPECT_EQ(run.error->error.message(), scalar.error().message());
}

TEST_P(VectorKernel, SpectraAsTheScalarKernel) {
  const CoefficientTable shipped = shipped_table();
  for (const CoefficientTable& table : {shipped, varied_table(3), varied_table(4)}) {
    ScenarioSource source(99, table);
    for (int k = 0; k < 2000; ++k) {
      const Scenario s = source.next();
      // Outside the model's domain the library refuses the spectrum before any lane.
      if (!std::isfinite(s.Mw) || !(s.Vs30 > 0)) continue;
      expect_spectrum_as_scalar(table, s, GetParam());
      if (HasFatalFailure()) return;
    }
  }
}

// Lanes on a 32-bit rounding boundary. The scenario's M = 5, Frv = 1 and
// Ztor = 0.5 leave of a row's ln sum only c0 + c1 M + c7 Ztor, when c4 = c5
// = c10 = k2 = 0 and Vs30 = 1100 >= k1: three 32-bit numbers that together
// give any 64-bit target.
const Scenario kBoundaryScenario{5.0f, 10.0f, 0.0f, 1.0f, 0.0f, 0.5f, 90.0f, 1100.0f, 2.0f, 0.0f};

void set_log_sum(CoefficientRow& row, double target) {
  row.c4 = row.c5 = row.c10 = row.k2 = 0;
  row.k1 = 1000;
  const double M = kBoundaryScenario.Mw, Ztor = kBoundaryScenario.Ztor;
  row.c0 = static_cast<float>(target);
  row.c1 = static_cast<float>((target - row.c0) / M);
  const double sum = static_cast<double>(row.c0) + static_cast<double>(row.c1) * M;
  row.c7 = static_cast<float>((target - sum) / Ztor);
}

// The midpoint between x's 32-bit value and the next one up.
double midpoint_above(double x) {
  const float low = static_cast<float>(x);
  return (static_cast<double>(low) + static_cast<double>(std::nextafter(low, 2 * low))) / 2;
}

// The scenario evaluated `copies` times on lanes: how many went to the
// scalar kernel, the bits checked against it.
std::size_t scalar_lanes_for(const CoefficientTable& table, const Scenario& s, VectorIsa isa) {
  const std::vector<Scenario> copies(32, s);
  std::vector<ModelResult> lanes(copies.size()), scalar(copies.size());
  LaneRun run = evaluate_on_lanes(table, copies, lanes, isa);
  EXPECT_TRUE(run.taken && !run.error);
  EXPECT_FALSE(evaluate(table, copies, scalar, BatchOptions{Kernel::scalar}));
  for (std::size_t i = 0; i < copies.size(); ++i) {
    EXPECT_EQ(bits(lanes[i].Y), bits(scalar[i].Y));
    EXPECT_EQ(bits(lanes[i].Sigma), bits(scalar[i].Sigma));
  }
  return run.scalar_lanes;
}

TEST_P(VectorKernel, MedianOnARoundingBoundaryIsTheScalarKernels) {
  CoefficientTable table = example_table();
  const std::size_t row = example_row_index(1.0f);
  Scenario s = kBoundaryScenario;
  s.T = 1.0f;
  for (double Y : {1.5, 0.0625, 7.25, 1e-3}) {
    set_log_sum(table.rows[row], std::log(midpoint_above(Y)));
    EXPECT_EQ(scalar_lanes_for(table, s, GetParam()), 32u) << "Y near " << Y;
    // 2^-49 off, relative: within what the two libraries may differ by.
    set_log_sum(table.rows[row], std::log(midpoint_above(Y)) + 0x1p-49);
    EXPECT_EQ(scalar_lanes_for(table, s, GetParam()), 32u) << "Y near " << Y;
    // A little off the boundary the lanes decide.
    set_log_sum(table.rows[row], std::log(midpoint_above(Y)) + 1e-9);
    EXPECT_EQ(scalar_lanes_for(table, s, GetParam()), 0u) << "Y near " << Y;
  }
}

TEST_P(VectorKernel, FlooredMedianOnARoundingBoundaryIsTheScalarKernels) {
  // Row 22's ln A1100, and with it PGAsite, on the boundary; the selected
  // row's median, far below, is floored.
  CoefficientTable table = example_table();
  Scenario s = kBoundaryScenario;
  s.T = 0.2f;
  table.rows[example_row_index(0.2f)].c0 = -3;
  for (double PGAsite : {1.5, 0.375}) {
    set_log_sum(table.rows[kRockRow - 1], std::log(midpoint_above(PGAsite)));
    EXPECT_EQ(scalar_lanes_for(table, s, GetParam()), 32u) << "PGAsite near " << PGAsite;
    set_log_sum(table.rows[kRockRow - 1], std::log(midpoint_above(PGAsite)) + 1e-9);
    EXPECT_EQ(scalar_lanes_for(table, s, GetParam()), 0u) << "PGAsite near " << PGAsite;
  }
}

// The scalar kernel's Sigma radicand, in its own order of operations.
double sigma_radicand(const CoefficientTable& table, const CoefficientRow& row, const Scenario& s) {
  const RockMotion rock = rock_motion(table.row(kRockRow), s);
  const double alpha = nonlinear_site_factor(row, s, rock.A1100, s.Vs30 < row.k1 ? site_power(row, s) : 0.0);
  const double YB = square_root(site_free_radicand(row.SigLnY, row.SigLnAF)).value;
  const double PgaB = square_root(site_free_radicand(table.row(kRockRow).SigLnY, row.SigLnAF)).value;
  const double AF = row.SigLnAF;
  return YB * YB + AF * AF + alpha * alpha * (PgaB * PgaB) + 2.0 * alpha * static_cast<double>(row.Rho) * YB * PgaB;
}

TEST_P(VectorKernel, SigmaRadicandOnARoundingBoundaryIsTheScalarKernels) {
  // Vs30 below the selected row's k1: alpha, a function of A1100, moves the
  // radicand; row 22's ln A1100 is searched until the radicand sits on a
  // boundary.
  CoefficientTable table = example_table();
  CoefficientRow& row = table.rows[example_row_index(1.0f)];
  row.k1 = 1500;
  Scenario s = kBoundaryScenario;
  s.T = 1.0f;
  CoefficientRow& rock = table.rows[kRockRow - 1];
  auto radicand_at = [&](double lnA) {
    set_log_sum(rock, lnA);
    return sigma_radicand(table, row, s);
  };
  double below = -1.0, above = -0.9;  // ln A1100 where the radicand is below and above the boundary
  if (radicand_at(above) < radicand_at(below)) std::swap(below, above);
  const double boundary = midpoint_above(radicand_at(below));
  ASSERT_GT(radicand_at(above), boundary) << "the radicand does not cross a boundary in the interval";
  for (int step = 0; step < 60; ++step) {
    const double middle = (below + above) / 2;
    (radicand_at(middle) < boundary ? below : above) = middle;
  }
  radicand_at(above);
  EXPECT_EQ(scalar_lanes_for(table, s, GetParam()), 32u);
  radicand_at(above + 1e-6);
  EXPECT_EQ(scalar_lanes_for(table, s, GetParam()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Isa, VectorKernel, testing::ValuesIn(runnable()), isa_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorKernel);

}  // namespace
