// The residual statistics: the fit recovers a known truth, the between-
// and within-event terms agree with a direct matrix computation, the
// streamed median is exact past the values it keeps, and every bad input
// comes back as an error value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "support/synthetic_recordings.h"
#include "vesk/coefficients.h"
#include "vesk/residuals.h"

using namespace vesk;

namespace {

// The static local is filled on the first call and lives to the end of the program, so the tests
// of this file share one parse of the table and get it by const reference.
const CoefficientTable& shipped_table() {
  static const CoefficientTable table = *read_coefficient_file(VESK_DATA_DIR "/VESK_COEFS.TXT");
  return table;
}

// Every pass over the recordings, as a caller streams them.
ResidualAccumulator accumulate(const std::vector<SyntheticRecording>& recordings, TotalSigma total = TotalSigma::sigt) {
  // The first pass goes through add, each later one through revisit with the same recordings in
  // the same order. next_pass closes a pass and returns true while another is needed. The loop
  // must run until it returns false, since summary and terms give passes_unfinished before that.
  // Both add and revisit return an empty optional on success, hence EXPECT_FALSE.
  ResidualAccumulator residuals(total);
  for (const auto& rec : recordings) EXPECT_FALSE(residuals.add(rec.event, rec.observed, rec.model));
  while (residuals.next_pass())
    for (const auto& rec : recordings) EXPECT_FALSE(residuals.revisit(rec.event, rec.observed, rec.model));
  return residuals;
}

// The totals follow from the two parts: phi 0.5 and tau 0.3 give SigT = sqrt(0.34), about 0.583,
// and SigArb 1.2 times that, about 0.700. A NaN in either part carries into both totals, while a
// zero phi leaves them positive, so that case is wrong in phi alone.
ModelResult model_with(float Y, float phi, float tau) {
  return {Y, phi, tau, std::sqrt(phi * phi + tau * tau), 1.2f * std::sqrt(phi * phi + tau * tau)};
}

TEST(Residuals, FitFallsWithinThreeStandardErrorsOfTheTruth) {
  for (const SyntheticTruth truth :
       {SyntheticTruth{0.3, 0.4, 0.6, 60, 2, 40, 0.01f}, SyntheticTruth{-0.2, 0.25, 0.5, 120, 1, 20, 1.0f},
        SyntheticTruth{0.0, 0.6, 0.35, 80, 5, 60, -1.0f}}) {
    // The seeds are fixed, so the twelve fits, four for each truth, draw the same recordings on
    // every run; a bound of three standard errors would otherwise fail now and then by chance.
    for (std::uint64_t seed : {1u, 2u, 3u, 4u}) {
      SCOPED_TRACE(testing::Message() << "T " << truth.T << " seed " << seed);
      const auto summary = accumulate(synthetic_recordings(shipped_table(), truth, seed)).summary();
      ASSERT_TRUE(summary);
      ASSERT_TRUE(summary->fit);
      const ResidualFit& fit = *summary->fit;
      // The standard error of tau is optional: a fit that ends at tau = 0 has none, so it is
      // asserted before it is dereferenced below.
      ASSERT_TRUE(fit.tau_standard_error);
      EXPECT_NEAR(fit.c, truth.bias, 3 * fit.c_standard_error);
      EXPECT_NEAR(fit.tau, truth.tau, 3 * *fit.tau_standard_error);
      EXPECT_NEAR(fit.phi, truth.phi, 3 * fit.phi_standard_error);
      EXPECT_GT(fit.c_standard_error, 0);
      EXPECT_GT(fit.phi_standard_error, 0);
    }
  }
}

TEST(Residuals, SummaryCountsAndModelSpreads) {
  const auto recordings = synthetic_recordings(shipped_table(), {0.1, 0.3, 0.5, 25, 1, 12, 0.2f}, 7);
  const auto summary = accumulate(recordings).summary();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->records, recordings.size());
  EXPECT_EQ(summary->events, 25u);
  // The expected values are summed here straight from the recordings. Y is widened to double
  // before the logarithm, because a float logarithm would miss the 1e-12 tolerance.
  double sum = 0, phi_square = 0;
  for (const auto& rec : recordings) {
    sum += std::log(rec.observed) - std::log(static_cast<double>(rec.model.Y));
    phi_square += static_cast<double>(rec.model.Sigma) * rec.model.Sigma;
  }
  const double n = static_cast<double>(recordings.size());
  EXPECT_NEAR(summary->bias, sum / n, 1e-12);
  // The model's phi is a root mean square over the recordings, not a mean: 0.4 and 0.6 would give
  // sqrt(0.26), about 0.510, and not 0.5.
  EXPECT_NEAR(summary->model_phi, std::sqrt(phi_square / n), 1e-12);
  EXPECT_DOUBLE_EQ(summary->model_tau, recordings[0].model.Tau);
}

// A tiny linear solve, independent of the closed forms: V x = b by
// Gaussian elimination with partial pivoting.
std::vector<double> solve(std::vector<std::vector<double>> v, std::vector<double> b) {
  // Both arguments are copies that the elimination overwrites, so a caller can solve with the same
  // matrix again. With V = {{2, 1}, {1, 2}} and b = {3, 3}, f is 0.5, the second row becomes {0,
  // 1.5} with 1.5 on the right, and going back up gives x = {1, 1}.
  const std::size_t n = b.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t pivot = k;
    for (std::size_t i = k + 1; i < n; ++i)
      if (std::fabs(v[i][k]) > std::fabs(v[pivot][k])) pivot = i;
    // Matrix row and right-hand side move together, or the equations would no longer match their
    // values.
    std::swap(v[k], v[pivot]);
    std::swap(b[k], b[pivot]);
    for (std::size_t i = k + 1; i < n; ++i) {
      const double f = v[i][k] / v[k][k];
      for (std::size_t j = k; j < n; ++j) v[i][j] -= f * v[k][j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> x(n);
  // Rows are solved from the last up, since each needs the x[j] after it. The test decrements
  // after comparing, so the unsigned index stops after row 0 with no pass at a wrapped value.
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t j = i + 1; j < n; ++j) s -= v[i][j] * x[j];
    x[i] = s / v[i][i];
  }
  return x;
}

// With V = tau^2 J + diag(phi_s^2) the event's covariance, the between-event
// term is the conditional mean tau^2 1' V^-1 r, its variance tau^4 1' V^-1 1,
// and Var(r_s - dB) = V_ss - 2 tau^2 + tau^4 1' V^-1 1.
TEST(Residuals, EventTermsAgreeWithTheMatrixForm) {
  const auto recordings = synthetic_recordings(shipped_table(), {0.2, 0.35, 0.55, 6, 1, 7, 0.01f}, 11);
  const ResidualAccumulator residuals = accumulate(recordings);
  for (std::size_t e = 0; e < residuals.event_count(); ++e) {
    std::vector<const SyntheticRecording*> event;
    for (const auto& rec : recordings)
      if (rec.event == e) event.push_back(&rec);
    const std::size_t n = event.size();
    const double tau2 = static_cast<double>(event[0]->model.Tau) * event[0]->model.Tau;
    // Each entry starts as tau^2, the covariance two recordings share through their event; the
    // loop below adds phi^2 on the diagonal only. The positive diagonal terms make V positive
    // definite, so solve meets no zero pivot.
    std::vector<std::vector<double>> v(n, std::vector<double>(n, tau2));
    std::vector<double> r(n), ones(n, 1);
    for (std::size_t s = 0; s < n; ++s) {
      v[s][s] += static_cast<double>(event[s]->model.Sigma) * event[s]->model.Sigma;
      r[s] = std::log(event[s]->observed) - std::log(static_cast<double>(event[s]->model.Y));
    }
    const auto v_inverse_r = solve(v, r), v_inverse_ones = solve(v, ones);
    double between = 0, ones_v_inverse_ones = 0;
    // For an event of one recording with tau^2 = 0.09 and phi^2 = 0.25, V is 0.34 and the term is
    // 0.09 / 0.34, about 0.265 of the residual: the fewer the recordings, the more it shrinks
    // towards zero.
    for (std::size_t s = 0; s < n; ++s) between += tau2 * v_inverse_r[s], ones_v_inverse_ones += v_inverse_ones[s];
    const double between_variance = tau2 * tau2 * ones_v_inverse_ones;
    const auto term = residuals.between_event_term(e);
    ASSERT_TRUE(term);
    EXPECT_NEAR(*term, between, 1e-12);
    for (std::size_t s = 0; s < n; ++s) {
      const auto t = residuals.terms(e, event[s]->observed, event[s]->model);
      ASSERT_TRUE(t);
      EXPECT_NEAR(t->total, r[s], 1e-14);
      EXPECT_NEAR(t->between, between, 1e-12);
      EXPECT_NEAR(t->within, r[s] - between, 1e-12);
      EXPECT_NEAR(t->normalised_total, r[s] / event[s]->model.SigT, 1e-12);
      EXPECT_NEAR(t->normalised_between, between / std::sqrt(between_variance), 1e-10);
      // Reads the diagonal of v, which solve left intact. In the example of one recording this is
      // 0.34 - 0.18 + 0.0238 = 0.1838, the same as (1 - 0.265)^2 * 0.34.
      const double within_variance = v[s][s] - 2 * tau2 + between_variance;
      EXPECT_NEAR(t->normalised_within, (r[s] - between) / std::sqrt(within_variance), 1e-10);
    }
  }
}

TEST(Residuals, SigArbAsTheTotalSigma) {
  const auto recordings = synthetic_recordings(shipped_table(), {0, 0.3, 0.5, 4, 2, 3, 0.2f}, 5);
  // The choice of total sigma is made at construction and changes the divisor of the normalised
  // total from SigT to SigArb.
  const ResidualAccumulator residuals = accumulate(recordings, TotalSigma::sigarb);
  const auto& rec = recordings[0];
  const auto t = residuals.terms(rec.event, rec.observed, rec.model);
  ASSERT_TRUE(t);
  EXPECT_DOUBLE_EQ(t->normalised_total, t->total / rec.model.SigArb);
}

TEST(Residuals, StreamedMedianIsExactPastTheKeptValues) {
  std::mt19937_64 random(3);
  std::normal_distribution<double> normal(0, 1);
  // The counts straddle the limit of kept values: kKept still fits in one pass, and kKept + 1 and
  // kKept + 2 are the first odd and even counts beyond it.
  for (std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{7}, StreamedMedian::kKept,
                            StreamedMedian::kKept + 1, StreamedMedian::kKept + 2, std::size_t{200001}}) {
    SCOPED_TRACE(count);
    std::vector<double> values(count);
    // Ties, both signs and zeros of both signs.
    for (std::size_t i = 0; i < count; ++i)
      values[i] = i % 5 == 0 ? (i % 10 == 0 ? 0.0 : -0.0) : std::round(normal(random) * 64) / 8;
    StreamedMedian median;
    int passes = 0;
    // Every pass must feed the whole list again, as next_pass returning true asks for the same
    // values once more.
    do {
      ++passes;
      for (double v : values) median.add(v);
    } while (median.next_pass());
    EXPECT_EQ(passes, count <= StreamedMedian::kKept ? 1 : 4);
    std::sort(values.begin(), values.end());
    // The two middle indices coincide for an odd count (3 and 3 for 7) and are neighbours for an
    // even one (0 and 1 for 2). Zeros of either sign compare equal, so their order after sorting
    // does not matter to the exact comparison.
    const double expected = (values[(count - 1) / 2] + values[count / 2]) / 2;
    ASSERT_TRUE(median.median());
    EXPECT_EQ(*median.median(), expected);
  }
  StreamedMedian none;
  // With no values there is nothing to pass over again and no median, rather than a zero.
  EXPECT_FALSE(none.next_pass());
  EXPECT_FALSE(none.median());
}

TEST(Residuals, LikelihoodScoreOverManyRecordingsTakesMorePasses) {
  const auto recordings = synthetic_recordings(shipped_table(), {0.1, 0.3, 0.5, 2500, 20, 40, 1.0f}, 9);
  // Guards the purpose of the test: with no more than kKept recordings the median would be found
  // in a single pass.
  ASSERT_GT(recordings.size(), StreamedMedian::kKept);
  const auto summary = accumulate(recordings).summary();
  ASSERT_TRUE(summary);
  std::vector<double> p;
  // Each value is the two-sided normal tail probability of the normalised total residual z,
  // erfc(|z| / sqrt(2)): 1 at z = 0 and about 0.317 at |z| = 1. The score is the median of these,
  // compared without tolerance, so a change in the order of the arithmetic on either side can
  // break the test.
  for (const auto& rec : recordings)
    p.push_back(
        std::erfc(std::fabs((std::log(rec.observed) - std::log(static_cast<double>(rec.model.Y))) / rec.model.SigT) /
                  std::sqrt(2.0)));
  std::sort(p.begin(), p.end());
  EXPECT_EQ(summary->likelihood, (p[(p.size() - 1) / 2] + p[p.size() / 2]) / 2);
}

struct RefusedRecording {
  const char* name;
  std::size_t event;
  double observed;
  ModelResult model;
  ResidualError::Kind kind;
};

void PrintTo(const RefusedRecording& c, std::ostream* os) { *os << c.name; }

class RefusedRecordings : public testing::TestWithParam<RefusedRecording> {};

TEST_P(RefusedRecordings, ComeBackAsErrors) {
  const RefusedRecording& c = GetParam();
  ResidualAccumulator residuals;
  // One good recording comes first, so that event 0 is open with tau 0.3. The cases of a skipped
  // event and of a differing tau are wrong only in relation to it.
  ASSERT_FALSE(residuals.add(0, 0.1, model_with(0.1f, 0.5f, 0.3f)));
  const auto fault = residuals.add(c.event, c.observed, c.model);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->kind, c.kind);
  EXPECT_FALSE(fault->message().empty());
  // The refused recording left nothing behind.
  EXPECT_FALSE(residuals.next_pass());
  // The summary still succeeds with a single recording, although one event is too few for a fit.
  EXPECT_EQ(residuals.summary()->records, 1u);
}

// Inside this namespace the name hides the C library's function nan, so the double cases below
// write std::nan in full. NaN has its own cases because every ordered comparison with it is false,
// and a test such as x <= 0 would let it through.
const float nan = std::nanf("");
INSTANTIATE_TEST_SUITE_P(
    Residuals, RefusedRecordings,
    testing::Values(
        RefusedRecording{"observed_zero", 0, 0.0, model_with(0.1f, 0.5f, 0.3f),
                         ResidualError::Kind::observed_not_positive},
        RefusedRecording{"observed_negative", 0, -0.1, model_with(0.1f, 0.5f, 0.3f),
                         ResidualError::Kind::observed_not_positive},
        RefusedRecording{"observed_nan", 0, std::nan(""), model_with(0.1f, 0.5f, 0.3f),
                         ResidualError::Kind::observed_not_positive},
        RefusedRecording{"observed_infinite", 0, HUGE_VAL, model_with(0.1f, 0.5f, 0.3f),
                         ResidualError::Kind::observed_not_positive},
        RefusedRecording{"median_zero", 0, 0.1, model_with(0.0f, 0.5f, 0.3f), ResidualError::Kind::median_not_positive},
        RefusedRecording{"median_nan", 0, 0.1, model_with(nan, 0.5f, 0.3f), ResidualError::Kind::median_not_positive},
        RefusedRecording{"phi_zero", 0, 0.1, model_with(0.1f, 0.0f, 0.3f), ResidualError::Kind::sigma_not_positive},
        RefusedRecording{"tau_nan", 0, 0.1, model_with(0.1f, 0.5f, nan), ResidualError::Kind::sigma_not_positive},
        RefusedRecording{
            "total_negative", 0, 0.1, {0.1f, 0.5f, 0.3f, -0.6f, 0.7f}, ResidualError::Kind::sigma_not_positive},
        RefusedRecording{"event_skips_ahead", 2, 0.1, model_with(0.1f, 0.5f, 0.3f),
                         ResidualError::Kind::event_out_of_order},
        RefusedRecording{"tau_differs", 0, 0.1, model_with(0.1f, 0.5f, 0.31f),
                         ResidualError::Kind::tau_varies_within_event}));

TEST(Residuals, PassesOutOfStepComeBackAsErrors) {
  const auto recordings = synthetic_recordings(shipped_table(), {0, 0.3, 0.5, 3000, 20, 30, 0.01f}, 2);
  ResidualAccumulator early;
  ASSERT_FALSE(early.add(0, 0.1, model_with(0.1f, 0.5f, 0.3f)));
  // Even one recording needs the closing next_pass before results can be read. Once that has
  // returned false the set is closed, and a further add is refused as recordings_differ.
  EXPECT_EQ(early.summary().error().kind, ResidualError::Kind::passes_unfinished);
  EXPECT_EQ(early.terms(0, 0.1, model_with(0.1f, 0.5f, 0.3f)).error().kind, ResidualError::Kind::passes_unfinished);
  EXPECT_FALSE(early.next_pass());
  EXPECT_EQ(early.add(0, 0.1, model_with(0.1f, 0.5f, 0.3f))->kind, ResidualError::Kind::recordings_differ);

  // A later pass that leaves one recording out.
  ResidualAccumulator short_pass;
  for (const auto& rec : recordings) ASSERT_FALSE(short_pass.add(rec.event, rec.observed, rec.model));
  // A second pass is needed only when the recordings outnumber the kept values, hence the 3000
  // events.
  ASSERT_TRUE(short_pass.next_pass());
  for (std::size_t i = 1; i < recordings.size(); ++i)
    short_pass.revisit(recordings[i].event, recordings[i].observed, recordings[i].model);
  // The failed pass still ends a caller's while loop, since next_pass returns false; the error is
  // kept and comes out of summary.
  EXPECT_FALSE(short_pass.next_pass());
  EXPECT_EQ(short_pass.summary().error().kind, ResidualError::Kind::recordings_differ);

  ResidualAccumulator empty;
  EXPECT_FALSE(empty.next_pass());
  EXPECT_EQ(empty.summary().error().kind, ResidualError::Kind::no_records);
}

// The sums of an event are its number of recordings, its mean residual and the sum of squared
// deviations from that mean. With one recording in each event the last is zero throughout, and phi
// cannot be told apart from tau.
struct UnfittableCase {
  const char* name;
  std::vector<EventResidualSums> events;
  ResidualError::Kind kind;
};

void PrintTo(const UnfittableCase& c, std::ostream* os) { *os << c.name; }

class UnfittableResiduals : public testing::TestWithParam<UnfittableCase> {};

TEST_P(UnfittableResiduals, ComeBackAsErrors) {
  const auto fit = fit_event_residuals(GetParam().events);
  ASSERT_FALSE(fit);
  EXPECT_EQ(fit.error().kind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Residuals, UnfittableResiduals,
    testing::Values(
        UnfittableCase{"none", {}, ResidualError::Kind::no_records},
        UnfittableCase{"one_event", {{5, 0.1, 0.4}}, ResidualError::Kind::too_few_events},
        UnfittableCase{
            "an_event_without_records", {{5, 0.1, 0.4}, {0, 0, 0}}, ResidualError::Kind::event_without_records},
        UnfittableCase{
            "one_recording_each", {{1, 0.1, 0}, {1, -0.2, 0}, {1, 0.3, 0}}, ResidualError::Kind::no_repeated_event},
        UnfittableCase{"no_spread_within", {{2, 0.1, 0}, {3, -0.2, 0}}, ResidualError::Kind::no_within_event_spread},
        UnfittableCase{"spread_negative", {{2, 0.1, -1}, {3, -0.2, 1}}, ResidualError::Kind::event_sums_invalid},
        UnfittableCase{"mean_nan", {{2, std::nan(""), 1}, {3, -0.2, 1}}, ResidualError::Kind::event_sums_invalid}));

TEST(Residuals, FitWithoutBetweenEventSpreadSitsOnTheBoundary) {
  // The event means agree more closely than their within-event spread
  // implies: the likelihood is largest at tau = 0.
  const std::vector<EventResidualSums> events = {{10, 0.0, 9.0}, {10, 0.001, 9.0}, {10, -0.001, 9.0}};
  // Scatter within events alone would give a mean of ten recordings a variance of about 0.9 / 10 =
  // 0.09, while these means differ by only 0.001.
  const auto fit = fit_event_residuals(events);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->tau, 0);
  EXPECT_FALSE(fit->tau_standard_error);
  // With tau at zero, phi^2 is the whole sum of squares over N, not N - 1: 3 * 9 within the events
  // plus 10 * 0.001^2 for each of the two events off the mean, over 30, so phi is about 0.949.
  EXPECT_NEAR(fit->phi, std::sqrt(27.0 / 30.0 + (2 * 10 * 1e-6) / 30.0), 1e-12);
  // Ordinary least squares: c the mean, its variance phi^2 / N.
  EXPECT_NEAR(fit->c, 0, 1e-15);
  // In numbers, 0.949 / sqrt(30) is about 0.173.
  EXPECT_NEAR(fit->c_standard_error, fit->phi / std::sqrt(30.0), 1e-12);
}

}  // namespace
