// The residual statistics of a flatfile of 10^6 recordings x 20 measures:
// every pass over the recordings (the first, the median's three more, the
// per-recording terms) and the fit, one thread per measure. The recordings
// of one measure are made once and stand in for all twenty.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "support/synthetic_recordings.h"
#include "vesk/coefficients.h"
#include "vesk/residuals.h"

namespace {

const std::vector<SyntheticRecording>& million_recordings() {
  static const std::vector<SyntheticRecording> recordings = [] {
    auto table = vesk::read_coefficient_file(VESK_DATA_DIR "/VESK_COEFS.TXT");
    if (!table) throw std::runtime_error("cannot read " VESK_DATA_DIR "/VESK_COEFS.TXT");
    return synthetic_recordings(*table, {0.1, 0.35, 0.55, 20000, 50, 50, 1.0f}, 1);
  }();
  return recordings;
}

double one_measure(const std::vector<SyntheticRecording>& recordings) {
  vesk::ResidualAccumulator residuals;
  for (const auto& r : recordings) residuals.add(r.event, r.observed, r.model);
  while (residuals.next_pass())
    for (const auto& r : recordings) residuals.revisit(r.event, r.observed, r.model);
  const auto summary = residuals.summary();
  double sum = summary ? summary->likelihood : 0;
  for (const auto& r : recordings)
    if (auto t = residuals.terms(r.event, r.observed, r.model)) sum += t->normalised_within;
  return sum;
}

void BM_ResidualStatistics(benchmark::State& state) {
  const auto& recordings = million_recordings();
  constexpr int kMeasures = 20;
  for (auto _ : state) {
    std::vector<double> sums(kMeasures);
    std::vector<std::thread> threads;
    for (int m = 0; m < kMeasures; ++m) threads.emplace_back([&, m] { sums[m] = one_measure(recordings); });
    for (auto& t : threads) t.join();
    benchmark::DoNotOptimize(sums.data());
  }
  state.SetItemsProcessed(state.iterations() * kMeasures * static_cast<std::int64_t>(recordings.size()));
}
BENCHMARK(BM_ResidualStatistics)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResidualFit(benchmark::State& state) {
  // The fit alone over 20,000 events.
  vesk::ResidualAccumulator residuals;
  for (const auto& r : million_recordings()) residuals.add(r.event, r.observed, r.model);
  std::vector<vesk::EventResidualSums> events(20000);
  for (std::size_t e = 0; e < events.size(); ++e) events[e] = {50, 0.001 * static_cast<double>(e % 97), 0.3 * 49};
  for (auto _ : state) benchmark::DoNotOptimize(vesk::fit_event_residuals(events));
}
BENCHMARK(BM_ResidualFit)->Unit(benchmark::kMillisecond);

}  // namespace
