#include "core/negative_roots.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "core/ground_motion.h"
#include "core/real_rounding.h"
#include "vesk/sweeps.h"

namespace vesk {

namespace {

using Root = NegativeRoot::Root;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
double wide(float x) { return static_cast<double>(x); }

bool refused(float argument) { return square_root(argument).negative_argument; }

// The ends of an input's range and the branch points inside it.
std::vector<float> corner_values(ValidityRange range, std::initializer_list<float> breaks) {
  std::vector<float> values{range.low, range.high};
  for (float value : breaks) {
    if (value > range.low && value < range.high) values.push_back(value);
  }
  return values;
}

// Sigma's argument as the model rounds it, as a function of alpha alone.
struct SigmaArgument {
  float SigLnYB, SigLnPgaB, SigLnAF, Rho;

  float at(double alpha) const { return round_to_float(sigma_radicand(SigLnYB, SigLnPgaB, SigLnAF, Rho, alpha)); }

  // Where the quadratic is least; none when it does not depend on alpha.
  std::optional<double> vertex() const {
    double alpha = -wide(Rho) * wide(SigLnYB) / wide(SigLnPgaB);
    if (!std::isfinite(alpha)) return std::nullopt;
    return alpha;
  }
};

struct AlphaSpan {
  double low = kInfinity, high = -kInfinity;

  bool empty() const { return low > high; }
  void take(double alpha) {
    // A NaN alpha gives a NaN Sigma; an infinite one (an infinite k2) an
    // infinite or NaN argument: neither is a fault, nor are the values
    // between them and the rest reached.
    if (!std::isfinite(alpha)) return;
    low = std::min(low, alpha);
    high = std::max(high, alpha);
  }
  void take(const AlphaSpan& other) {
    if (other.empty()) return;
    take(other.low);
    take(other.high);
  }
};

bool between(double x, double low, double high) { return x >= low && x <= high; }

// Whether A1100 + c power or A1100 + c passes through zero for an A1100
// of `A` and a power between the two: only a negative c does it.
bool has_pole(double c, double power_low, double power_high, double low, double high) {
  return c < 0 && (between(-c, low, high) ||
                   (-c * std::max(power_low, power_high) >= low && -c * std::min(power_low, power_high) <= high));
}

// Alpha over A1100 from `low` to `high` and the powers of two Vs30 below
// k1, and every Vs30 between them, where no pole lies among them. For one
// power alpha rises or falls in A1100 on either side of |c| sqrt(power),
// and it moves one way with the power, so its ends are among those A1100
// at the two powers.
AlphaSpan alpha_over(const CoefficientRow& row, const Scenario& below_k1, double power_low, double power_high,
                     double low, double high) {
  AlphaSpan span;
  const double c = wide(row.SiteC);
  for (double power : {power_low, power_high}) {
    const double peak = std::fabs(c) * std::sqrt(power);
    for (double A1100 : {low, high, std::isnan(peak) ? low : std::clamp(peak, low, high)}) {
      span.take(nonlinear_site_factor(row, below_k1, A1100, power));
    }
  }
  return span;
}

float larger(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

struct SigmaOutcome {
  bool refused = false;
  double least_alpha = 0;  // where the argument is least
  float least_argument = 0;
};

// Whether some alpha of the span makes the model refuse Sigma's root.
SigmaOutcome sigma_over(const SigmaArgument& sigma, const AlphaSpan& span) {
  SigmaOutcome outcome;
  if (span.empty()) return outcome;
  const std::optional<double> vertex = sigma.vertex();
  outcome.least_alpha = vertex ? std::clamp(*vertex, span.low, span.high) : span.low;
  outcome.least_argument = sigma.at(outcome.least_alpha);
  float least = outcome.least_argument;
  bool refused_here = refused(least);
  // Near its least the argument can be a difference of nearly equal terms
  // (Rho of 1 and no SigLnAF), whose rounding gives its sign: the alphas
  // next to it count as well.
  double up = outcome.least_alpha, down = outcome.least_alpha;
  for (int step = 0; step < 8; ++step) {
    up = std::nextafter(up, span.high);
    down = std::nextafter(down, span.low);
    for (double alpha : {up, down}) {
      float argument = sigma.at(alpha);
      refused_here = refused_here || refused(argument);
      if (argument < least) least = argument;
    }
  }
  const float at_low = sigma.at(span.low), at_high = sigma.at(span.high);
  refused_here = refused_here || refused(at_low) || refused(at_high);
  // Between its least and an end the argument takes every value between
  // theirs: from minus infinity (beyond the 32-bit range, which the model
  // does not refuse) up to anything above it, it passes finite negatives.
  const float ends = larger(at_low, at_high);
  if (least == -std::numeric_limits<float>::infinity() && ends > least) refused_here = true;
  outcome.refused = refused_here;
  return outcome;
}

// Sigma's argument over the scenarios of a faulting style whose Vs30 lie
// from `Vs30_low` to `Vs30_high`, all below k1: the alpha they reach and
// whether the model refuses one. Where a pole splits alpha into pieces (a
// negative c) the pieces' ends are not all known, so alpha is taken on a
// fine grid of A1100 and powers, which finds no refusal that the model
// does not make.
struct OverScenarios {
  AlphaSpan reached;
  SigmaOutcome outcome;
};

OverScenarios sigma_over_scenarios(const CoefficientRow& row, const SigmaArgument& sigma, const A1100Range& A,
                                   float Vs30_low, float Vs30_high) {
  OverScenarios over;
  if (A.low > A.high) return over;
  const double low = std::max(A.low, 0.0);
  const double high = std::min(A.high, std::numeric_limits<double>::max());
  Scenario s;
  s.Vs30 = Vs30_high;
  const double power_high = site_power(row, s);
  s.Vs30 = Vs30_low;
  const double power_low = site_power(row, s);
  if (!has_pole(wide(row.SiteC), power_low, power_high, low, high)) {
    over.reached = alpha_over(row, s, power_low, power_high, low, high);
    over.outcome = sigma_over(sigma, over.reached);
    return over;
  }
  constexpr int kPowerSteps = 64, kA1100Steps = 1024;
  const double least = std::max(low, std::numeric_limits<double>::min());
  const int power_steps = power_low == power_high ? 0 : kPowerSteps;
  for (int i = 0; i <= power_steps; ++i) {
    const double power = power_low + (power_high - power_low) * i / std::max(power_steps, 1);
    for (int j = 0; j <= kA1100Steps; ++j) {
      const double alpha =
          nonlinear_site_factor(row, s, least * std::pow(high / least, static_cast<double>(j) / kA1100Steps), power);
      if (!std::isfinite(alpha)) continue;
      over.reached.take(alpha);
      const float argument = sigma.at(alpha);
      if (refused(argument) && (!over.outcome.refused || argument < over.outcome.least_argument)) {
        over.outcome = {true, alpha, argument};
      }
    }
  }
  return over;
}

// The alpha from the quadratic's roots, exactly but for the roots' own
// rounding; the vertex alone where only rounding makes it negative.
void refused_alpha(const SigmaArgument& sigma, double least_alpha, double& low, double& high) {
  const long double YB = sigma.SigLnYB, PgaB = sigma.SigLnPgaB, AF = sigma.SigLnAF, Rho = sigma.Rho;
  const long double discriminant = Rho * Rho * YB * YB - YB * YB - AF * AF;
  low = high = least_alpha;
  if (PgaB == 0 || !(discriminant > 0)) return;
  const long double half_width = std::sqrt(discriminant) / PgaB;
  const long double centre = -Rho * YB / PgaB;
  low = static_cast<double>(centre - std::fabs(half_width));
  high = static_cast<double>(centre + std::fabs(half_width));
}

bool refused_at_sigma(const CoefficientRow& row, const CoefficientRow& rock_row, const Scenario& s) {
  ModelOutcome outcome = evaluate_model(row, rock_row, s);
  return outcome.negative_square_root && outcome.negative_root.root == Root::Sigma;
}

// A refused scenario on a grid of round inputs, the other inputs those of
// vesk's default scenario.
std::optional<Scenario> round_witness(const CoefficientRow& row, const CoefficientRow& rock_row,
                                      const std::vector<float>& Vs30s) {
  static constexpr float kRrup[] = {1, 2, 3, 5, 7, 10, 15, 20, 30, 50, 70, 100, 150, 200, 300};
  std::vector<float> magnitudes;
  for (int tenths = 30; tenths <= 85; tenths += 5) magnitudes.push_back(static_cast<float>(tenths) / 10.0f);
  for (int tenths = 30; tenths <= 85; ++tenths) {
    if (tenths % 5 != 0) magnitudes.push_back(static_cast<float>(tenths) / 10.0f);
  }
  for (float Vs30 : Vs30s) {
    for (const auto& [Frv, Fnm] : kFaultingStyles) {
      for (float Mw : magnitudes) {
        for (float Rrup : kRrup) {
          Scenario s = default_scenario();
          s.Mw = Mw;
          s.Rrup = s.Rjb = Rrup;
          s.Frv = Frv;
          s.Fnm = Fnm;
          s.Vs30 = Vs30;
          s.T = row.T;
          if (refused_at_sigma(row, rock_row, s)) return s;
        }
      }
    }
  }
  return std::nullopt;
}

float between_floats(float a, float b, double t) { return round_to_float(wide(a) + t * (wide(b) - wide(a))); }

Scenario on_path(const A1100Range& A, double t) {
  Scenario s = A.at_low;
  s.Mw = between_floats(A.at_low.Mw, A.at_high.Mw, t);
  s.Rrup = between_floats(A.at_low.Rrup, A.at_high.Rrup, t);
  s.Rjb = between_floats(A.at_low.Rjb, A.at_high.Rjb, t);
  s.Ztor = between_floats(A.at_low.Ztor, A.at_high.Ztor, t);
  s.Dip = between_floats(A.at_low.Dip, A.at_high.Dip, t);
  s.Z25 = between_floats(A.at_low.Z25, A.at_high.Z25, t);
  return s;
}

// x in [low, high] with f(x) = target, for f monotone there, by bisection.
template <typename F>
double solve(F f, double low, double high, double target) {
  const bool rising = f(high) >= f(low);
  for (int step = 0; step < 200; ++step) {
    double middle = low + (high - low) / 2;
    if (middle <= low || middle >= high) break;
    if ((f(middle) < target) == rising) low = middle;
    else high = middle;
  }
  return low + (high - low) / 2;
}

// A refused scenario of any inputs: an A1100 whose alpha at this Vs30 is
// the least alpha, found on either side of alpha's peak or, where poles
// break alpha into pieces, on a fine scan; then the scenario with that
// A1100 on the straight path between those that give the ends of the
// style's range.
std::optional<Scenario> path_witness(const CoefficientRow& row, const CoefficientRow& rock_row, const A1100Range& A,
                                     float Vs30, const SigmaArgument& sigma, double alpha) {
  Scenario s;
  s.Vs30 = Vs30;
  const double power = site_power(row, s);
  auto alpha_at = [&](double A1100) { return nonlinear_site_factor(row, s, A1100, power); };
  const double low = std::max(A.low, std::numeric_limits<double>::min());
  const double high = std::min(A.high, std::numeric_limits<double>::max());
  if (!(low <= high)) return std::nullopt;
  const double peak = std::clamp(std::fabs(wide(row.SiteC)) * std::sqrt(power), low, high);
  std::vector<double> candidates;
  for (auto [from, to] : {std::pair{low, peak}, std::pair{peak, high}}) {
    if (between(alpha, std::min(alpha_at(from), alpha_at(to)), std::max(alpha_at(from), alpha_at(to)))) {
      candidates.push_back(solve(alpha_at, from, to, alpha));
    }
  }
  double best = low;
  float least = std::numeric_limits<float>::infinity();
  constexpr int kSteps = 4000;
  for (int step = 0; step <= kSteps; ++step) {
    const double A1100 = low * std::pow(high / low, static_cast<double>(step) / kSteps);
    const float argument = sigma.at(alpha_at(A1100));
    if (argument < least) {
      least = argument;
      best = A1100;
    }
  }
  candidates.push_back(best);
  for (double A1100 : candidates) {
    auto lnA1100 = [&](double t) { return rock_motion(rock_row, on_path(A, t)).lnA1100; };
    Scenario witness = on_path(A, solve(lnA1100, 0.0, 1.0, std::log(A1100)));
    witness.Vs30 = Vs30;
    witness.T = row.T;
    if (refused_at_sigma(row, rock_row, witness)) return witness;
  }
  return std::nullopt;
}

std::optional<RootInRange> sigma_in_range(const CoefficientRow& row, const CoefficientRow& rock_row,
                                          const RockMotionRange& rock, const SigmaArgument& sigma) {
  const ValidityRange range = kModelRange.Vs30;
  // alpha is 0 at a Vs30 not below k1, and there the argument is a sum of squares.
  if (!(range.low < row.k1)) return std::nullopt;
  const bool reaches_k1 = !(range.high < row.k1);
  const float top = reaches_k1 ? std::nextafter(row.k1, 0.0f) : range.high;

  RootInRange found;
  found.root = Root::Sigma;
  AlphaSpan reached;
  if (reaches_k1) reached.take(0.0);
  bool refused_anywhere = false;
  for (const A1100Range& A : rock.styles) {
    OverScenarios over = sigma_over_scenarios(row, sigma, A, range.low, top);
    reached.take(over.reached);
    refused_anywhere = over.outcome.refused || refused_anywhere;
  }
  if (!refused_anywhere) return std::nullopt;
  found.reached_low = reached.low;
  found.reached_high = reached.high;

  // Which Vs30, a metre a second apart, and where the argument is least.
  std::vector<float> refused_Vs30;
  SigmaOutcome least;
  std::size_t least_style = 0;
  float least_Vs30 = range.low;
  bool any = false;
  for (float Vs30 = range.low;; Vs30 = std::min(Vs30 + 1.0f, top)) {
    for (std::size_t style = 0; style < rock.styles.size(); ++style) {
      const SigmaOutcome here = sigma_over_scenarios(row, sigma, rock.styles[style], Vs30, Vs30).outcome;
      if (!here.refused) continue;
      if (refused_Vs30.empty() || refused_Vs30.back() != Vs30) refused_Vs30.push_back(Vs30);
      if (!any || here.least_argument < least.least_argument) {
        least = here;
        least_style = style;
        least_Vs30 = Vs30;
        any = true;
      }
    }
    if (Vs30 >= top) break;
  }
  refused_alpha(sigma, any ? least.least_alpha : found.reached_low, found.refused_low, found.refused_high);
  if (!any) return found;
  found.Vs30_low = refused_Vs30.front();
  found.Vs30_high = refused_Vs30.back();

  // Round Vs30 first: the lowest refused, every 10 m/s after it, the least.
  std::vector<float> Vs30s = {found.Vs30_low};
  for (float Vs30 = std::ceil(found.Vs30_low / 10.0f) * 10.0f; Vs30 <= found.Vs30_high && Vs30s.size() < 8;
       Vs30 += 10.0f) {
    if (Vs30 != found.Vs30_low && std::binary_search(refused_Vs30.begin(), refused_Vs30.end(), Vs30)) {
      Vs30s.push_back(Vs30);
    }
  }
  Vs30s.push_back(least_Vs30);
  found.witness = round_witness(row, rock_row, Vs30s);
  if (!found.witness) {
    found.witness = path_witness(row, rock_row, rock.styles[least_style], least_Vs30, sigma, least.least_alpha);
  }
  return found;
}

}  // namespace

RockMotionRange rock_motion_range(const CoefficientRow& rock_row) {
  const ModelRange& range = kModelRange;
  const TermBreaks& breaks = kTermBreaks;
  const std::vector<float> magnitudes = corner_values(range.Mw, {breaks.Mw[0], breaks.Mw[1], breaks.Mw[2]});
  const std::vector<float> distances = corner_values(range.distance, {});
  const std::vector<float> depths = corner_values(range.Ztor, {breaks.Ztor[0], breaks.Ztor[1]});
  const std::vector<float> dips = corner_values(range.Dip, {breaks.Dip});
  const std::vector<float> basins = corner_values(range.Z25, {breaks.Z25[0], breaks.Z25[1]});
  RockMotionRange rock;
  for (std::size_t style = 0; style < kFaultingStyles.size(); ++style) {
    A1100Range& A = rock.styles[style];
    for (float Mw : magnitudes) {
      for (float Rrup : distances) {
        for (float Ztor : depths) {
          for (float Dip : dips) {
            for (float Z25 : basins) {
              // Rjb 0 with Dip up to 70 gives the whole hanging-wall factor,
              // Dip 90 none of it, at any Rrup.
              const Scenario s{
                  Mw,  Rrup, 0.0f, kFaultingStyles[style][0], kFaultingStyles[style][1], Ztor, Dip, range.Vs30.high,
                  Z25, 0.0f};
              const double A1100 = rock_motion(rock_row, s).A1100;
              if (std::isnan(A1100)) continue;
              const bool first = A.low > A.high;
              if (first || A1100 < A.low) {
                A.low = A1100;
                A.at_low = s;
              }
              if (first || A1100 > A.high) {
                A.high = A1100;
                A.at_high = s;
              }
            }
          }
        }
      }
    }
  }
  return rock;
}

std::optional<RootInRange> find_negative_root(const CoefficientRow& row, const CoefficientRow& rock_row,
                                              const RockMotionRange& rock) {
  const float YB_argument = site_free_radicand(row.SigLnY, row.SigLnAF);
  if (refused(YB_argument)) return RootInRange{Root::SigLnYB, YB_argument};
  const float PgaB_argument = site_free_radicand(rock_row.SigLnY, row.SigLnAF);
  if (refused(PgaB_argument)) return RootInRange{Root::SigLnPgaB, PgaB_argument};
  const SigmaArgument sigma{square_root(YB_argument).value, square_root(PgaB_argument).value, row.SigLnAF, row.Rho};
  return sigma_in_range(row, rock_row, rock, sigma);
}

}  // namespace vesk
