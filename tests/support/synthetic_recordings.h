// Recordings made up from the model's own medians with a known bias and
// known between- and within-event spreads: events of random magnitude,
// each recorded at a random number of stations at random distances and
// Vs30, and observed = Y exp(bias + eta_e + eps_es), eta_e ~ N(0, tau^2),
// eps_es ~ N(0, phi^2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vesk/coefficients.h"
#include "vesk/model.h"

struct SyntheticTruth {
  double bias = 0, tau = 0, phi = 0;
  std::size_t events = 0;
  std::size_t fewest_stations = 1, most_stations = 1;  // per event
  float T = 0.01f;
};

struct SyntheticRecording {
  std::size_t event = 0;  // 0, 1, ... in order of appearance
  vesk::Scenario scenario;
  vesk::ModelResult model;
  double observed = 0;
};

// The same recordings for the same truth, table and seed.
std::vector<SyntheticRecording> synthetic_recordings(const vesk::CoefficientTable& table, const SyntheticTruth& truth,
                                                     std::uint64_t seed);
