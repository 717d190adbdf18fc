// Scenarios whose results show the order in which the model adds its terms:
// for each exchange of two neighbouring terms in ln Y, in ln A1100 and in
// Sigma's argument, scenarios of the model's range (shipped coefficients)
// in which the exchange changes a result's bits. They are the fixtures of
// tests/core/term_order_test.cpp:
//
//   vesk_term_order data/VESK_COEFS.TXT > tests/fixtures/term_order_witnesses.txt
//
// An exchange moves a sum by an ulp of a 64-bit real, which changes a 32-bit
// result only when the value rounded to 32 bits lies that close to a
// halfway point between floats: about one scenario in 10^9 at random. The
// search is directed instead. A small Rjb moves the hanging-wall term by
// Rjb / Rrup, a knob 2^24 times finer than its own range: among random
// scenarios the search takes those whose value (exp(ln Y), PGAsite or
// Sigma's argument) lies within 2^-29 of a halfway point, turns Rjb until
// the value meets the point, and tries each exchange at the floats around
// it.
//
// The search's own model is the library's arithmetic written out with the
// sums as arrays of terms; with no exchange it gives the library's bits,
// which the search checks for every scenario it keeps.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/internal.h"
#include "vesk/coefficients.h"
#include "vesk/model.h"
#include "vesk/real_text.h"
#include "vesk/rounding.h"

namespace {

using namespace vesk;

enum class Sum { median, rock, sigma };

// Terms `first` and `first` + 1 of a sum exchanged.
struct Exchange {
  Sum sum;
  int first;
  const char* name;
};

// The first two terms of a sum commute exactly, so only later pairs count.
constexpr Exchange kExchanges[] = {
    {Sum::median, 1, "lnY-fdis-fflt"},    {Sum::median, 2, "lnY-fflt-fhng"},    {Sum::median, 3, "lnY-fhng-fsite"},
    {Sum::median, 4, "lnY-fsite-fsed"},   {Sum::rock, 1, "lnA1100-fdis-fflt"},  {Sum::rock, 2, "lnA1100-fflt-fhng"},
    {Sum::rock, 3, "lnA1100-fhng-fsite"}, {Sum::rock, 4, "lnA1100-fsite-fsed"}, {Sum::sigma, 1, "Sigma-af-alpha"},
    {Sum::sigma, 2, "Sigma-alpha-cross"},
};

template <std::size_t N>
double sum_of(std::array<double, N> terms, const Exchange* exchange, Sum sum) {
  if (exchange != nullptr && exchange->sum == sum) {
    std::swap(terms[static_cast<std::size_t>(exchange->first)], terms[static_cast<std::size_t>(exchange->first) + 1]);
  }
  double total = 0;
  bool first = true;
  for (double term : terms) {
    total = first ? term : total + term;
    first = false;
  }
  return total;
}

double square(double x) { return x * x; }

// The values rounded to 32 bits on the way to the results.
struct Trace {
  ModelResult result;
  double expY = 0;     // exp(ln Y), before its rounding
  double PGAsite = 0;  // which Y takes where it is floored
  bool floored = false;
  double sigma_argument = 0;
  bool refused = false;
};

Trace evaluate_with(const CoefficientRow& row, const CoefficientRow& rock_row, const Scenario& s,
                    const Exchange* exchange) {
  Trace trace;
  const double fsite1100 = rock_site_term(rock_row);
  const double lnA1100 = sum_of<6>({magnitude_term(rock_row, s), distance_term(rock_row, s), faulting_term(rock_row, s),
                                    hanging_wall_term(rock_row, s), fsite1100, basin_term(rock_row, s)},
                                   exchange, Sum::rock);
  const double A1100 = std::exp(lnA1100);
  const double B = std::exp(lnA1100 - fsite1100);
  trace.PGAsite = std::exp(std::log(B) + site_term(rock_row, s, A1100));

  const double power = s.Vs30 < row.k1 ? site_power(row, s) : 0.0;
  const double lnY = sum_of<6>({magnitude_term(row, s), distance_term(row, s), faulting_term(row, s),
                                hanging_wall_term(row, s), site_term(row, s, A1100, power), basin_term(row, s)},
                               exchange, Sum::median);
  trace.expY = std::exp(lnY);
  float Y = round_to_float(trace.expY);
  if (s.T >= 0.0f && s.T <= 0.25f && trace.PGAsite > static_cast<double>(Y)) {
    Y = round_to_float(trace.PGAsite);
    trace.floored = true;
  }

  const double alpha = nonlinear_site_factor(row, s, A1100, power);
  const SquareRoot YB = square_root(site_free_radicand(row.SigLnY, row.SigLnAF));
  const SquareRoot PgaB = square_root(site_free_radicand(rock_row.SigLnY, row.SigLnAF));
  const double yb = YB.value, pgab = PgaB.value;
  trace.sigma_argument = sum_of<4>({square(yb), square(static_cast<double>(row.SigLnAF)), square(alpha) * square(pgab),
                                    2.0 * alpha * static_cast<double>(row.Rho) * yb * pgab},
                                   exchange, Sum::sigma);
  const SquareRoot Sigma = square_root(round_to_float(trace.sigma_argument));
  trace.refused = YB.negative_argument || PgaB.negative_argument || Sigma.negative_argument;
  ModelResult& r = trace.result;
  r.Y = Y;
  r.Tau = row.TauLnY;
  r.Sigma = Sigma.value;
  r.SigT = square_root(round_to_float(square(r.Sigma) + square(r.Tau))).value;
  r.SigArb = square_root(round_to_float(square(r.SigT) + square(static_cast<double>(row.SigC)))).value;
  return trace;
}

bool same_bits(const ModelResult& a, const ModelResult& b) {
  auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  return bits(a.Y) == bits(b.Y) && bits(a.Sigma) == bits(b.Sigma) && bits(a.Tau) == bits(b.Tau) &&
         bits(a.SigT) == bits(b.SigT) && bits(a.SigArb) == bits(b.SigArb);
}

enum class Target { expY, PGAsite, sigma_argument };

double value_of(const Trace& trace, Target target) {
  switch (target) {
    case Target::expY: return trace.expY;
    case Target::PGAsite: return trace.PGAsite;
    case Target::sigma_argument: return trace.sigma_argument;
  }
  return 0;
}

// The halfway point between floats that `value`, moving in `direction`,
// meets first.
double next_halfway(double value, double direction) {
  const float nearest = round_to_float(value);
  const float next = std::nextafter(nearest, direction > 0 ? INFINITY : -INFINITY);
  return (static_cast<double>(nearest) + static_cast<double>(next)) / 2;
}

float float_between(float low, float high) {
  const auto a = std::bit_cast<std::uint32_t>(low), b = std::bit_cast<std::uint32_t>(high);
  return std::bit_cast<float>(a + (b - a) / 2);
}

struct Witness {
  const Exchange* exchange;
  Scenario scenario;
  ModelResult result;
};

class Search {
 public:
  explicit Search(const CoefficientTable& table) : table_(table) {}

  // Directed tries from random scenarios until each exchange has `wanted`
  // witnesses or the tries run out.
  std::vector<Witness> run(std::size_t wanted, std::size_t tries) {
    for (std::size_t i = 0; i < tries && !complete(wanted); ++i) {
      Scenario s = random_scenario();
      const std::size_t number = *find_period_row(table_, s.T);
      for (Target target : {Target::expY, Target::PGAsite, Target::sigma_argument})
        try_target(s, number, target, wanted);
    }
    return witnesses_;
  }

 private:
  bool complete(std::size_t wanted) const {
    return std::all_of(std::begin(kExchanges), std::end(kExchanges),
                       [&](const Exchange& e) { return count(e) >= wanted; });
  }

  std::size_t count(const Exchange& e) const {
    return static_cast<std::size_t>(
        std::count_if(witnesses_.begin(), witnesses_.end(), [&](const Witness& w) { return w.exchange == &e; }));
  }

  // The hanging-wall term of both rows is at work (Mw above 6, Ztor below
  // 20 km, Dip below 90) and is (Rrup - Rjb) / Rrup times the rest (Rrup
  // above sqrt(Rjb^2 + 1)), so Rjb turns every value.
  Scenario random_scenario() {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Scenario s;
    s.Mw = 6.5f + 2.0f * unit(engine_);
    s.Rrup = 1.5f + 298.5f * unit(engine_) * unit(engine_);
    const int style = static_cast<int>(engine_() % 3);
    s.Frv = style == 1 ? 1.0f : 0.0f;
    s.Fnm = style == 2 ? 1.0f : 0.0f;
    s.Ztor = 19.0f * unit(engine_);
    s.Dip = 15.0f + 74.0f * unit(engine_);
    s.Vs30 = 150.0f + 1350.0f * unit(engine_);
    s.Z25 = 10.0f * unit(engine_);
    s.T = table_.row(1 + engine_() % kRowCount).T;
    return s;
  }

  Trace trace(std::size_t number, const Scenario& s, const Exchange* exchange = nullptr) const {
    return evaluate_with(table_.row(number), table_.row(kRockRow), s, exchange);
  }

  void try_target(Scenario s, std::size_t number, Target target, std::size_t wanted) {
    auto value = [&](float Rjb) {
      s.Rjb = Rjb;
      return value_of(trace(number, s), target);
    };
    const float least = std::numeric_limits<float>::denorm_min();
    const double at_zero = value(least);
    const float probe = s.Rrup * 1e-3f;
    const double slope = (value(probe) - at_zero) / static_cast<double>(probe);
    if (!std::isfinite(at_zero) || !std::isfinite(slope) || slope == 0) return;
    const double halfway = next_halfway(at_zero, slope);
    // Within 2^-29 of it, Rjb's floats reach it to the last bit or so.
    if (std::fabs(halfway - at_zero) > std::ldexp(std::fabs(at_zero), -29)) return;
    const double Rjb = (halfway - at_zero) / slope;
    if (!(Rjb > 0) || Rjb > static_cast<double>(s.Rrup)) return;
    // The floats of Rjb on either side of the point, by bisection.
    float low = least, high = std::min(s.Rrup, static_cast<float>(2 * Rjb));
    const bool rising = slope > 0;
    for (int step = 0; step < 64; ++step) {
      const float middle = float_between(low, high);
      if (middle == low || middle == high) break;
      if ((value(middle) < halfway) == rising) low = middle;
      else high = middle;
    }
    float Rjb_at = low;
    for (int step = 0; step < 4; ++step) Rjb_at = std::nextafter(Rjb_at, 0.0f);
    std::vector<const Exchange*> seen;  // one witness of each exchange from one scenario
    for (int step = 0; step < 9; ++step, Rjb_at = std::nextafter(Rjb_at, INFINITY)) {
      s.Rjb = Rjb_at;
      if (check_scenario(s) || !(s.Rjb > 0)) continue;
      const Trace plain = trace(number, s);
      if (plain.refused) continue;
      for (const Exchange& e : kExchanges) {
        if (count(e) >= wanted || std::find(seen.begin(), seen.end(), &e) != seen.end()) continue;
        if (same_bits(trace(number, s, &e).result, plain.result)) continue;
        // The search's model must be the library's.
        const Expected<ModelResult, EvaluationError> library = evaluate(table_, s);
        if (!library || !same_bits(*library, plain.result)) {
          std::fprintf(stderr, "vesk_term_order: the search's model differs from the library's\n");
          std::exit(1);
        }
        witnesses_.push_back({&e, s, plain.result});
        seen.push_back(&e);
      }
    }
  }

  const CoefficientTable& table_;
  std::mt19937_64 engine_{20261223};
  std::vector<Witness> witnesses_;
};

std::string bits_text(float value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", std::bit_cast<std::uint32_t>(value));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vesk_term_order COEFFICIENT_FILE > WITNESSES\n");
    return 2;
  }
  const Expected<CoefficientTable, CoefficientFileError> table = read_coefficient_file(argv[1]);
  if (!table) {
    std::fprintf(stderr, "vesk_term_order: %s\n", describe(table.error()).c_str());
    return 1;
  }
  Search search(*table);
  const std::vector<Witness> witnesses = search.run(2, 50'000'000);
  std::printf(
      "# Scenarios whose results change when two neighbouring terms of a sum are exchanged\n"
      "# (written by tools/term_order from data/VESK_COEFS.TXT): the exchange, the scenario\n"
      "# (T Mw Rrup Rjb Frv Fnm Ztor Dip Vs30 Z25) and the results' bits (Y Sigma Tau SigT SigArb).\n");
  for (const Exchange& e : kExchanges) {
    for (const Witness& w : witnesses) {
      if (w.exchange != &e) continue;
      const Scenario& s = w.scenario;
      std::string line = e.name;
      for (float value : {s.T, s.Mw, s.Rrup, s.Rjb, s.Frv, s.Fnm, s.Ztor, s.Dip, s.Vs30, s.Z25}) {
        line += ' ' + shortest_text(value);
      }
      for (float value : {w.result.Y, w.result.Sigma, w.result.Tau, w.result.SigT, w.result.SigArb}) {
        line += ' ' + bits_text(value);
      }
      std::printf("%s\n", line.c_str());
    }
  }
  for (const Exchange& e : kExchanges) {
    if (std::none_of(witnesses.begin(), witnesses.end(), [&](const Witness& w) { return w.exchange == &e; })) {
      std::fprintf(stderr, "vesk_term_order: no witness for %s\n", e.name);
    }
  }
  return 0;
}
