// The model on vector lanes, exact by construction. Included once by each
// instruction set's file, which defines first:
//   VESK_LANES          4 or 8 doubles a vector
//   VESK_EXP, VESK_LOG  the vector library's exp(x), log(x)
//   VESK_POW            its pow(x, y)
//   VESK_SQRT_SINGLE    the hardware's 32-bit square root of a vector of floats
//   VESK_WIDEN          the hardware's exact widening of a vector of floats
//                       to doubles (g++'s conversion of vector types widens
//                       each half apart, through memory)
//   VESK_ENTRY          the name of the entry point (vesk::lanes::evaluate_...)
//
// Every operation but exp, log and pow is the scalar kernel's own, in its
// order: IEEE additions, products, quotients, square roots and roundings
// to 32 bits give the same bits on a lane as in a scalar register. Only the
// library functions differ: the scalar kernel's (the C library's) and the
// vector library's results each lie within a few ulps of the true value,
// so within D = 2^-48 (16 ulps) of each other, relative.
//
// Error analysis. Each value v that depends on a library result carries a
// bound E with |v(lanes) - v(scalar)| <= E, formed from the lane's own
// magnitudes (u = 2^-53 a rounding, t = 2^-1022 for a result below the
// normal range):
//   log(R), log(Vs30/k1): arguments the same bits, so E = D |log| + t.
//   pow(b, n): b and n the same bits, relative D.
//   ln A1100 and ln Y, sums of six terms: E = (D + 16u) S + E(site term),
//     S the sum of the terms' magnitudes (and of c12 k3 exp(-0.75) exp(..)).
//   A1100 = exp(ln A1100): relative eA = E(ln A1100) + D.
//   A1100 + c p, A1100 + c (c >= 0, p > 0, else the row is left to the
//     scalar kernel): relative eA + D + 4u and eA + 2u; their logarithms add
//     D |log| to that, absolute.
//   The site term: (D + 2u)|c10 ln(Vs30/k1)| + |k2| (E(difference of the two
//     logs) + 2u|difference|) + 2u|term|.
//   B, ln B, PGAsite, Y: one more function each, D more, relative for exp.
//   alpha = k2 A1100 (1/(A1100 + c p) - 1/(A1100 + c)): the products' and
//     quotients' bounds, absolute, with no assumption on cancellation.
//   The Sigma radicand: G (2|alpha|E + E^2 + 2u alpha^2) + 2|Rho SigLnYB
//     SigLnPgaB| E + 2u (|alpha^2 G| + |partial sum| + 3|cross term| +
//     |radicand|), with G = SigLnPgaB^2 and E = E(alpha); 0 where alpha is 0.
// Second-order terms are left out; they are below 2^-19 of a bound while
// every relative bound stays below 2^-20, which each lane checks (with
// |ln A1100|, |ln Y|, |ln PGAsite| < 700 so that every exp stays normal).
//
// Decisions. A value x rounded to 32 bits is decided where x - 2E and
// x + 2E round to the same 32 bits (the factor 2 covers the left-out terms
// and the roundings of x +- 2E themselves, since E >= u|x|): every value
// within E of x, the scalar kernel's among them, then rounds to them. So
// decided: Y; PGAsite for a period in the floor's range; the Sigma
// radicand, whose 32 bits fix the sign test of error 22 and Sigma. SigT and
// SigArb follow from Sigma by exact operations. The floor's comparison of
// PGAsite with the 32-bit Y needs no test of its own: where it could go
// either way, Y lies within E of PGAsite, so PGAsite rounds to Y and both
// outcomes give the same Y.
//
// A lane that is not decided, that meets a refused square root, a row or
// input the analysis does not cover (NaN, infinities, c < 0, k1 <= 0,
// Vs30 <= 0, a power outside 2^-1000 ... 2^1000), is marked undecided and
// the scalar kernel evaluates it: the bits and errors are the scalar
// kernel's, always.

typedef double VeskLanes __attribute__((vector_size(8 * VESK_LANES)));
extern "C" VeskLanes VESK_EXP(VeskLanes);
extern "C" VeskLanes VESK_LOG(VeskLanes);
extern "C" VeskLanes VESK_POW(VeskLanes, VeskLanes);

namespace {

using namespace vesk::model_constants;
using vesk::lanes::LaneBlock;
using vesk::lanes::LaneRow;

constexpr int kLanes = VESK_LANES;
typedef double Real __attribute__((vector_size(8 * VESK_LANES)));
typedef long long Mask __attribute__((vector_size(8 * VESK_LANES)));
typedef float Single __attribute__((vector_size(4 * VESK_LANES)));
typedef int SingleBits __attribute__((vector_size(4 * VESK_LANES)));

constexpr double kRounding = 0x1p-53;    // u
constexpr double kLibrary = 0x1p-48;     // D
constexpr double kTiny = 0x1p-1022;      // t
constexpr double kFirstOrder = 0x1p-20;  // the largest relative bound the analysis admits
constexpr double kExpArgument = 700;     // |x| below which exp(x) is a normal double
constexpr double kPowerLow = 0x1p-1000, kPowerHigh = 0x1p1000;
constexpr double kDeepestBasin = 2000;  // km: exp(-0.25 (Z25 - 3)) stays a normal double

Real splat(double x) {
  Real r;
  for (int l = 0; l < kLanes; ++l) r[l] = x;
  return r;
}
Mask all_lanes(bool on) {
  Mask m;
  for (int l = 0; l < kLanes; ++l) m[l] = on ? -1 : 0;
  return m;
}
bool any(Mask m) {
  for (int l = 0; l < kLanes; ++l) {
    if (m[l] != 0) return true;
  }
  return false;
}
Real select(Mask m, Real a, Real b) { return (Real)((m & (Mask)a) | (~m & (Mask)b)); }
Single select(Mask m, Single a, Single b) {
  SingleBits narrow_mask = __builtin_convertvector(m, SingleBits);
  return (Single)((narrow_mask & (SingleBits)a) | (~narrow_mask & (SingleBits)b));
}
Real magnitude(Real x) { return (Real)((Mask)x & ~(Mask)splat(-0.0)); }
Mask less(Real a, Real b) { return (Mask)(a < b); }
Mask less_equal(Real a, Real b) { return (Mask)(a <= b); }
Real wide(Single x) { return (Real)VESK_WIDEN(x); }
Single narrow(Real x) { return __builtin_convertvector(x, Single); }
// A 32-bit square root of a 64-bit radicand rounded to 32 bits on the way in.
Real root(Real radicand) { return wide(VESK_SQRT_SINGLE(narrow(radicand))); }

// Where every value within E of x rounds to the same 32 bits as x.
Mask rounds_once(Real x, Real E) {
  const Real infinity = splat(__builtin_inf());
  Single low = narrow(x - 2.0 * E);
  Single high = narrow(x + 2.0 * E);
  Mask same = __builtin_convertvector((SingleBits)low == (SingleBits)high, Mask);
  return same & less(E, infinity) & less(magnitude(x), infinity);
}

struct Inputs {
  Real Mw, Rrup, Rjb, Frv, Fnm, Ztor, Dip, Vs30, Z25, T;
};

Real load_wide(const float* from) {
  Single x;
  __builtin_memcpy(&x, from, sizeof x);
  return wide(x);
}

Inputs load_inputs(const LaneBlock& block, std::size_t first) {
  Inputs in;
  Real* fields[] = {&in.Mw, &in.Rrup, &in.Rjb, &in.Frv, &in.Fnm, &in.Ztor, &in.Dip, &in.Vs30, &in.Z25, &in.T};
  constexpr std::size_t kPeriod = vesk::lanes::kScenarioFloats - 1;
  if (block.one_scenario != nullptr) {
    for (std::size_t f = 0; f < kPeriod; ++f) *fields[f] = splat(static_cast<double>(block.one_scenario[f]));
    in.T = load_wide(block.scenarios + first);
    return in;
  }
  for (std::size_t f = 0; f < vesk::lanes::kScenarioFloats; ++f)
    *fields[f] = load_wide(block.scenarios + f * block.stride + first);
  return in;
}

Mask all_finite(const Inputs& in) {
  const Real infinity = splat(__builtin_inf());
  Mask ok = all_lanes(true);
  const Real inputs[] = {in.Mw, in.Rrup, in.Rjb, in.Frv, in.Fnm, in.Ztor, in.Dip, in.Vs30, in.Z25, in.T};
  for (std::size_t f = 0; f < vesk::lanes::kScenarioFloats; ++f) ok &= less(magnitude(inputs[f]), infinity);
  return ok;
}

struct RowLanes {
#define VESK_ROW_LANES_DECLARE(name) Real name;
  VESK_LANE_ROW_FIELDS(VESK_ROW_LANES_DECLARE)
#undef VESK_ROW_LANES_DECLARE
};

RowLanes load_row(const LaneBlock& block, const LaneRow* const* rows) {
  RowLanes r;
  // Every row is one of the table's (LaneBlock::table_rows): their
  // distances are counted in rows, never formed past the table's end.
  const std::ptrdiff_t first_row = block.columns != nullptr ? rows[0] - block.table_rows : -1;
  bool uniform = true,
       consecutive = first_row >= 0 && first_row + kLanes <= static_cast<std::ptrdiff_t>(vesk::lanes::kTableRows);
  for (int l = 1; l < kLanes; ++l) {
    uniform = uniform && rows[l] == rows[0];
    consecutive = consecutive && rows[l] - rows[0] == l;
  }
  if (consecutive && !uniform) {
    const double* at = block.columns + first_row;
#define VESK_ROW_LANES_LOAD(name) \
  __builtin_memcpy(&r.name, at + vesk::lanes::field_##name * vesk::lanes::kTableRows, sizeof(Real));
    VESK_LANE_ROW_FIELDS(VESK_ROW_LANES_LOAD)
#undef VESK_ROW_LANES_LOAD
  } else if (uniform) {
#define VESK_ROW_LANES_SPLAT(name) r.name = splat(rows[0]->name);
    VESK_LANE_ROW_FIELDS(VESK_ROW_LANES_SPLAT)
#undef VESK_ROW_LANES_SPLAT
  } else {
    for (int l = 0; l < kLanes; ++l) {
#define VESK_ROW_LANES_GATHER(name) r.name[l] = rows[l]->name;
      VESK_LANE_ROW_FIELDS(VESK_ROW_LANES_GATHER)
#undef VESK_ROW_LANES_GATHER
    }
  }
  return r;
}

double wide_constant(float x) { return static_cast<double>(x); }

// What the rock row and the selected row share: the hanging-wall factors
// and the basin's exp, functions of the scenario alone.
struct Shared {
  Real fhngR, fhngM, fhngZ, fhngD;
  Mask shallow_basin, deep_basin;
  Real basin_decay;  // exp(-0.25 (Z25 - 3)) where the basin is deep
  Mask ok;           // the basin within the analysis's range
};

Shared shared_factors(const Inputs& in) {
  Shared sh;
  const Real one = splat(1.0);
  const Mask shallow = less(in.Ztor, splat(wide_constant(kShallowRupture)));
  Real near = root(in.Rjb * in.Rjb + 1.0);
  Real Rmax = select(less(near, in.Rrup), in.Rrup, near);
  Real numerator = select(shallow, Rmax - in.Rjb, in.Rrup - in.Rjb);
  Real denominator = select(shallow, Rmax, in.Rrup);
  sh.fhngR = select((Mask)(in.Rjb == 0.0), one, numerator / denominator);

  const Real M = in.Mw;
  sh.fhngM = select(
      less_equal(M, splat(wide_constant(kHangingWallMagnitude))), splat(0.0),
      select(less(M, splat(wide_constant(kMagnitudeHinge2))), 2.0 * (M - wide_constant(kHangingWallMagnitude)), one));
  sh.fhngZ = select(less(in.Ztor, splat(wide_constant(kDeepRupture))),
                    (wide_constant(kDeepRupture) - in.Ztor) * wide_constant(kHangingWallSlope), splat(0.0));
  sh.fhngD = select(less_equal(in.Dip, splat(wide_constant(kSteepDip))), one,
                    (wide_constant(kVerticalDip) - in.Dip) * wide_constant(kHangingWallSlope));

  sh.shallow_basin = less(in.Z25, splat(wide_constant(kShallowBasin)));
  sh.deep_basin = ~less_equal(in.Z25, splat(wide_constant(kDeepBasin)));
  sh.basin_decay = splat(0.0);
  sh.ok = less(in.Z25, splat(kDeepestBasin));
  if (any(sh.deep_basin)) {
    Real argument = -wide_constant(kBasinDecay) * (in.Z25 - wide_constant(kDeepBasin));
    sh.basin_decay = VESK_EXP(select(sh.deep_basin, argument, splat(0.0)));
  }
  return sh;
}

Real magnitude_term(const RowLanes& r, const Inputs& in) {
  Real f1 = r.c0 + r.c1 * in.Mw;
  Real f2 = f1 + r.c2 * (in.Mw - wide_constant(kMagnitudeHinge));
  Real f3 = f2 + r.c3 * (in.Mw - wide_constant(kMagnitudeHinge2));
  return select(less_equal(in.Mw, splat(wide_constant(kMagnitudeHinge))), f1,
                select(less_equal(in.Mw, splat(wide_constant(kMagnitudeHinge2))), f2, f3));
}

struct Tracked {
  Real value, bound;
};

Tracked distance_term(const RowLanes& r, const Inputs& in) {
  Real R = root(in.Rrup * in.Rrup + r.c6 * r.c6);
  Real f = (r.c4 + r.c5 * in.Mw) * VESK_LOG(R);
  return {f, (kLibrary + 2 * kRounding) * magnitude(f) + kTiny};
}

Real faulting_term(const RowLanes& r, const Inputs& in) {
  Real ffltZ = select(less(in.Ztor, splat(wide_constant(kShallowRupture))), in.Ztor, splat(1.0));
  return r.c7 * in.Frv * ffltZ + r.c8 * in.Fnm;
}

// The site term of a row, and what alpha takes from it.
struct Site {
  Tracked term;
  Mask nonlinear;           // Vs30 < k1
  Real Q1, Q2;              // A1100 + c p and A1100 + c
  Real Q1_error, Q2_error;  // their relative bounds
  Mask ok;                  // the power within the range the analysis admits
};

Site site_term(const RowLanes& r, const Inputs& in, Real A, Real A_error) {
  Site site;
  site.nonlinear = less(in.Vs30, r.k1);
  const Mask linear = ~site.nonlinear & less(in.Vs30, splat(wide_constant(kRockVs30)));
  const Mask logarithm = site.nonlinear | linear;
  site.ok = all_lanes(true);
  site.term = {r.rock_site, splat(0.0)};
  site.Q1 = site.Q2 = splat(1.0);
  site.Q1_error = site.Q2_error = splat(0.0);
  if (!any(logarithm)) return site;

  Real ratio = in.Vs30 / r.k1;
  Real Lr = VESK_LOG(select(logarithm, ratio, splat(1.0)));
  Real linear_value = r.linear_site * Lr;
  Real linear_bound = (kLibrary + 2 * kRounding) * magnitude(linear_value) + kTiny;
  site.term.value = select(linear, linear_value, site.term.value);
  site.term.bound = select(linear, linear_bound, site.term.bound);
  if (!any(site.nonlinear)) return site;

  Real base = wide(narrow(ratio));
  Real p = VESK_POW(select(site.nonlinear, base, splat(1.0)), r.SiteN);
  site.ok = ~site.nonlinear | (~less(p, splat(kPowerLow)) & less_equal(p, splat(kPowerHigh)));
  site.Q1 = A + r.SiteC * p;
  site.Q2 = A + r.SiteC;
  site.Q1_error = A_error + kLibrary + 4 * kRounding;
  site.Q2_error = A_error + 2 * kRounding;
  Real l1 = VESK_LOG(site.Q1);
  Real l2 = VESK_LOG(site.Q2);
  Real difference = l1 - l2;
  Real difference_bound = site.Q1_error + site.Q2_error + kLibrary * (magnitude(l1) + magnitude(l2)) +
                          2 * kRounding * magnitude(difference) + 2 * kTiny;
  Real c10_term = r.c10 * Lr;
  Real k2_term = r.k2 * difference;
  Real value = c10_term + k2_term;
  Real bound = (kLibrary + 2 * kRounding) * magnitude(c10_term) + magnitude(r.k2) * difference_bound +
               2 * kRounding * (magnitude(k2_term) + magnitude(value)) + 3 * kTiny;
  site.term.value = select(site.nonlinear, value, site.term.value);
  site.term.bound = select(site.nonlinear, bound, site.term.bound);
  return site;
}

// ln of the median: the six terms summed in the scalar kernel's order.
Tracked log_median(const RowLanes& r, const Inputs& in, const Shared& sh, const Tracked& site) {
  Real fmag = magnitude_term(r, in);
  Tracked fdis = distance_term(r, in);
  Real fflt = faulting_term(r, in);
  Real fhng = r.c9 * sh.fhngR * sh.fhngM * sh.fhngZ * sh.fhngD;
  Real deep = r.deep_basin * (1.0 - sh.basin_decay);
  Real fsed = select(sh.shallow_basin, r.c11 * (in.Z25 - wide_constant(kShallowBasin)),
                     select(sh.deep_basin, deep, splat(0.0)));
  Real sum = fmag + fdis.value + fflt + fhng + site.value + fsed;
  Real magnitudes = magnitude(fmag) + magnitude(fdis.value) + magnitude(fflt) + magnitude(fhng) +
                    magnitude(site.value) + magnitude(fsed) +
                    select(sh.deep_basin, magnitude(r.deep_basin) * sh.basin_decay, splat(0.0));
  return {sum, (kLibrary + 16 * kRounding) * magnitudes + site.bound + 16 * kTiny};
}

// A bound that the first-order analysis admits, on a value whose exp stays normal.
Mask admitted(const Tracked& x) {
  return less(x.bound, splat(kFirstOrder)) & less(magnitude(x.value), splat(kExpArgument));
}

struct Rock {
  Real A, A_error;  // A1100 and its relative bound
  Real PGAsite, PGAsite_bound;
  Mask ok;  // A1100 admitted
  Mask PGAsite_ok;
};

Rock rock_motion(const LaneBlock& block, const RowLanes& rock, const Inputs& in, const Shared& sh, Mask short_period) {
  Rock m;
  if (block.rock_given) {
    m.A = splat(block.A1100);
    m.A_error = splat(0.0);
    m.PGAsite = splat(block.PGAsite);
    m.PGAsite_bound = splat(0.0);
    m.ok = m.PGAsite_ok = all_lanes(true);
    return m;
  }
  Tracked lnA = log_median(rock, in, sh, {rock.rock_site, splat(0.0)});
  m.ok = admitted(lnA);
  m.A = VESK_EXP(select(m.ok, lnA.value, splat(0.0)));
  m.A_error = lnA.bound + kLibrary;
  m.PGAsite = m.PGAsite_bound = splat(0.0);
  m.PGAsite_ok = all_lanes(false);
  if (!any(short_period & m.ok)) return m;

  Site site22 = site_term(rock, in, m.A, m.A_error);
  Tracked lnB = {lnA.value - rock.rock_site, splat(0.0)};
  lnB.bound = lnA.bound + 2 * kRounding * magnitude(lnB.value) + kTiny;
  Mask ok = m.ok & site22.ok & admitted(lnB);
  Real B = VESK_EXP(select(ok, lnB.value, splat(0.0)));
  Real logB = VESK_LOG(B);
  Tracked lnPGAsite = {logB + site22.term.value, splat(0.0)};
  lnPGAsite.bound = lnB.bound + kLibrary + kLibrary * magnitude(logB) + site22.term.bound +
                    2 * kRounding * magnitude(lnPGAsite.value) + 2 * kTiny;
  m.PGAsite_ok = ok & admitted(lnPGAsite);
  m.PGAsite = VESK_EXP(select(m.PGAsite_ok, lnPGAsite.value, splat(0.0)));
  m.PGAsite_bound = (lnPGAsite.bound + kLibrary) * m.PGAsite;
  return m;
}

// The scenarios first ... first + W - 1 of the block; `r` holds their rows'
// columns, `rock` row 22's.
[[gnu::flatten]] void evaluate_vector(const LaneBlock& block, std::size_t first, const RowLanes& r,
                                      const RowLanes& rock, Mask ready) {
  const Inputs in = load_inputs(block, first);
  const Mask short_period = ~less(in.T, splat(0.0)) & less_equal(in.T, splat(wide_constant(kFloorPeriod)));
  const Shared sh = shared_factors(in);
  const Rock m = rock_motion(block, rock, in, sh, short_period);
  Mask ok = ready & all_finite(in) & m.ok & sh.ok & ~less_equal(in.Vs30, splat(0.0));

  // The median and the floor.
  Site site = site_term(r, in, m.A, m.A_error);
  Tracked lnY = log_median(r, in, sh, site.term);
  ok &= site.ok & admitted(lnY);
  Real Y = VESK_EXP(select(ok, lnY.value, splat(0.0)));
  ok &= rounds_once(Y, (lnY.bound + kLibrary) * Y);
  ok &= ~short_period | (m.PGAsite_ok & rounds_once(m.PGAsite, m.PGAsite_bound));
  Single Y32 = narrow(Y);
  Mask floored = short_period & less(wide(Y32), m.PGAsite);
  Y32 = select(floored, narrow(m.PGAsite), Y32);

  // alpha, where Vs30 < k1; exactly 0 elsewhere, as in the scalar kernel.
  Real kA = r.k2 * m.A;
  Real inverse1 = 1.0 / site.Q1;
  Real inverse2 = 1.0 / site.Q2;
  Real difference = inverse1 - inverse2;
  Real alpha = kA * difference;
  Real kA_bound = (m.A_error + 2 * kRounding) * magnitude(kA) + kTiny;
  Real difference_bound = (site.Q1_error + 2 * kRounding) * magnitude(inverse1) +
                          (site.Q2_error + 2 * kRounding) * magnitude(inverse2) +
                          2 * kRounding * magnitude(difference) + 3 * kTiny;
  Real alpha_bound = magnitude(kA) * difference_bound + magnitude(difference) * kA_bound + kA_bound * difference_bound +
                     2 * kRounding * magnitude(alpha) + kTiny;
  alpha = select(site.nonlinear, alpha, splat(0.0));
  alpha_bound = select(site.nonlinear, alpha_bound, splat(0.0));

  // The Sigma radicand, in the scalar kernel's order of operations.
  const Real YB = r.SigLnYB, PgaB = r.SigLnPgaB;
  Real G = PgaB * PgaB;
  Real alpha2 = alpha * alpha;
  Real alpha_term = alpha2 * G;
  Real partial = YB * YB + r.SigLnAF * r.SigLnAF + alpha_term;
  Real cross = wide_constant(kCrossTermFactor) * alpha * r.Rho * YB * PgaB;
  Real radicand = partial + cross;
  Real alpha2_bound = 2 * magnitude(alpha) * alpha_bound + alpha_bound * alpha_bound + 2 * kRounding * alpha2 + kTiny;
  Real radicand_bound =
      G * alpha2_bound + 2 * magnitude(r.Rho * YB * PgaB) * alpha_bound +
      2 * kRounding * (magnitude(alpha_term) + magnitude(partial) + 3 * magnitude(cross) + magnitude(radicand)) +
      4 * kTiny;
  radicand_bound = select(site.nonlinear, radicand_bound, splat(0.0));
  ok &= rounds_once(radicand, radicand_bound);
  Single radicand32 = narrow(radicand);
  ok &= ~less(wide(radicand32), splat(0.0));  // a refused root is the scalar kernel's to report

  Single Sigma = VESK_SQRT_SINGLE(radicand32);
  Single Tau = narrow(r.TauLnY);
  Single SigT = VESK_SQRT_SINGLE(narrow(wide(Sigma) * wide(Sigma) + wide(Tau) * wide(Tau)));
  Single SigArb = VESK_SQRT_SINGLE(narrow(wide(SigT) * wide(SigT) + r.SigC * r.SigC));

  const Single outputs[] = {Y32, Sigma, Tau, SigT, SigArb};
  for (std::size_t k = 0; k < vesk::lanes::kResultFloats; ++k) {
    __builtin_memcpy(block.results + k * block.stride + first, &outputs[k], sizeof(Single));
  }
  for (int l = 0; l < kLanes; ++l) block.undecided[first + l] = ok[l] == 0 ? 1 : 0;
}

}  // namespace

void VESK_ENTRY(const LaneBlock& block) {
  const LaneRow* rock_rows[kLanes];
  for (int l = 0; l < kLanes; ++l) rock_rows[l] = block.rock;
  const RowLanes rock = load_row(block, rock_rows);
  // Runs of one row are the rule: its columns stay loaded while it lasts.
  RowLanes r = rock;
  const LaneRow* loaded[kLanes] = {};
  for (std::size_t first = 0; first < block.count; first += kLanes) {
    const LaneRow* rows[kLanes];
    Mask ready;
    bool same = true;
    for (int l = 0; l < kLanes; ++l) {
      const LaneRow* row = block.rows[first + l];
      ready[l] = row != nullptr && row->ready ? -1 : 0;
      rows[l] = row != nullptr ? row : block.rock;
      same = same && rows[l] == loaded[l];
    }
    if (!any(ready)) {
      for (int l = 0; l < kLanes; ++l) block.undecided[first + l] = 1;
      continue;
    }
    if (!same) {
      r = load_row(block, rows);
      for (int l = 0; l < kLanes; ++l) loaded[l] = rows[l];
    }
    evaluate_vector(block, first, r, rock, ready);
  }
}
