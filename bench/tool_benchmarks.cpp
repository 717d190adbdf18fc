// Rates of what `vesk` does: the model on random scenarios (one by one and
// as a batch), the hazard loop's accumulation, spectra, the distances of
// random sites from a rupture, the CSV pieces of a scenario row, and `vesk
// scenarios` end to end as a process on a file of a million rows, and the
// number reading and shortest writing that a row's time goes to.
#include <benchmark/benchmark.h>
#include <algorithm>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef VESK_BENCH_FMT
#include <fmt/compile.h>
#include <fmt/format.h>
#endif

#include "tool/csv_reader.h"
#include "tool/number_text.h"
#include "vesk/coefficients.h"
#include "vesk/decimal_text.h"
#include "vesk/geometry.h"
#include "vesk/hazard.h"
#include "vesk/model.h"
#include "vesk/scenario_inputs.h"
#include "vesk/sweeps.h"

using namespace vesk;

namespace {

CoefficientTable shipped_table() {
  auto table = read_coefficient_file(VESK_DATA_DIR "/VESK_COEFS.TXT");
  if (!table) throw std::runtime_error(describe(table.error()));
  return *table;
}

class Random {
 public:
  float uniform(float low, float high) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return low + (high - low) * static_cast<float>(state_ >> 40) / static_cast<float>(1ull << 24);
  }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Scenarios over the validity ranges, each with one of the table's periods.
std::vector<Scenario> random_scenarios(const CoefficientTable& table, std::size_t count) {
  Random random;
  std::vector<Scenario> scenarios;
  for (std::size_t i = 0; i < count; ++i) {
    Scenario s;
    s.Mw = random.uniform(4.0f, 8.0f);
    s.Rrup = random.uniform(0.0f, 300.0f);
    s.Rjb = random.uniform(0.0f, s.Rrup);
    s.Frv = random.uniform(0, 1) < 0.3f ? 1.0f : 0.0f;
    s.Fnm = s.Frv == 0 && random.uniform(0, 1) < 0.3f ? 1.0f : 0.0f;
    s.Ztor = std::min(random.uniform(0.0f, 15.0f), s.Rrup);  // no site nearer than the rupture's top
    s.Dip = random.uniform(10.0f, 90.0f);
    s.Vs30 = random.uniform(150.0f, 1500.0f);
    s.Z25 = random.uniform(0.0f, 8.0f);
    s.T = table.rows[static_cast<std::size_t>(random.uniform(0, 24)) % kRowCount].T;
    scenarios.push_back(s);
  }
  return scenarios;
}

void BM_EvaluateRandomScenarios(benchmark::State& state) {
  const CoefficientTable table = shipped_table();
  const std::vector<Scenario> scenarios = random_scenarios(table, 4096);
  for (auto _ : state) {
    for (const Scenario& s : scenarios) benchmark::DoNotOptimize(evaluate(table, s));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scenarios.size()));
}
BENCHMARK(BM_EvaluateRandomScenarios);

// The same scenarios at periods between the table's, log-uniform over its
// spectral span: each evaluation takes two rows and their interpolation.
std::vector<Scenario> interpolated_scenarios(const CoefficientTable& table, std::size_t count) {
  std::vector<Scenario> scenarios = random_scenarios(table, count);
  Random random;
  for (Scenario& s : scenarios) {
    do {
      s.T = static_cast<float>(std::exp(random.uniform(std::log(0.01f), std::log(10.0f))));
    } while (find_period_row(table, s.T));
  }
  return scenarios;
}

void BM_EvaluateInterpolatedScenarios(benchmark::State& state) {
  const CoefficientTable table = shipped_table();
  const std::vector<Scenario> scenarios = interpolated_scenarios(table, 4096);
  for (auto _ : state) {
    for (const Scenario& s : scenarios) benchmark::DoNotOptimize(evaluate(table, s));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scenarios.size()));
}
BENCHMARK(BM_EvaluateInterpolatedScenarios);

// The batch on the vector lanes (Arg 0) and with the scalar kernel forced
// (Arg 1), over every period, over periods between the table's, or, as the
// hazard loop has it (one rupture at many sites), over one period.
void batch(benchmark::State& state, const CoefficientTable& table, const std::vector<Scenario>& scenarios) {
  std::vector<ModelResult> results(scenarios.size());
  const BatchOptions options{state.range(0) == 0 ? Kernel::automatic : Kernel::scalar};
  for (auto _ : state) {
    benchmark::DoNotOptimize(evaluate(table, scenarios, results, options));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scenarios.size()));
}
void BM_EvaluateRandomScenariosBatch(benchmark::State& state) {
  const CoefficientTable table = shipped_table();
  batch(state, table, random_scenarios(table, 4096));
}
BENCHMARK(BM_EvaluateRandomScenariosBatch)->Arg(0)->Arg(1);
void BM_EvaluateInterpolatedScenariosBatch(benchmark::State& state) {
  const CoefficientTable table = shipped_table();
  batch(state, table, interpolated_scenarios(table, 4096));
}
BENCHMARK(BM_EvaluateInterpolatedScenariosBatch)->Arg(0)->Arg(1);
void BM_EvaluateOnePeriodBatch(benchmark::State& state) {
  const CoefficientTable table = shipped_table();
  std::vector<Scenario> scenarios = random_scenarios(table, 4096);
  for (Scenario& s : scenarios) s.T = 1.0f;
  batch(state, table, scenarios);
}
BENCHMARK(BM_EvaluateOnePeriodBatch)->Arg(0)->Arg(1);

// Sites up to about 300 km from a dipping rupture, to set beside an
// evaluation per site.
std::vector<Site> random_sites(std::size_t count) {
  Random random;
  std::vector<Site> sites;
  for (std::size_t i = 0; i < count; ++i)
    sites.push_back({-118.5 + random.uniform(-3, 3), 34.2 + random.uniform(-2.7f, 2.7f)});
  return sites;
}

const Rupture kBenchmarkRupture{
    .lon = -118.5, .lat = 34.2, .Ztor = 5, .strike = 120, .Dip = 40, .length = 20, .width = 15, .Mw = 6.7f, .rake = 90};

void BM_DistancesRandomSites(benchmark::State& state) {
  const std::vector<Site> sites = random_sites(4096);
  for (auto _ : state) {
    for (const Site& site : sites) benchmark::DoNotOptimize(distances(kBenchmarkRupture, site));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sites.size()));
}
BENCHMARK(BM_DistancesRandomSites);

void BM_DistancesRandomSitesBatch(benchmark::State& state) {
  const std::vector<Site> sites = random_sites(4096);
  std::vector<SiteDistances> results(sites.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(distances(kBenchmarkRupture, sites, results));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sites.size()));
}
BENCHMARK(BM_DistancesRandomSitesBatch);

// The hazard loop's rupture-site-IMT evaluations: one rupture's scenarios
// at 4096 sites and one period, each site's 40 levels (0.001 to 3 g)
// accumulated in place, truncated at 3 sigma. Arg 0 is the accumulation
// alone on the kernel's mu and sigma; Arg 1 the kernel's batch with it.
void BM_HazardAccumulation(benchmark::State& state) {
  const CoefficientTable table = shipped_table();
  std::vector<Scenario> scenarios = random_scenarios(table, 4096);
  for (Scenario& s : scenarios) s.T = 1.0f;
  std::vector<ModelResult> results(scenarios.size());
  if (evaluate(table, scenarios, results)) throw std::runtime_error("the benchmark's scenarios fail");
  const auto levels = IntensityLevels::log_spaced(0.001, 3.0, 40);
  std::vector<double> rates(scenarios.size() * levels->size(), 0.0);
  const Truncation truncation;
  const bool with_kernel = state.range(0) == 1;
  for (auto _ : state) {
    if (with_kernel) benchmark::DoNotOptimize(evaluate(table, scenarios, results));
    for (std::size_t site = 0; site < scenarios.size(); ++site) {
      const ModelResult& r = results[site];
      std::span<double> site_rates(rates.data() + site * levels->size(), levels->size());
      benchmark::DoNotOptimize(add_exceedance_rates(*levels, std::log(static_cast<double>(r.Y)),
                                                    static_cast<double>(r.SigT), 1e-4, truncation, site_rates));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scenarios.size()));
}
BENCHMARK(BM_HazardAccumulation)->Arg(0)->Arg(1);

// Items are period values: 24 a spectrum. Arg 1 forces the scalar kernel.
void BM_EvaluateSpectrum(benchmark::State& state) {
  const CoefficientTable table = shipped_table();
  const std::vector<Scenario> scenarios = random_scenarios(table, 256);
  const BatchOptions options{state.range(0) == 0 ? Kernel::automatic : Kernel::scalar};
  for (auto _ : state) {
    for (const Scenario& s : scenarios) benchmark::DoNotOptimize(evaluate_spectrum(table, s, options));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scenarios.size() * kRowCount));
}
BENCHMARK(BM_EvaluateSpectrum)->Arg(0)->Arg(1);

// A smooth spectrum: one scenario at 100 log-spaced periods from 0.01 to
// 10 s. Items are period values.
void BM_EvaluatePeriods(benchmark::State& state) {
  const CoefficientTable table = shipped_table();
  const std::vector<Scenario> scenarios = random_scenarios(table, 256);
  const std::vector<float> periods = log_spaced(0.01f, 10.0f, 100);
  std::vector<ModelResult> results(periods.size());
  for (auto _ : state) {
    for (const Scenario& s : scenarios) benchmark::DoNotOptimize(evaluate_periods(table, s, periods, results));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scenarios.size() * periods.size()));
}
BENCHMARK(BM_EvaluatePeriods);

std::string scenario_rows(std::size_t rows) {
  const CoefficientTable table = shipped_table();
  std::string text = "id";
  for (const ScenarioInput& input : kScenarioInputs) text += "," + std::string(input.column);
  text += '\n';
  std::size_t id = 0;
  for (const Scenario& s : random_scenarios(table, rows)) {
    text += std::to_string(id++);
    for (const ScenarioInput& input : kScenarioInputs) {
      text += ',';
      tool::append_real(text, s.*input.field);
    }
    text += '\n';
  }
  return text;
}

// The reading half of a row: splitting it and reading its ten numbers.
void BM_CsvRowReading(benchmark::State& state) {
  const std::string text = scenario_rows(4096);
  std::vector<std::string_view> records;
  for (std::size_t start = text.find('\n') + 1; start < text.size();) {
    std::size_t end = text.find('\n', start);
    records.emplace_back(text.data() + start, end - start);
    start = end + 1;
  }
  std::vector<std::string_view> fields;
  std::string scratch;
  for (auto _ : state) {
    for (std::string_view record : records) {
      tool::split_fields(record, fields, scratch);
      for (std::size_t i = 1; i < fields.size(); ++i) benchmark::DoNotOptimize(tool::parse_real(fields[i]));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
}
BENCHMARK(BM_CsvRowReading);

// The writing half: five results with shortest digits.
void BM_CsvResultWriting(benchmark::State& state) {
  const CoefficientTable table = shipped_table();
  std::vector<ModelResult> results;
  for (const Scenario& s : random_scenarios(table, 4096)) results.push_back(*evaluate(table, s));
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const ModelResult& r : results) {
      for (float value : {r.Y, r.Sigma, r.Tau, r.SigT, r.SigArb}) {
        out += ',';
        tool::append_real(out, value);
      }
      out += '\n';
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * results.size()));
}
BENCHMARK(BM_CsvResultWriting);

// One number of a row, read as the CSV columns are read, over the numbers
// of random rows: the conversion that most of a row's reading goes to.
void BM_DecimalReading(benchmark::State& state) {
  const std::string text = scenario_rows(4096);
  std::vector<std::string_view> numbers;
  for (std::size_t start = text.find('\n') + 1; start < text.size();) {
    const std::size_t end = text.find_first_of(",\n", start);
    if (text[start - 1] != '\n') numbers.emplace_back(text.data() + start, end - start);  // not the id
    start = end + 1;
  }
  for (auto _ : state) {
    for (std::string_view number : numbers) benchmark::DoNotOptimize(parse_decimal(number));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * numbers.size()));
}
BENCHMARK(BM_DecimalReading);

// Shortest round-trip digits of a float result: std::to_chars (0), which
// the tool uses, and {fmt}'s Dragonbox (1) where {fmt} is installed. {fmt}
// chooses between fixed and exponent notation by its own rule, so its bytes
// differ from to_chars' for some values (e.g. 84192624 against 84192620).
void BM_ShortestWriting(benchmark::State& state) {
  const CoefficientTable table = shipped_table();
  std::vector<float> values;
  for (const Scenario& s : random_scenarios(table, 4096)) {
    const ModelResult r = *evaluate(table, s);
    values.insert(values.end(), {r.Y, r.Sigma, r.Tau, r.SigT, r.SigArb});
  }
  char buffer[64];
  if (state.range(0) == 0) {
    for (auto _ : state) {
      for (float value : values) benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    }
  } else {
#ifdef VESK_BENCH_FMT
    for (auto _ : state) {
      for (float value : values) benchmark::DoNotOptimize(fmt::format_to(buffer, FMT_COMPILE("{}"), value));
    }
#else
    state.SkipWithError("{fmt} is not installed");
#endif
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_ShortestWriting)->Arg(0)->Arg(1);

// `vesk scenarios FILE --threads N > /dev/null` on a million rows, as a
// whole process.
void BM_ScenariosProcess(benchmark::State& state) {
  constexpr std::size_t kRows = 1000000;
  static const std::string path = [] {
    std::string name = "/tmp/vesk_bench_scenarios_" + std::to_string(::getpid()) + ".csv";
    std::ofstream(name, std::ios::binary) << scenario_rows(kRows);
    return name;
  }();
  const std::string threads = std::to_string(state.range(0));
  for (auto _ : state) {
    pid_t child = ::fork();
    if (child == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::execl(VESK_TOOL, VESK_TOOL, "scenarios", path.c_str(), "--coefs", VESK_DATA_DIR "/VESK_COEFS.TXT", "--threads",
              threads.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("vesk scenarios failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_ScenariosProcess)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(("/tmp/vesk_bench_scenarios_" + std::to_string(::getpid()) + ".csv").c_str());
  return 0;
}
