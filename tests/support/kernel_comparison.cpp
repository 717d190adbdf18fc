/*
 * Runs the same scenarios through the lane kernel and the scalar kernel and turns a difference in
 * result bits or in error reports into a test failure. Coefficients come from the shipped file or
 * from a seeded variation of it, and scenarios from a seeded source built on the table in use.
 * Results are compared up to the scalar batch's first error; both kernels then start again just
 * past that scenario, until a batch ends without an error or a check stops the loop.
 */
#include "support/kernel_comparison.h"

#include <bit>
#include <optional>
#include <span>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/program_run.h"

using namespace vesk;

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

CoefficientTable shipped_table() {
  auto table = read_coefficient_file(shipped_file_path("VESK_COEFS.TXT"));
  if (!table) throw std::runtime_error("the shipped table did not read");
  return *table;
}

std::vector<VectorIsa> runnable() {
  std::vector<VectorIsa> isas;
  for (VectorIsa isa : {VectorIsa::avx2, VectorIsa::avx512}) {
    if (cpu_runs(isa)) isas.push_back(isa);
  }
  return isas;
}

std::string name(VectorIsa isa) { return isa == VectorIsa::avx512 ? "avx512" : "avx2"; }

std::size_t expect_same_as_scalar(const CoefficientTable& table, const std::vector<Scenario>& scenarios,
                                  VectorIsa isa) {
  std::vector<ModelResult> lanes(scenarios.size()), scalar(scenarios.size());
  std::size_t scalar_lanes = 0;
  std::size_t from = 0;
  while (from < scenarios.size()) {
    std::span<const Scenario> rest(scenarios.data() + from, scenarios.size() - from);
    LaneRun run = evaluate_on_lanes(table, rest, std::span(lanes).subspan(from), isa);
    std::optional<BatchError> expected =
        evaluate(table, rest, std::span(scalar).subspan(from), BatchOptions{Kernel::scalar});
    if (!run.taken) {
      // Only a short rest, or a rock row outside the analysis, is left to the scalar loop.
      const CoefficientRow& rock = table.row(kRockRow);
      EXPECT_TRUE(rest.size() < 16 || !(rock.SiteC >= 0 && rock.k1 > 0)) << "not taken at scenario " << from;
      return scalar_lanes;
    }
    scalar_lanes += run.scalar_lanes;
    // Error indexes count from the start of `rest`: with from = 6 and an index of 4, scenarios 6
    // to 9 are compared and the next pass starts at 11.
    const std::size_t end = expected ? from + expected->index : scenarios.size();
    for (std::size_t i = from; i < end; ++i) {
      const ModelResult& a = lanes[i];
      const ModelResult& b = scalar[i];
      // Bit patterns tell -0 from +0 and let identical NaNs match, which == would not do.
      if (bits(a.Y) != bits(b.Y) || bits(a.Sigma) != bits(b.Sigma) || bits(a.Tau) != bits(b.Tau) ||
          bits(a.SigT) != bits(b.SigT) || bits(a.SigArb) != bits(b.SigArb)) {
        const Scenario& s = scenarios[i];
        ADD_FAILURE() << name(isa) << " differs at scenario " << i << " (Mw " << s.Mw << " Rrup " << s.Rrup << " Rjb "
                      << s.Rjb << " Vs30 " << s.Vs30 << " Z25 " << s.Z25 << " T " << s.T << "): Y " << a.Y << " / "
                      << b.Y << ", Sigma " << a.Sigma << " / " << b.Sigma;
        return scalar_lanes;
      }
    }
    EXPECT_EQ(run.error.has_value(), expected.has_value()) << "at scenario " << from;
    // EXPECT_EQ records a failure without returning, so this test also guards the reads of
    // run.error below.
    if (!expected || !run.error) break;
    EXPECT_EQ(run.error->index, expected->index);
    EXPECT_EQ(run.error->error.kind, expected->error.kind);
    EXPECT_EQ(run.error->error.input, expected->error.input);
    // Error 22's message names the root and the values under it.
    EXPECT_EQ(run.error->error.message(), expected->error.message());
    from = end + 1;
  }
  return scalar_lanes;
}

std::vector<Scenario> random_scenarios(const CoefficientTable& table, std::uint64_t seed, std::size_t count) {
  ScenarioSource source(seed, table);
  std::vector<Scenario> scenarios(count);
  for (Scenario& s : scenarios) s = source.next();
  return scenarios;
}

CoefficientTable varied_table(std::uint64_t seed) {
  CoefficientTable table = shipped_table();
  std::mt19937_64 engine(seed);
  // The top 53 bits scaled by 2^-53 give a value in [0, 1), so the factor below runs from 0.8 to
  // 1.2.
  auto unit = [&] { return static_cast<double>(engine() >> 11) * 0x1p-53; };
  for (std::size_t number = 1; number <= kRowCount; ++number) {
    CoefficientRow& row = table.rows[number - 1];
    for (std::size_t c = 1; c < kColumnCount; ++c) {
      row.*kColumns[c] = static_cast<float>(row.*kColumns[c] * (0.8 + 0.4 * unit()));
    }
    // Four of the eight remainders alter a row, so about half the rows are only scaled; on the
    // rock row remainder 3 changes nothing.
    switch (engine() % 8) {
      case 0: row.SiteC = -row.SiteC; break;
      case 1: row.k1 = 1500.0f; break;
      case 2: row.Rho = engine() % 2 ? 1.0f : -1.0f; break;
      case 3:
        if (number != kRockRow) row.SigLnAF = row.SigLnY * 1.01f;
        break;
      default: break;
    }
  }
  return table;
}
