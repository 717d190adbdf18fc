/*
 * Builds each event by drawing a magnitude and one log offset, then gives every station its own
 * distance, Vs30 and second offset around the model's median. One seeded generator feeds all draws
 * in sequence, so adding or reordering a draw changes the recordings after it. A model error
 * throws.
 */
#include "support/synthetic_recordings.h"

#include <cmath>
#include <random>
#include <stdexcept>

#include "vesk/sweeps.h"

std::vector<SyntheticRecording> synthetic_recordings(const vesk::CoefficientTable& table, const SyntheticTruth& truth,
                                                     std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::normal_distribution<double> normal(0, 1);
  std::vector<SyntheticRecording> recordings;
  for (std::size_t e = 0; e < truth.events; ++e) {
    vesk::Scenario event = vesk::default_scenario();
    event.Mw = static_cast<float>(5 + 2.5 * unit(random));
    event.T = truth.T;
    // Drawn outside the station loop, so all stations of an event share it.
    const double eta = truth.tau * normal(random);
    // With 3 to 5 stations, a draw of 0.5 gives 3 + floor(1.5) = 4.
    const auto stations =
        truth.fewest_stations +
        static_cast<std::size_t>(unit(random) * static_cast<double>(truth.most_stations - truth.fewest_stations + 1));
    for (std::size_t s = 0; s < std::min(stations, truth.most_stations); ++s) {
      SyntheticRecording rec;
      rec.event = e;
      rec.scenario = event;
      // Uniform in log distance from 2 to 300: a draw of 0.5 gives sqrt(600), about 24.5.
      rec.scenario.Rrup =
          static_cast<float>(std::exp(std::log(2.0) + (std::log(300.0) - std::log(2.0)) * unit(random)));
      rec.scenario.Rjb = vesk::rjb_for_vertical_rupture(rec.scenario.Rrup, rec.scenario.Ztor);
      rec.scenario.Vs30 = static_cast<float>(200 + 800 * unit(random));
      auto model = vesk::evaluate(table, rec.scenario);
      if (!model) throw std::runtime_error(std::string(model.error().message()));
      rec.model = *model;
      rec.observed = rec.model.Y * std::exp(truth.bias + eta + truth.phi * normal(random));
      recordings.push_back(rec);
    }
  }
  return recordings;
}
