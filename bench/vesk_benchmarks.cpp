// Costs of the pieces of a run: number conversion, reading a table from
// memory, one model evaluation, the field writers, and the whole sweep,
// with the coefficient file unchanged or changing before every read.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/internal.h"
#include "io/units.h"
#include "tables/evaluate_ground_motion.h"
#include "tables/write_tables.h"
#include "vesk/field_writers.h"
#include "vesk/grid.h"
#include "vesk/report.h"

using namespace vesk;
using namespace vesk::io;
using namespace vesk::tables;

namespace {

// Times the stages of a table run one by one, then together. The shipped file is loaded into
// memory and feeds the number conversions and the table reader; the table read from it feeds the
// model evaluations, and their results feed the exponent field writer. Inputs are built before
// each timed loop, so only the stage itself is measured. The last two benchmarks run the sweep
// against real files in a temporary folder and change the working folder of the whole process, so
// they must restore it before another benchmark starts.
std::string shipped_file() {
  std::ifstream in(VESK_DATA_DIR "/VESK_COEFS.TXT", std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " VESK_DATA_DIR "/VESK_COEFS.TXT");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole file as one chunk, then the end, like one read of a small file.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
  ByteChunk next_chunk() override {
    // An empty chunk marks the end. The flag is never reset, so one source serves one reading of
    // the table.
    if (given_) return {};
    given_ = true;
    return {bytes_.data(), bytes_.size(), 0};
  }

 private:
  // Held by reference, so the string must outlive the source.
  const std::string& bytes_;
  bool given_ = false;
};

// Plain decimal text ([-]digits[.digits][E[-]digits]) as the reader leaves it.
DecimalNumber decimal(const std::string& text) {
  DecimalNumber n;
  std::size_t i = 0;
  // The sign is consumed here, so the digit loop starts on a digit or the point.
  if (text[i] == '-' || text[i] == '+') n.negative = text[i++] == '-';
  bool fraction = false;
  // The point is not stored; the digits after it are counted instead. "-1.25E-3" leaves digits 1,
  // 2, 5, two fraction digits and exponent -3, which is -125 x 10^(-3-2) = -0.00125.
  for (; i < text.size() && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      fraction = true;
      continue;
    }
    n.digits[n.digit_count++] = static_cast<std::uint8_t>(text[i] - '0');
    if (fraction) ++n.fraction_digits;
  }
  // Without an E the loop has run to the end of the text and the exponent keeps its initial value.
  if (i < text.size()) n.exponent = std::stoi(text.substr(i + 1));
  return n;
}

std::vector<DecimalNumber> shipped_numbers() {
  std::istringstream lines(shipped_file());
  std::string line;
  std::vector<DecimalNumber> numbers;
  // The five header lines must go first: decimal() subtracts '0' from whatever character it meets,
  // so every word after them has to be a number.
  for (int skip = 0; skip < 5; ++skip) std::getline(lines, line);
  std::string word;
  while (lines >> word) numbers.push_back(decimal(word));
  return numbers;
}

// 20 to 30 digits, a point somewhere inside, a small exponent.
std::vector<DecimalNumber> long_numbers() {
  std::vector<DecimalNumber> numbers;
  // The fixed seed gives the same 512 numbers on each run, which keeps timings comparable.
  std::uint64_t state = 12345;
  auto next = [&state] {
    // The product wraps modulo 2^64. The shift keeps the upper 31 bits, since the low bits of such
    // a generator repeat after short periods.
    return static_cast<unsigned>((state = state * 6364136223846793005u + 1442695040888963407u) >> 33);
  };
  for (int k = 0; k < 512; ++k) {
    DecimalNumber n;
    n.digit_count = 20 + static_cast<int>(next() % 11);
    for (int i = 0; i < n.digit_count; ++i) n.digits[i] = static_cast<std::uint8_t>(next() % 10);
    // Draws the first digit again from 1 to 9, so that no leading zero shortens the mantissa.
    n.digits[0] = static_cast<std::uint8_t>(1 + next() % 9);
    // At most digit_count - 1, so at least one digit stands before the point.
    n.fraction_digits = static_cast<int>(next() % static_cast<unsigned>(n.digit_count));
    n.exponent = static_cast<int>(next() % 21) - 10;
    n.negative = next() % 2 != 0;
    numbers.push_back(n);
  }
  return numbers;
}

void per_item(benchmark::State& state, std::size_t items, const char* name) {
  // The library multiplies the items by the iterations, divides by the time and inverts the rate,
  // which gives time per item: 160 items in an iteration of 1.6 ms show as 10 us.
  state.counters[name] = benchmark::Counter(
      static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The converter is a template argument, so both routes share one loop and each instance calls its
// function directly.
template <float (*convert)(const DecimalNumber&)>
void convert_all(benchmark::State& state, const std::vector<DecimalNumber>& numbers) {
  for (auto _ : state) {
    for (const DecimalNumber& n : numbers) benchmark::DoNotOptimize(convert(n));
  }
  per_item(state, numbers.size(), "per_number");
}

void BM_ConvertShippedNumbers(benchmark::State& state) { convert_all<convert_number>(state, shipped_numbers()); }
BENCHMARK(BM_ConvertShippedNumbers);

void BM_ConvertLongMantissas(benchmark::State& state) { convert_all<convert_number>(state, long_numbers()); }
BENCHMARK(BM_ConvertLongMantissas);

// The route in integer arithmetic that machines without the 80-bit format take.
void BM_ConvertShippedNumbersPortable(benchmark::State& state) {
  convert_all<convert_number_portable>(state, shipped_numbers());
}
BENCHMARK(BM_ConvertShippedNumbersPortable);

void BM_ConvertLongMantissasPortable(benchmark::State& state) {
  convert_all<convert_number_portable>(state, long_numbers());
}
BENCHMARK(BM_ConvertLongMantissasPortable);

void BM_ReadShippedTable(benchmark::State& state) {
  const std::string bytes = shipped_file();
  CoefficientTable table;
  for (auto _ : state) {
    // Made anew in each iteration because a source gives its bytes only once; a reused one would
    // offer an empty file.
    MemorySource source(bytes);
    auto fault = read_coefficient_table(source, table);
    benchmark::DoNotOptimize(fault);
    benchmark::DoNotOptimize(table);
    if (fault) state.SkipWithError("the shipped table did not read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadShippedTable)->Unit(benchmark::kMicrosecond);

// The 160 scenarios of the grid, each with its row numbers in the table.
struct GridCase {
  Scenario s;
  // Looked up in advance, so that the timed loop does not include the search for the period.
  std::size_t row;
};

std::vector<GridCase> grid_cases(const CoefficientTable& table) {
  std::vector<GridCase> cases;
  for (const FaultBlock& block : kFaultBlocks) {
    for (float T : kGridPeriods) {
      // Counted by index because c selects the magnitude case and also the block's row of Rjb
      // distances that belongs to it.
      for (std::size_t c = 0; c < kMagnitudeCases.size(); ++c) {
        const MagnitudeCase& m = kMagnitudeCases[c];
        for (std::size_t pair = 0; pair < m.Rrup.size(); ++pair) {
          Scenario s{m.Mw,   m.Rrup[pair], block.Rjb[c][pair], block.Frv, block.Fnm,
                     m.Ztor, block.Dip,    block.Vs30,         block.Z25, T};
          // A period that the table lacks adds no case. The rate is taken from cases.size(), so it
          // still counts just what was evaluated.
          if (auto row = find_period_row(table, T)) cases.push_back({s, *row});
        }
      }
    }
  }
  return cases;
}

CoefficientTable shipped_table() {
  const std::string bytes = shipped_file();
  MemorySource source(bytes);
  CoefficientTable table;
  // The reader returns a fault, so a true value here means failure.
  if (read_coefficient_table(source, table)) throw std::runtime_error("the shipped table did not read");
  return table;
}

void BM_EvaluateModel(benchmark::State& state) {
  const CoefficientTable table = shipped_table();
  const std::vector<GridCase> cases = grid_cases(table);
  for (auto _ : state) {
    for (const GridCase& c : cases) {
      benchmark::DoNotOptimize(evaluate_model(table.row(c.row), table.row(kRockRow), c.s));
    }
  }
  per_item(state, cases.size(), "per_scenario");
}
BENCHMARK(BM_EvaluateModel);

// Every result of the sweep, as the data records write them.
std::vector<float> result_values() {
  const CoefficientTable table = shipped_table();
  std::vector<float> values;
  for (const GridCase& c : grid_cases(table)) {
    ModelResult r = evaluate_model(table.row(c.row), table.row(kRockRow), c.s).result;
    // Seven values a case, so 160 cases give 1,120 fields.
    values.insert(values.end(), {c.s.Rrup, c.s.Rjb, r.Y, r.Sigma, r.Tau, r.SigT, r.SigArb});
  }
  return values;
}

void BM_FormatExponentField(benchmark::State& state) {
  const std::vector<float> values = result_values();
  for (auto _ : state) {
    for (float v : values) benchmark::DoNotOptimize(format_exponent_field(v, 10, 3));
  }
  per_item(state, values.size(), "per_field");
}
BENCHMARK(BM_FormatExponentField);

void BM_FormatDecimalField(benchmark::State& state) {
  // The header fields of the grid, with their widths and decimals.
  struct Field {
    float value;
    int width, decimals;
  };
  std::vector<Field> fields;
  for (const FaultBlock& b : kFaultBlocks) {
    for (float T : kGridPeriods) {
      // Distances are left out because they belong to the data records; each block, period and
      // magnitude gives one header of eight fields.
      for (const MagnitudeCase& m : kMagnitudeCases) {
        fields.insert(fields.end(), {{T, 6, 3},
                                     {m.Mw, 3, 1},
                                     {b.Frv, 3, 1},
                                     {b.Fnm, 3, 1},
                                     {m.Ztor, 4, 1},
                                     {b.Dip, 4, 1},
                                     {b.Vs30, 6, 1},
                                     {b.Z25, 4, 1}});
      }
    }
  }
  for (auto _ : state) {
    for (const Field& f : fields) benchmark::DoNotOptimize(format_decimal_field(f.value, f.width, f.decimals));
  }
  per_item(state, fields.size(), "per_field");
}
BENCHMARK(BM_FormatDecimalField);

void BM_FormatTextField(benchmark::State& state) {
  for (auto _ : state) {
    for (const FaultBlock& b : kFaultBlocks) benchmark::DoNotOptimize(format_text_field(b.code, 2));
  }
  per_item(state, kFaultBlocks.size(), "per_field");
}
BENCHMARK(BM_FormatTextField);

// The whole sweep in this process, in a temporary folder holding the
// shipped file: the report, without the program's end.
void BM_SweepInProcess(benchmark::State& state) {
  char folder[] = "/tmp/vesk_bench_XXXXXX";
  // mkdtemp writes the chosen name over the X's, so folder must be a writable array.
  if (mkdtemp(folder) == nullptr) throw std::runtime_error("no temporary folder");
  const std::string bytes = shipped_file();
  const std::string coefficients = std::string(folder) + "/" + kCoefficientFileName;
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the sweep opens it.
  std::ofstream(coefficients, std::ios::binary) << bytes;
  char previous[4096];
  // write_report() takes no path, so the working folder decides which files it uses. The old
  // folder is saved before the change, for the way back.
  if (getcwd(previous, sizeof previous) == nullptr || chdir(folder) != 0) throw std::runtime_error("chdir");

  for (auto _ : state) write_report();
  state.counters["per_evaluation"] =
      benchmark::Counter(160, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);

  if (chdir(previous) != 0) state.SkipWithError("cannot return to the working folder");
  // rmdir removes only an empty folder, so both files have to go first.
  std::remove((std::string(folder) + "/" + kReportFileName).c_str());
  std::remove(coefficients.c_str());
  rmdir(folder);
}
BENCHMARK(BM_SweepInProcess)->Unit(benchmark::kMillisecond);

// The 160 evaluations of the sweep, the coefficient file changed in place
// before each one (a byte of its first header line flips), so that no read
// gives the bytes of the read before it. The change, one pwrite, is timed too.
void BM_SweepFileChangingBetweenReads(benchmark::State& state) {
  char folder[] = "/tmp/vesk_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) throw std::runtime_error("no temporary folder");
  const std::string bytes = shipped_file();
  const std::string coefficients = std::string(folder) + "/" + kCoefficientFileName;
  std::ofstream(coefficients, std::ios::binary) << bytes;
  // Opened without O_TRUNC, so the rest of the file stays, and kept open so that a change costs a
  // single pwrite.
  const int changer = open(coefficients.c_str(), O_WRONLY | O_CLOEXEC);
  if (changer < 0) throw std::runtime_error("cannot open the coefficient file for changing");
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr || chdir(folder) != 0) throw std::runtime_error("chdir");

  const char flips[2] = {'a', 'b'};
  // Runs on across iterations, so the bytes alternate a, b, a, b even from the last scenario of
  // one sweep to the first of the next.
  std::size_t changes = 0;
  ModelResult r;
  for (auto _ : state) {
    // The first callback does nothing, so no header formatting enters the time.
    sweep_grid([](const Scenario&, std::string_view) {},
               [&](const Scenario& s) {
                 // Overwrites one byte at offset 0, which leaves the file's length as it was.
                 if (pwrite(changer, &flips[changes++ % 2], 1, 0) != 1) state.SkipWithError("pwrite");
                 // SigArb comes before SigT here, unlike in result_values(). Both are floats, so a
                 // swap would still compile.
                 evaluate_ground_motion(s.Mw, s.Rrup, s.Rjb, s.Frv, s.Fnm, s.Ztor, s.Dip, s.Vs30, s.Z25, s.T, r.Y,
                                        r.Sigma, r.Tau, r.SigArb, r.SigT);
                 benchmark::DoNotOptimize(r);
               });
  }
  state.counters["per_evaluation"] =
      benchmark::Counter(160, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);

  close(changer);
  if (chdir(previous) != 0) state.SkipWithError("cannot return to the working folder");
  // No report is removed here because this benchmark does not write one; the coefficient file is
  // all the folder holds.
  std::remove(coefficients.c_str());
  rmdir(folder);
}
BENCHMARK(BM_SweepFileChangingBetweenReads)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to main(), which must stand outside the unnamed namespace.
BENCHMARK_MAIN();
