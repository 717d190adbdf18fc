#include "core/vector_kernel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/interpolation.h"
#include "core/model_constants.h"
#include "core/vector_lanes.h"

namespace vesk {

namespace {

// Scenarios between a vector pass and the scalar kernel's turn at what it
// left. Scenarios of many periods are sorted by row within it, and a
// vector whose lanes straddle two rows gathers its columns lane by lane:
// 512 leaves fewer such vectors than 256 (a batch of random periods ran 4%
// faster) and keeps the buffers, on the stack, below 48 KiB.
constexpr std::size_t kChunk = 512;
// Below this a batch costs more to prepare (24 rows) than its lanes save.
constexpr std::size_t kFewestOnLanes = 16;

double wide(float x) { return static_cast<double>(x); }

bool all_finite(const CoefficientRow& row) {
  const auto values = std::bit_cast<std::array<std::uint32_t, kColumnCount>>(row);
  std::uint32_t infinite_or_nan = 0;
  for (std::uint32_t bits : values) infinite_or_nan |= (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
  return infinite_or_nan == 0;
}

// The rows the analysis covers as a rock row: finite, c >= 0 (no
// cancellation in A1100 + c p) and k1 > 0 (a positive base of the power).
bool covered_as_rock_row(const CoefficientRow& row) { return all_finite(row) && row.SiteC >= 0 && row.k1 > 0; }

lanes::LaneRow lane_row(const CoefficientRow& row, const CoefficientRow& rock_row) {
  lanes::LaneRow r{};
#define VESK_COPY_COLUMN(name) r.name = wide(row.name)
  VESK_COPY_COLUMN(c0);
  VESK_COPY_COLUMN(c1);
  VESK_COPY_COLUMN(c2);
  VESK_COPY_COLUMN(c3);
  VESK_COPY_COLUMN(c4);
  VESK_COPY_COLUMN(c5);
  VESK_COPY_COLUMN(c6);
  VESK_COPY_COLUMN(c7);
  VESK_COPY_COLUMN(c8);
  VESK_COPY_COLUMN(c9);
  VESK_COPY_COLUMN(c10);
  VESK_COPY_COLUMN(c11);
  VESK_COPY_COLUMN(k1);
  VESK_COPY_COLUMN(k2);
  VESK_COPY_COLUMN(SiteC);
  VESK_COPY_COLUMN(SiteN);
  VESK_COPY_COLUMN(SigLnAF);
  VESK_COPY_COLUMN(Rho);
  VESK_COPY_COLUMN(TauLnY);
  VESK_COPY_COLUMN(SigC);
#undef VESK_COPY_COLUMN
  r.rock_site = rock_site_term(row);
  r.linear_site = linear_site_factor(row);
  r.deep_basin = deep_basin_factor(row);
  const SquareRoot SigLnYB = square_root(site_free_radicand(row.SigLnY, row.SigLnAF));
  const SquareRoot SigLnPgaB = square_root(site_free_radicand(rock_row.SigLnY, row.SigLnAF));
  r.SigLnYB = wide(SigLnYB.value);
  r.SigLnPgaB = wide(SigLnPgaB.value);
  // A refused root is error 22, the scalar kernel's to report.
  r.ready = covered_as_rock_row(row) && !SigLnYB.negative_argument && !SigLnPgaB.negative_argument &&
            std::isfinite(SigLnYB.value) && std::isfinite(SigLnPgaB.value);
  return r;
}

static_assert(lanes::kTableRows == kRowCount);

struct PreparedTable {
  std::array<lanes::LaneRow, kRowCount> rows;
  std::array<double, lanes::kLaneRowFields * kRowCount> columns;  // the rows field by field
  bool rock_covered = false;
};

void prepare(const CoefficientTable& table, PreparedTable& prepared) {
  const CoefficientRow& rock_row = table.row(kRockRow);
  for (std::size_t i = 0; i < kRowCount; ++i) {
    const lanes::LaneRow& row = prepared.rows[i] = lane_row(table.rows[i], rock_row);
#define VESK_TRANSPOSE(name) prepared.columns[lanes::field_##name * kRowCount + i] = row.name;
    VESK_LANE_ROW_FIELDS(VESK_TRANSPOSE)
#undef VESK_TRANSPOSE
  }
  prepared.rock_covered = covered_as_rock_row(rock_row);
}

// The table's rows as the lanes take them. Preparing them (two roots and a
// logarithm a row) took a fifth of a spectrum's time, and callers evaluate
// one table many times over: each thread keeps the last table it prepared,
// by value, and takes its rows again while the table's bytes are the same.
const PreparedTable& prepared_rows(const CoefficientTable& table) {
  struct Kept {
    CoefficientTable table;
    PreparedTable prepared;
    bool valid = false;
  };
  thread_local Kept kept;
  if (!kept.valid || std::memcmp(&kept.table, &table, sizeof table) != 0) {
    prepare(table, kept.prepared);
    kept.table = table;
    kept.valid = true;
  }
  return kept.prepared;
}

// A scenario's inputs in the lanes' order.
std::array<float, lanes::kScenarioFloats> scenario_fields(const Scenario& s) {
  return {s.Mw, s.Rrup, s.Rjb, s.Frv, s.Fnm, s.Ztor, s.Dip, s.Vs30, s.Z25, s.T};
}

// Room for `count` scenarios field by field, padded to whole vectors.
template <std::size_t Capacity>
struct LaneBuffers {
  static constexpr std::size_t kStride = Capacity + lanes::kWidestLanes;
  float inputs[lanes::kScenarioFloats * kStride];
  float outputs[lanes::kResultFloats * kStride];
  const lanes::LaneRow* rows[kStride];
  std::uint8_t undecided[kStride];

  void put(std::size_t i, const Scenario& s, const lanes::LaneRow* row) {
    const std::array<float, lanes::kScenarioFloats> fields = scenario_fields(s);
    for (std::size_t f = 0; f < lanes::kScenarioFloats; ++f) inputs[f * kStride + i] = fields[f];
    rows[i] = row;
  }

  // The last scenario repeated up to whole vectors; the block over them all.
  lanes::LaneBlock block(const PreparedTable& prepared, std::size_t count) {
    const std::size_t padded = (count + lanes::kWidestLanes - 1) / lanes::kWidestLanes * lanes::kWidestLanes;
    for (std::size_t i = count; i < padded; ++i) {
      for (std::size_t f = 0; f < lanes::kScenarioFloats; ++f)
        inputs[f * kStride + i] = inputs[f * kStride + count - 1];
      rows[i] = rows[count - 1];
    }
    lanes::LaneBlock b;
    b.scenarios = inputs;
    b.rows = rows;
    b.rock = &prepared.rows[kRockRow - 1];
    b.table_rows = prepared.rows.data();
    b.columns = prepared.columns.data();
    b.count = padded;
    b.stride = kStride;
    b.results = outputs;
    b.undecided = undecided;
    return b;
  }

  ModelResult result(std::size_t i) const {
    return {outputs[i], outputs[kStride + i], outputs[2 * kStride + i], outputs[3 * kStride + i],
            outputs[4 * kStride + i]};
  }
};

using Kernel4or8 = void (*)(const lanes::LaneBlock&);

Kernel4or8 kernel_of(VectorIsa isa) {
#if defined(VESK_VECTOR_KERNEL)
  return isa == VectorIsa::avx512 ? lanes::evaluate_avx512 : lanes::evaluate_avx2;
#else
  (void)isa;
  return nullptr;
#endif
}

std::optional<VectorIsa> environment_choice() {
  const char* value = std::getenv("VESK_KERNEL");
  if (value == nullptr) return std::nullopt;
  const std::string_view name = value;
  if (name == "scalar") return VectorIsa::none;
  if (name == "avx2") return VectorIsa::avx2;
  if (name == "avx512") return VectorIsa::avx512;
  return std::nullopt;
}

}  // namespace

bool cpu_runs(VectorIsa isa) {
#if defined(VESK_VECTOR_KERNEL)
  __builtin_cpu_init();
  switch (isa) {
    case VectorIsa::none: return true;
    case VectorIsa::avx2: return __builtin_cpu_supports("avx2");
    case VectorIsa::avx512: return __builtin_cpu_supports("avx512f");
  }
  return false;
#else
  return isa == VectorIsa::none;
#endif
}

VectorIsa chosen_vector_isa(Kernel kernel) {
  if (kernel == Kernel::scalar) return VectorIsa::none;
  // Read once: the environment of a process is its start's.
  static const VectorIsa chosen = [] {
    const std::optional<VectorIsa> asked = environment_choice();
    if (asked && cpu_runs(*asked)) return *asked;
    // The widest: on this project's AMD EPYC machine 8 lanes gave 1.4 times
    // the rate of 4 on a batch of one period.
    if (cpu_runs(VectorIsa::avx512)) return VectorIsa::avx512;
    return cpu_runs(VectorIsa::avx2) ? VectorIsa::avx2 : VectorIsa::none;
  }();
  return chosen;
}

LaneRun evaluate_on_lanes(const CoefficientTable& table, std::span<const Scenario> scenarios,
                          std::span<ModelResult> results, VectorIsa isa, PeriodRule rule) {
  LaneRun run;
  const Kernel4or8 kernel = kernel_of(isa);
  if (isa == VectorIsa::none || kernel == nullptr || scenarios.size() < kFewestOnLanes || !cpu_runs(isa)) return run;
  const PreparedTable& prepared = prepared_rows(table);
  if (!prepared.rock_covered) return run;
  run.taken = true;

  LaneBuffers<kChunk> buffers;
  const PeriodFinder finder(table);
  constexpr std::uint8_t kNoRow = kRowCount;
  struct Lookup {
    std::uint8_t rows[2] = {kNoRow, kNoRow};  // a refused period: one lane, the scalar kernel's
    std::uint8_t lanes = 1;                   // 2 for an interpolated period
    double weight = 0;
  };
  // Each period's rows, found once: a search of the table's 24 periods
  // took an eighth of a batch of mixed periods, whose periods are few.
  // Open addressing by the period's bits, let go when half full.
  struct Place {
    std::uint32_t bits = 0;
    bool used = false;
    Lookup lookup;
  };
  constexpr std::size_t kPlaces = 64;
  std::array<Place, kPlaces> places{};
  std::size_t kept = 0;
  const auto first_place = [](std::uint32_t bits) -> std::size_t { return (bits * 0x9E3779B1u) >> 26; };
  // A reference into `places`, good until the next call.
  const auto lookup_for = [&](float T) -> const Lookup& {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(T);
    std::size_t i = first_place(bits);
    for (; places[i].used; i = (i + 1) % kPlaces) {
      if (places[i].bits == bits) return places[i].lookup;
    }
    if (kept == kPlaces / 2) {
      places = {};
      kept = 0;
      i = first_place(bits);
    }
    Lookup found;
    if (Expected<PeriodRows, EvaluationError> rows = finder.find(T, rule)) {
      found.rows[0] = static_cast<std::uint8_t>(rows->row - 1);
      if (rows->interpolated()) {
        found.rows[1] = static_cast<std::uint8_t>(rows->upper - 1);
        found.lanes = 2;
        found.weight = rows->weight;
      }
    }
    places[i] = {bits, true, found};
    ++kept;
    return places[i].lookup;
  };
  // Per scenario of a chunk: its lookup; per lane: its row and where it sits.
  Lookup lookup_of[kChunk];
  std::uint16_t first_lane[kChunk];
  std::uint8_t row_of[kChunk];
  std::uint16_t position[kChunk];

  for (std::size_t first = 0; first < scenarios.size();) {
    std::size_t count = 0, lanes = 0;
    // A chunk wholly of one period on one row (the hazard loop's and a
    // map's case) keeps its scenarios in order: nothing to sort by row.
    const std::size_t whole = std::min(kChunk, scenarios.size() - first);
    const std::uint32_t period = std::bit_cast<std::uint32_t>(scenarios[first].T);
    const Lookup run_lookup = lookup_for(scenarios[first].T);
    bool one_row = run_lookup.lanes == 1;
    for (std::size_t i = 1; one_row && i < whole; ++i)
      one_row = std::bit_cast<std::uint32_t>(scenarios[first + i].T) == period;
    if (one_row) {
      const lanes::LaneRow* row = run_lookup.rows[0] == kNoRow ? nullptr : &prepared.rows[run_lookup.rows[0]];
      for (std::size_t i = 0; i < whole; ++i) buffers.put(i, scenarios[first + i], row);
      count = lanes = whole;
    }
    std::array<std::uint16_t, kRowCount + 1> per_row{};
    while (!one_row && first + count < scenarios.size() && count < kChunk) {
      const Lookup& lookup = lookup_for(scenarios[first + count].T);
      if (lanes + lookup.lanes > kChunk) break;
      lookup_of[count] = lookup;
      first_lane[count] = static_cast<std::uint16_t>(lanes);
      for (std::uint8_t k = 0; k < lookup.lanes; ++k) {
        row_of[lanes + k] = lookup.rows[k];
        ++per_row[lookup.rows[k]];
      }
      lanes += lookup.lanes;
      ++count;
    }
    // Lanes of one row side by side, so that a vector's lanes share their
    // row's columns. A neighbouring row's lane is evaluated at that row's
    // period, as the scalar kernel evaluates it.
    std::array<std::uint16_t, kRowCount + 1> next{};
    for (std::size_t r = 1; r <= kRowCount; ++r) next[r] = static_cast<std::uint16_t>(next[r - 1] + per_row[r - 1]);
    for (std::size_t i = 0; i < count && !one_row; ++i) {
      const Lookup& lookup = lookup_of[i];
      for (std::uint8_t k = 0; k < lookup.lanes; ++k) {
        const std::size_t lane = first_lane[i] + k;
        const std::uint8_t row = row_of[lane];
        position[lane] = next[row]++;
        const Scenario& s = scenarios[first + i];
        buffers.put(position[lane], lookup.lanes == 2 ? at_period(s, table.rows[row].T) : s,
                    row == kNoRow ? nullptr : &prepared.rows[row]);
      }
    }
    kernel(buffers.block(prepared, lanes));

    for (std::size_t i = 0; i < count; ++i) {
      const Lookup& lookup = one_row ? run_lookup : lookup_of[i];
      const Scenario& s = scenarios[first + i];
      ModelResult ends[2];
      for (std::uint8_t k = 0; k < lookup.lanes; ++k) {
        const std::size_t at = one_row ? i : position[first_lane[i] + k];
        if (buffers.undecided[at] == 0) {
          ends[k] = buffers.result(at);
          continue;
        }
        ++run.scalar_lanes;
        Expected<ModelResult, EvaluationError> result =
            lookup.lanes == 2 ? evaluate(table, at_period(s, table.rows[lookup.rows[k]].T), PeriodRule::exact)
                              : evaluate(table, s, rule);
        if (!result) {
          run.error = BatchError{first + i, result.error()};
          return run;
        }
        ends[k] = *result;
      }
      results[first + i] = lookup.lanes == 2 ? interpolate(ends[0], ends[1], lookup.weight) : ends[0];
    }
    first += count;
  }
  return run;
}

void spectrum_on_lanes(const CoefficientTable& table, const Scenario& scenario, const RockMotion& rock,
                       std::array<ModelResult, kRowCount>& results, std::array<bool, kRowCount>& decided,
                       VectorIsa isa) {
  decided.fill(false);
  const Kernel4or8 kernel = kernel_of(isa);
  if (isa == VectorIsa::none || kernel == nullptr || !cpu_runs(isa)) return;
  const PreparedTable& prepared = prepared_rows(table);

  LaneBuffers<kRowCount> buffers;
  // One scenario for every lane, each at its row's period.
  for (std::size_t i = 0; i < kRowCount; ++i) {
    buffers.inputs[i] = table.rows[i].T;
    buffers.rows[i] = &prepared.rows[i];
  }
  const std::array<float, lanes::kScenarioFloats> fields = scenario_fields(scenario);
  static_assert(kRowCount % lanes::kWidestLanes == 0, "a spectrum's lanes fill whole vectors");
  lanes::LaneBlock block = buffers.block(prepared, kRowCount);
  block.one_scenario = fields.data();
  block.rock_given = true;
  block.A1100 = rock.A1100;
  block.PGAsite = rock.PGAsite;
  kernel(block);
  for (std::size_t i = 0; i < kRowCount; ++i) {
    decided[i] = buffers.undecided[i] == 0;
    if (decided[i]) results[i] = buffers.result(i);
  }
}

}  // namespace vesk
