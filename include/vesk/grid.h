// The fixed grid of scenarios the table program's report sweeps: two fault
// blocks, five periods each, two magnitude cases each, 160 scenarios in all.
// Every value is the 32-bit real nearest to the decimal shown.
//
//   std::size_t tables = 0, pairs = 0;
//   vesk::sweep_grid([&](const vesk::Scenario&, std::string_view) { ++tables; },
//                    [&](const vesk::Scenario& s) { ++pairs; });
//   // tables == 20, pairs == 160; the first pair is SS, T 0.01, Mw 5, Rrup 5, Rjb 0
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "vesk/model.h"

namespace vesk {

struct MagnitudeCase {
  float Mw;
  float Ztor;
  std::span<const float> Rrup;
};

struct FaultBlock {
  std::string_view code;  // two letters and six blanks
  float Frv, Fnm, Dip, Vs30, Z25;
  std::array<std::span<const float>, 2> Rjb;  // per magnitude case, pair by pair
};

inline constexpr std::array<float, 7> kRrupM5 = {5.0f, 10.0f, 15.0f, 30.0f, 50.0f, 100.0f, 200.0f};
inline constexpr std::array<float, 9> kRrupM7 = {1.0f, 3.0f, 5.0f, 10.0f, 15.0f, 30.0f, 50.0f, 100.0f, 200.0f};

inline constexpr std::array<float, 7> kRjbM5StrikeSlip = {0.0f, 8.7f, 14.1f, 29.6f, 49.7f, 99.9f, 199.9f};
inline constexpr std::array<float, 9> kRjbM7StrikeSlip = {1.0f, 3.0f, 5.0f, 10.0f, 15.0f, 30.0f, 50.0f, 100.0f, 200.0f};
inline constexpr std::array<float, 7> kRjbM5Reverse = {0.0f, 7.0f, 13.2f, 29.1f, 49.5f, 99.7f, 199.9f};
inline constexpr std::array<float, 9> kRjbM7Reverse = {0.0f, 0.0f, 0.0f, 0.0f, 6.2f, 26.0f, 47.7f, 98.9f, 199.4f};

inline constexpr std::array<MagnitudeCase, 2> kMagnitudeCases = {{
    {5.0f, 5.0f, kRrupM5},
    {7.0f, 0.0f, kRrupM7},
}};

inline constexpr std::array<FaultBlock, 2> kFaultBlocks = {{
    {"SS      ", 0.0f, 0.0f, 90.0f, 760.0f, 2.0f, {kRjbM5StrikeSlip, kRjbM7StrikeSlip}},
    {"RV      ", 1.0f, 0.0f, 45.0f, 760.0f, 2.0f, {kRjbM5Reverse, kRjbM7Reverse}},
}};

// The periods of every block's tables: four spectral periods (s) and PGV.
inline constexpr std::array<float, 5> kGridPeriods = {0.01f, 0.2f, 1.0f, 3.0f, -1.0f};

// kGridPeriods as a list.
inline std::vector<float> grid_periods() { return {kGridPeriods.begin(), kGridPeriods.end()}; }

// Walks the grid in report order: `table_head(scenario, code)` before each
// table's distance pairs, then `pair(scenario)` for each pair, the scenario
// filled in full each time.
template <typename TableHead, typename Pair>
void sweep_grid(TableHead&& table_head, Pair&& pair) {
  Scenario s;
  for (const FaultBlock& block : kFaultBlocks) {
    s.Frv = block.Frv;
    s.Fnm = block.Fnm;
    s.Dip = block.Dip;
    s.Vs30 = block.Vs30;
    s.Z25 = block.Z25;
    for (float T : kGridPeriods) {
      s.T = T;
      for (std::size_t c = 0; c < kMagnitudeCases.size(); ++c) {
        const MagnitudeCase& magnitude = kMagnitudeCases[c];
        s.Mw = magnitude.Mw;
        s.Ztor = magnitude.Ztor;
        s.Rrup = 0.0f;
        s.Rjb = 0.0f;
        table_head(static_cast<const Scenario&>(s), block.code);
        for (std::size_t p = 0; p < magnitude.Rrup.size(); ++p) {
          s.Rrup = magnitude.Rrup[p];
          s.Rjb = block.Rjb[c][p];
          pair(static_cast<const Scenario&>(s));
        }
      }
    }
  }
}

}  // namespace vesk
