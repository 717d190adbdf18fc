// How far the C library's exp, log and pow reach into the model's results.
// `evaluate` writes the library's results, as bits, for the 160 scenarios of
// the report grid and a million random scenarios (fixed seed) over a
// coefficient file; `functions` writes exp, log and pow themselves over
// arguments of the ranges the model meets; `compare` counts what differs
// between two such files, made on different machines or with different
// variants of the C library:
//
//   vesk_libm_agreement evaluate data/VESK_COEFS.TXT x86.bin
//   GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA vesk_libm_agreement evaluate data/VESK_COEFS.TXT sse2.bin
//   qemu-aarch64 -L /usr/aarch64-linux-gnu .../vesk_libm_agreement evaluate data/VESK_COEFS.TXT arm.bin
//   vesk_libm_agreement compare x86.bin arm.bin
//
// A result counts as differing if any bit differs; a printed field, if the
// report's 10-character exponent field of the value differs.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "vesk/coefficients.h"
#include "vesk/field_writers.h"
#include "vesk/grid.h"
#include "vesk/model.h"

namespace {

using namespace vesk;

// Writes exact inputs and results of the model, or of exp, log and pow, to a file and compares two
// such files record by record. The inputs come from the report grid, from generators started with
// this seed, or from a recording of calls. A file holds a text line naming its format, one or two
// counts, then records of fixed length. Each record carries its inputs, so a comparison can refuse
// files made from different ones. Writers and comparers must agree on field order and word sizes;
// main runs one command and returns its status.
constexpr std::uint64_t kSeed = 20261222;
constexpr std::size_t kRandomScenarios = 1000000;
constexpr std::size_t kFunctionArguments = 1000000;

// These opening lines tell the two formats apart when files are compared, and their lengths give
// the offset of the first count. A changed record layout needs a new line here, or old files would
// be read as the new layout.
constexpr std::string_view kScenarioMagic = "vesk model results 1\n";
constexpr std::string_view kFunctionMagic = "vesk exp log pow calls 1\n";

// A double in [0, 1) from 53 random bits: the same on every machine.
double unit(std::mt19937_64& engine) { return static_cast<double>(engine() >> 11) * 0x1p-53; }

// The double stays below high, but rounding to float can give high itself: 8.49999999 becomes 8.5.
float between(std::mt19937_64& engine, double low, double high) {
  return static_cast<float>(low + (high - low) * unit(engine));
}

// Plausible scenarios, with the values the grid holds often (vertical dip,
// a rupture at the surface, Rjb equal to Rrup or 0) given often too. No
// call of the maths library, so the scenarios are the same everywhere.
std::vector<Scenario> random_scenarios(const CoefficientTable& table) {
  // The standard fixes this engine's sequence, but not that of its distributions, so the draws are
  // scaled by hand. All scenarios share one engine: adding, removing or reordering a draw changes
  // the ones that follow, and files made before and after no longer compare.
  std::mt19937_64 engine(kSeed);
  const std::array<float, kRowCount> periods = table.periods();
  std::vector<Scenario> scenarios(kRandomScenarios);
  for (Scenario& s : scenarios) {
    s.Mw = between(engine, 3.0, 8.5);
    double near = unit(engine);
    // Cubing the draw crowds the distances towards the near end: a draw of 0.5 gives 0.1 + 400 *
    // 0.125 = 50.1.
    s.Rrup = static_cast<float>(0.1 + 400.0 * near * near * near);
    std::uint64_t pick = engine() % 10;
    // Picks 0 to 2 copy Rrup, 3 gives 0, and the other six take a random fraction of Rrup. Only
    // those six use another draw.
    s.Rjb = pick < 3 ? s.Rrup : pick == 3 ? 0.0f : static_cast<float>(static_cast<double>(s.Rrup) * unit(engine));
    // One pick sets both flags, so at most one of them is 1: 0 leaves both at 0, 1 sets Frv and 2
    // sets Fnm.
    pick = engine() % 3;
    s.Frv = pick == 1 ? 1.0f : 0.0f;
    s.Fnm = pick == 2 ? 1.0f : 0.0f;
    s.Ztor = engine() % 10 < 3 ? 0.0f : between(engine, 0.0, 20.0);
    s.Dip = engine() % 10 < 3 ? 90.0f : between(engine, 15.0, 90.0);
    s.Vs30 = between(engine, 150.0, 1500.0);
    s.Z25 = between(engine, 0.0, 10.0);
    // The periods come from the coefficient table, so files made from tables with different
    // periods fail the comparison of inputs.
    s.T = periods[engine() % periods.size()];
  }
  return scenarios;
}

std::vector<Scenario> grid_scenarios() {
  std::vector<Scenario> scenarios;
  // The first callback is passed only because the sweep takes two; the second collects the
  // scenarios in the order the sweep gives them.
  sweep_grid([](const Scenario&, std::string_view) {}, [&](const Scenario& s) { scenarios.push_back(s); });
  return scenarios;
}

// Little-endian 32-bit words, whatever the machine.
void put_word(std::string& out, std::uint32_t word) {
  // The low byte goes first: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((word >> (8 * i)) & 0xff);
}

// Moves the offset past the word, so successive calls walk through a record. At least four bytes
// must remain.
std::uint32_t get_word(const std::string& in, std::size_t& at) {
  std::uint32_t word = 0;
  // Without the cast to unsigned char, a byte such as 0x80 could be negative and would set all the
  // higher bits of the word.
  for (int i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  at += 4;
  return word;
}

void put_real(std::string& out, float value) { put_word(out, std::bit_cast<std::uint32_t>(value)); }

// The low half goes first, the order in which compare_functions joins the halves again.
void put_real(std::string& out, double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  put_word(out, static_cast<std::uint32_t>(bits));
  put_word(out, static_cast<std::uint32_t>(bits >> 32));
}

// Writes beside the target and renames at the end, so a failed write leaves an earlier results
// file as it was.
bool write_whole(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".part";
  {
    // The inner block closes the stream before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream in a failed state, so this one check covers both,
    // as well as bytes still in the buffer.
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

constexpr std::size_t kScenarioWords = 10;
constexpr std::size_t kResultWords = 5;
// Ten inputs, one outcome word and five results make 16 words, or 64 bytes.
constexpr std::size_t kRecordWords = kScenarioWords + 1 + kResultWords;

// This order is the order in the file. Each member is a float, so put_real writes one word for it.
constexpr std::array<float Scenario::*, kScenarioWords> kInputs = {
    &Scenario::Mw,   &Scenario::Rrup, &Scenario::Rjb,  &Scenario::Frv, &Scenario::Fnm,
    &Scenario::Ztor, &Scenario::Dip,  &Scenario::Vs30, &Scenario::Z25, &Scenario::T};
constexpr std::array<float ModelResult::*, kResultWords> kOutputs = {
    &ModelResult::Y, &ModelResult::Sigma, &ModelResult::Tau, &ModelResult::SigT, &ModelResult::SigArb};
// Must keep the order of kOutputs, since compare_scenarios looks up names by a result's place in
// the record.
constexpr std::array<const char*, kResultWords> kOutputNames = {"Y", "Sigma", "Tau", "SigT", "SigArb"};

// Per scenario: its ten inputs, 0 or the error's kind plus one, the five results.
int evaluate_command(const std::string& coefficient_file, const std::string& output) {
  auto table = read_coefficient_file(coefficient_file);
  if (!table) {
    std::fprintf(stderr, "%s\n", describe(table.error()).c_str());
    return 1;
  }
  std::vector<Scenario> scenarios = grid_scenarios();
  // Taken before the random scenarios are appended; the comparison uses it to count the two groups
  // apart.
  const std::size_t grid = scenarios.size();
  std::vector<Scenario> random = random_scenarios(*table);
  scenarios.insert(scenarios.end(), random.begin(), random.end());

  std::string bytes(kScenarioMagic);
  put_word(bytes, static_cast<std::uint32_t>(grid));
  put_word(bytes, static_cast<std::uint32_t>(scenarios.size() - grid));
  for (const Scenario& s : scenarios) {
    for (auto input : kInputs) put_real(bytes, s.*input);
    auto result = evaluate(*table, s);
    // One is added to the kind so that an error of kind 0 is not mistaken for success.
    put_word(bytes, result ? 0u : static_cast<std::uint32_t>(result.error().kind) + 1);
    // A failed scenario still writes five default values, which keeps every record the same
    // length. The comparison skips them.
    ModelResult r = result ? *result : ModelResult{};
    for (auto out : kOutputs) put_real(bytes, r.*out);
  }
  if (!write_whole(output, bytes)) {
    std::fprintf(stderr, "%s: cannot be written\n", output.c_str());
    return 1;
  }
  return 0;
}

// One call of the maths library: which function, its arguments (the second
// only for pow) and its result.
enum class Function : std::uint32_t { exp, log, pow };
// Indexed by the numeric value of Function, which is also the word stored in the file.
constexpr std::array<const char*, 3> kFunctionNames = {"exp", "log", "pow"};

struct Call {
  Function function;
  double x, y;
};

double call(const Call& c) {
  switch (c.function) {
    case Function::exp: return std::exp(c.x);
    case Function::log: return std::log(c.x);
    case Function::pow: return std::pow(c.x, c.y);
  }
  // Reached only by a value outside the enumeration; calls_command refuses such values before it
  // makes a Call.
  return 0.0;
}

int write_calls(const std::vector<Call>& calls, const std::string& output) {
  std::string bytes(kFunctionMagic);
  put_word(bytes, static_cast<std::uint32_t>(calls.size()));
  for (const Call& c : calls) {
    put_word(bytes, static_cast<std::uint32_t>(c.function));
    // The function is called here, when the file is written, so the result is that of the library
    // this process runs with. A record is 4 + 3 * 8 = 28 bytes.
    for (double v : {c.x, c.y, call(c)}) put_real(bytes, v);
  }
  if (!write_whole(output, bytes)) {
    std::fprintf(stderr, "%s: cannot be written\n", output.c_str());
    return 1;
  }
  return 0;
}

// exp over the arguments the model's medians and site terms take, log over
// distances, ratios and accelerations, pow over the site term's ratio and
// exponent.
int functions_command(const std::string& output) {
  std::mt19937_64 engine(kSeed);
  std::vector<Call> calls;
  // Each turn adds one call of each function, three million in all. Exp gets arguments from -20 to
  // 5, log from 0.001 to about 2000 with small ones more frequent, and pow bases from 0.1 to 2
  // with exponents from -3 to 3.
  for (std::size_t i = 0; i < kFunctionArguments; ++i) {
    calls.push_back({Function::exp, -20.0 + 25.0 * unit(engine), 0.0});
    calls.push_back({Function::log, 1e-3 + 2000.0 * unit(engine) * unit(engine), 0.0});
    const double base = 0.1 + 1.9 * unit(engine);
    calls.push_back({Function::pow, base, -3.0 + 6.0 * unit(engine)});
  }
  return write_calls(calls, output);
}

// The calls that record_calls.cpp, preloaded, saw the model make: each
// 4 bytes of function and two 8-byte arguments, in the machine's order.
int calls_command(const std::string& recorded, const std::string& output) {
  std::ifstream in(recorded, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s cannot be read\n", recorded.c_str());
    return 1;
  }
  std::vector<Call> calls;
  for (;;) {
    std::uint32_t function;
    double x, y;
    // Read field by field because the records are packed into 20 bytes, while a struct of these
    // members may have padding. The first read that comes up short ends the loop.
    if (!in.read(reinterpret_cast<char*>(&function), sizeof function) ||
        !in.read(reinterpret_cast<char*>(&x), sizeof x) || !in.read(reinterpret_cast<char*>(&y), sizeof y)) {
      break;
    }
    // Checked before the cast, because the value later selects a function and indexes arrays of
    // three.
    if (function > 2) {
      std::fprintf(stderr, "%s: not a record of calls\n", recorded.c_str());
      return 1;
    }
    calls.push_back({static_cast<Function>(function), x, y});
  }
  return write_calls(calls, output);
}

// An empty file is read successfully as no bytes; compare_command then refuses it for lacking an
// opening line.
bool read_whole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Distance in units in the last place between two reals of the same sign.
std::uint64_t units_apart(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

int compare_scenarios(const std::string& first, const std::string& second, const std::string& a, const std::string& b) {
  std::size_t at_a = kScenarioMagic.size(), at_b = kScenarioMagic.size();
  // The declarations run from left to right, so the grid count is read before the random count, as
  // written.
  const std::size_t grid = get_word(first, at_a), random = get_word(first, at_a);
  // Both headers must agree and the length must match the counts exactly, so the loop below cannot
  // read past the end. With 160 and 1000000 scenarios, 64010240 bytes follow the header.
  if (get_word(second, at_b) != grid || get_word(second, at_b) != random || first.size() != second.size() ||
      first.size() != at_a + (grid + random) * kRecordWords * 4) {
    std::fprintf(stderr, "%s and %s hold different scenario counts\n", a.c_str(), b.c_str());
    return 1;
  }
  struct Counts {
    std::size_t results = 0, bits = 0, fields = 0, outcomes = 0;
    std::array<std::size_t, kResultWords> bits_by_output{}, fields_by_output{};
    std::uint64_t largest_units = 0;
  };
  std::array<Counts, 2> counts;  // grid, random
  int examples = 0;
  for (std::size_t i = 0; i < grid + random; ++i) {
    Counts& c = counts[i < grid ? 0 : 1];
    std::array<std::uint32_t, kRecordWords> x{}, y{};
    for (std::size_t w = 0; w < kRecordWords; ++w) {
      x[w] = get_word(first, at_a);
      y[w] = get_word(second, at_b);
    }
    // Inputs are compared as bits. One mismatch ends the run, since results for different inputs
    // say nothing about the library.
    if (!std::equal(x.begin(), x.begin() + kScenarioWords, y.begin())) {
      std::fprintf(stderr, "scenario %zu differs between the files: not the same scenarios\n", i);
      return 1;
    }
    // Two different errors count as differing outcomes too, not only success against failure.
    if (x[kScenarioWords] != y[kScenarioWords]) ++c.outcomes;
    // If either side failed there are no two results to compare, so the scenario adds nothing to
    // the result count.
    if (x[kScenarioWords] != 0 || y[kScenarioWords] != 0) continue;
    for (std::size_t k = 0; k < kResultWords; ++k) {
      ++c.results;
      const std::uint32_t u = x[kScenarioWords + 1 + k], v = y[kScenarioWords + 1 + k];
      if (u == v) continue;
      ++c.bits;
      ++c.bits_by_output[k];
      // For floats of one sign, neighbouring values have neighbouring bit patterns: 0x3f800000 and
      // 0x3f800001 are one unit apart. Across signs the subtraction would mean nothing, so such a
      // pair counts as differing but gives no distance.
      if ((u >> 31) == (v >> 31)) c.largest_units = std::max(c.largest_units, units_apart(u, v));
      // Results that differ in their last bits often round to the same printed text, so fields are
      // counted apart from bits.
      const std::string field_u = format_exponent_field(std::bit_cast<float>(u), 10, 3);
      const std::string field_v = format_exponent_field(std::bit_cast<float>(v), 10, 3);
      if (field_u != field_v) {
        ++c.fields;
        ++c.fields_by_output[k];
      }
      // The limit of ten is shared by both groups, and the grid comes first. Nine significant
      // digits are enough to tell any two floats apart.
      if (examples++ < 10) {
        std::printf("  scenario %zu:", i);
        for (std::size_t w = 0; w < kScenarioWords; ++w) std::printf(" %.9g", std::bit_cast<float>(x[w]));
        std::printf("\n    %s %.9g [%s] / %.9g [%s]\n", kOutputNames[k], std::bit_cast<float>(u), field_u.c_str(),
                    std::bit_cast<float>(v), field_v.c_str());
      }
    }
  }
  const char* names[] = {"grid", "random"};
  for (std::size_t g = 0; g < 2; ++g) {
    const Counts& c = counts[g];
    std::printf(
        "%s: %zu results; differing in any bit %zu, printed fields differing %zu, outcomes differing %zu, "
        "largest difference %llu units in the last place\n",
        names[g], c.results, c.bits, c.fields, c.outcomes, static_cast<unsigned long long>(c.largest_units));
    for (std::size_t k = 0; k < kResultWords; ++k) {
      std::printf("  %-6s bits %zu, fields %zu\n", kOutputNames[k], c.bits_by_output[k], c.fields_by_output[k]);
    }
  }
  // Differences are the finding, not a failure: the status is 1 only when the files cannot be
  // compared.
  return 0;
}

int compare_functions(const std::string& first, const std::string& second, const std::string& a, const std::string& b) {
  std::size_t at_a = kFunctionMagic.size(), at_b = kFunctionMagic.size();
  const std::size_t count = get_word(first, at_a);
  constexpr std::size_t kRecordBytes = 4 + 3 * 8;
  if (get_word(second, at_b) != count || first.size() != second.size() || first.size() != at_a + count * kRecordBytes) {
    std::fprintf(stderr, "%s and %s hold different numbers of calls\n", a.c_str(), b.c_str());
    return 1;
  }
  auto get_real = [](const std::string& bytes, std::size_t& at) {
    // The low half is read in a statement of its own because the operands of | have no fixed
    // order, and both reads move the same offset.
    std::uint64_t low = get_word(bytes, at);
    return low | static_cast<std::uint64_t>(get_word(bytes, at)) << 32;
  };
  std::array<std::size_t, 3> calls{}, differing{};
  std::array<std::uint64_t, 3> largest{};
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t function = get_word(first, at_a);
    std::array<std::uint64_t, 3> x{}, y{};
    for (auto& v : x) v = get_real(first, at_a);
    const bool same_call = get_word(second, at_b) == function;
    for (auto& v : y) v = get_real(second, at_b);
    // Arguments are compared as bits, and the range check on function keeps the array indexing
    // below in bounds.
    if (!same_call || x[0] != y[0] || x[1] != y[1] || function > 2) {
      std::fprintf(stderr, "call %zu differs between the files: not the same calls\n", i);
      return 1;
    }
    ++calls[function];
    if (x[2] == y[2]) continue;
    ++differing[function];
    largest[function] = std::max(largest[function], units_apart(x[2], y[2]));
  }
  for (std::size_t f = 0; f < 3; ++f) {
    std::printf("%s: %zu calls, %zu results differ, by at most %llu units in the last place\n", kFunctionNames[f],
                calls[f], differing[f], static_cast<unsigned long long>(largest[f]));
  }
  return 0;
}

int compare_command(const std::string& a, const std::string& b) {
  std::string first, second;
  if (!read_whole(a, first) || !read_whole(b, second)) {
    std::fprintf(stderr, "%s or %s cannot be read\n", a.c_str(), b.c_str());
    return 1;
  }
  auto starts = [](const std::string& bytes, std::string_view magic) {
    // A file shorter than the opening line simply compares as unequal.
    return bytes.compare(0, magic.size(), magic) == 0;
  };
  if (starts(first, kScenarioMagic) && starts(second, kScenarioMagic)) return compare_scenarios(first, second, a, b);
  if (starts(first, kFunctionMagic) && starts(second, kFunctionMagic)) return compare_functions(first, second, a, b);
  std::fprintf(stderr, "%s and %s are not both results of `evaluate`, or both of `functions` or `calls`\n", a.c_str(),
               b.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"How far the C library's exp, log and pow reach into the model's results"};
  // Exactly one subcommand must be given, so only one callback sets status.
  app.require_subcommand(1);
  int status = 0;

  std::string coefficient_file, output;
  CLI::App* evaluate = app.add_subcommand("evaluate", "Results for the grid and a million random scenarios, as bits");
  evaluate->add_option("coefficient-file", coefficient_file, "Coefficient file")->required();
  evaluate->add_option("output", output, "Results file to write")->required();
  evaluate->callback([&] { status = evaluate_command(coefficient_file, output); });

  std::string function_output;
  CLI::App* functions = app.add_subcommand("functions", "exp, log and pow over a million arguments each, as bits");
  functions->add_option("output", function_output, "Results file to write")->required();
  functions->callback([&] { status = functions_command(function_output); });

  std::string recorded, calls_output;
  CLI::App* calls = app.add_subcommand("calls", "The calls a preloaded record_calls library saw, made again, as bits");
  calls->add_option("recorded", recorded, "Calls recorded by record_calls")->required();
  calls->add_option("output", calls_output, "Results file to write")->required();
  calls->callback([&] { status = calls_command(recorded, calls_output); });

  std::string first, second;
  CLI::App* compare = app.add_subcommand("compare", "Count the results that differ between two results files");
  compare->add_option("first", first, "Results file")->required();
  compare->add_option("second", second, "Results file")->required();
  compare->callback([&] { status = compare_command(first, second); });

  // The callbacks run during parsing, through references to the locals above, so status is set
  // when this returns. On a parse error the macro leaves main with the library's own exit code.
  CLI11_PARSE(app, argc, argv);
  return status;
}
