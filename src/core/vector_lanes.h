// What the vector kernels take and give. They are compiled for other
// instruction sets than the rest of the library and must share no inline
// code with it (the linker keeps one copy of an inline function, and it
// could be theirs): so plain records here, and every helper of theirs in
// their own files with internal linkage.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::lanes {

// The columns a lane reads, widened to 64 bits, and the values that depend
// on the row alone, formed beforehand by the scalar kernel's own functions:
// the site term at Vs30 >= 1100, c10 + k2 * n, c12 * k3 * exp(-0.75), and
// the two square roots without the site variance.
// A table, laid out by hand.
// clang-format off
#define VESK_LANE_ROW_FIELDS(X) \
  X(c0) X(c1) X(c2) X(c3) X(c4) X(c5) X(c6) X(c7) X(c8) X(c9) X(c10) X(c11) \
  X(k1) X(k2) X(SiteC) X(SiteN) X(rock_site) X(linear_site) X(deep_basin) \
  X(SigLnYB) X(SigLnPgaB) X(SigLnAF) X(Rho) X(TauLnY) X(SigC)
// clang-format on

// Each field's place in LaneRow's order, for the table's columns below.
enum LaneRowField : std::size_t {
#define VESK_LANE_ROW_ORDINAL(name) field_##name,
  VESK_LANE_ROW_FIELDS(VESK_LANE_ROW_ORDINAL)
#undef VESK_LANE_ROW_ORDINAL
      kLaneRowFields
};
inline constexpr std::size_t kTableRows = 24;

struct LaneRow {
#define VESK_LANE_ROW_DECLARE(name) double name;
  VESK_LANE_ROW_FIELDS(VESK_LANE_ROW_DECLARE)
#undef VESK_LANE_ROW_DECLARE
  bool ready;  // false: every scenario of this row goes to the scalar kernel
};

// Scenarios and results field by field: input f of scenario i at
// scenarios[f * stride + i], in Scenario's order (Mw Rrup Rjb Frv Fnm Ztor
// Dip Vs30 Z25 T); result k at results[k * stride + i], in ModelResult's
// (Y Sigma Tau SigT SigArb).
inline constexpr std::size_t kScenarioFloats = 10;
inline constexpr std::size_t kResultFloats = 5;
inline constexpr std::size_t kWidestLanes = 8;

struct LaneBlock {
  const float* scenarios = nullptr;
  const LaneRow* const* rows = nullptr;  // each scenario's row; nullptr: the scalar kernel's
  const LaneRow* rock = nullptr;         // row 22
  // The table's kTableRows rows, which `rows` and `rock` point into, and
  // the same field by field: field f of row i at columns[f * kTableRows +
  // i]. Lanes on consecutive rows of it (a spectrum's) load each field whole.
  const LaneRow* table_rows = nullptr;
  const double* columns = nullptr;
  // Set where every scenario is the same but for T (a spectrum's): its
  // fields in Scenario's order, of which T is not read; `scenarios` then
  // holds only the T of each.
  const float* one_scenario = nullptr;
  // A multiple of kWidestLanes, the last scenario repeated up to it.
  std::size_t count = 0;
  std::size_t stride = 0;
  // A spectrum's rock motion, formed once by the scalar kernel and so exact.
  bool rock_given = false;
  double A1100 = 0, PGAsite = 0;
  float* results = nullptr;           // set where decided
  std::uint8_t* undecided = nullptr;  // 1 where the scalar kernel must evaluate the scenario
};

// Every scenario of the block, 4 (AVX2) or 8 (AVX-512) lanes at a time.
void evaluate_avx2(const LaneBlock& block);
void evaluate_avx512(const LaneBlock& block);

}  // namespace vesk::lanes
