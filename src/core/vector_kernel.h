// The batch evaluation and the spectrum on vector lanes: which instruction
// set the CPU runs, and the loop that hands every lane the vector kernel
// cannot decide to the scalar kernel, so that results and errors are the
// scalar kernel's bit for bit.
//
//   vesk::VectorIsa isa = vesk::chosen_vector_isa(vesk::Kernel::automatic);
//   vesk::LaneRun run = vesk::evaluate_on_lanes(table, scenarios, results, isa);
//   if (!run.taken) { /* the scalar loop */ }
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "core/ground_motion.h"
#include "vesk/model.h"

namespace vesk {

enum class VectorIsa { none, avx2, avx512 };

bool cpu_runs(VectorIsa isa);

// The widest the CPU runs, or none for Kernel::scalar, or what VESK_KERNEL
// says: "scalar", or "avx2" / "avx512" where the CPU runs it. Any other
// value is the default.
VectorIsa chosen_vector_isa(Kernel kernel);

struct LaneRun {
  bool taken = false;  // false: nothing done, the scalar loop's turn
  std::optional<BatchError> error;
  std::size_t scalar_lanes = 0;  // lanes the scalar kernel evaluated (two for an interpolated scenario)
};

// The batch evaluation (see vesk/model.h) on `isa`'s lanes: a scenario at
// an interpolated period takes two lanes, one for each neighbouring row at
// that row's period. Not taken for VectorIsa::none or a rock row the vector
// kernel does not cover.
LaneRun evaluate_on_lanes(const CoefficientTable& table, std::span<const Scenario> scenarios,
                          std::span<ModelResult> results, VectorIsa isa, PeriodRule rule = PeriodRule::interpolated);

// Every row's result for one scenario, whose rock motion is given; false in
// `decided` where the scalar kernel must evaluate the row.
void spectrum_on_lanes(const CoefficientTable& table, const Scenario& scenario, const RockMotion& rock,
                       std::array<ModelResult, kRowCount>& results, std::array<bool, kRowCount>& decided,
                       VectorIsa isa);

}  // namespace vesk
