// The vector kernel against the scalar kernel on 10^8 random scenarios, in
// batches of a million so that memory stays flat: the shipped table and
// varied ones, on every instruction set the CPU runs. Some minutes for
// each; opt in with `ctest -L long`.
#include <gtest/gtest.h>

#include "support/kernel_comparison.h"

using namespace vesk;

namespace {

constexpr std::size_t kBatches = 100;
constexpr std::size_t kBatchSize = 1000000;

TEST(VectorKernelLong, HundredMillionScenarios) {
  const CoefficientTable shipped = shipped_table();
  for (VectorIsa isa : runnable()) {
    std::size_t scalar_lanes = 0;
    for (std::size_t batch = 0; batch < kBatches; ++batch) {
      // Every fourth batch over a varied table.
      const CoefficientTable table = batch % 4 == 3 ? varied_table(batch) : shipped;
      scalar_lanes += expect_same_as_scalar(table, random_scenarios(table, 1000 + batch, kBatchSize), isa);
      if (HasFailure()) return;
    }
    RecordProperty("scalar_lanes_" + name(isa), std::to_string(scalar_lanes));
    std::printf("%s: %zu of %zu scenarios went to the scalar kernel\n", name(isa).c_str(), scalar_lanes,
                kBatches * kBatchSize);
  }
}

}  // namespace
