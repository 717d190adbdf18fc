// The vector kernel held against the scalar kernel: random scenarios over
// wide ranges, varied coefficient tables, and the comparison of a batch on
// lanes with the scalar batch, result by result and error by error.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/internal.h"
#include "vesk/coefficients.h"
#include "vesk/model.h"

std::uint32_t bits(float x);

vesk::CoefficientTable shipped_table();

// The instruction sets this CPU runs, each to be forced in turn.
std::vector<vesk::VectorIsa> runnable();
std::string name(vesk::VectorIsa isa);

// Plausible scenarios and, one in eight, values far outside: tiny, huge,
// negative, zero, denormal.
class ScenarioSource {
 public:
  ScenarioSource(std::uint64_t seed, const vesk::CoefficientTable& table) : engine_(seed), periods_(table.periods()) {}

  vesk::Scenario next() {
    vesk::Scenario s;
    s.Mw = pick(3.0, 9.0);
    s.Rrup = chance(0.05) ? 0.0f : pick(0.0, 500.0);
    s.Rjb = chance(0.2) ? 0.0f : chance(0.2) ? s.Rrup : static_cast<float>(s.Rrup * unit());
    s.Frv = chance(0.4) ? 1.0f : 0.0f;
    s.Fnm = s.Frv == 0 && chance(0.3) ? 1.0f : 0.0f;
    s.Ztor = chance(0.3) ? 0.0f : pick(0.0, 25.0);
    s.Dip = chance(0.3) ? 90.0f : pick(10.0, 90.0);
    s.Vs30 = pick(90.0, 2000.0);
    s.Z25 = pick(0.0, 8.0);
    s.T = periods_[engine_() % periods_.size()];
    if (chance(0.125)) {
      float* inputs[] = {&s.Mw, &s.Rrup, &s.Rjb, &s.Ztor, &s.Dip, &s.Vs30, &s.Z25};
      *inputs[engine_() % 7] = outlier();
    }
    return s;
  }

 private:
  double unit() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
  bool chance(double p) { return unit() < p; }
  float pick(double low, double high) { return static_cast<float>(low + (high - low) * unit()); }
  float outlier() {
    const float values[] = {0.0f, -0.0f, 1e-42f, 1e-30f, -1.0f, 1e30f, 3e38f, 1100.0f, 3.0f, 1.0f, 20.0f, 70.0f};
    return values[engine_() % std::size(values)];
  }

  std::mt19937_64 engine_;
  std::array<float, vesk::kRowCount> periods_;
};

std::vector<vesk::Scenario> random_scenarios(const vesk::CoefficientTable& table, std::uint64_t seed,
                                             std::size_t count);

// The shipped table with every coefficient but the period moved by up to
// 20%, some rows given a negative SiteC, a k1 above 1100, |Rho| = 1 or a
// SigLnAF above a SigLnY (error 22).
vesk::CoefficientTable varied_table(std::uint64_t seed);

// The vector batch against the scalar one, piece by piece past each error:
// results bit for bit, errors by index and kind (test failures). Returns
// the scenarios the scalar kernel took over.
std::size_t expect_same_as_scalar(const vesk::CoefficientTable& table, const std::vector<vesk::Scenario>& scenarios,
                                  vesk::VectorIsa isa);
