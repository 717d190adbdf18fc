// Residuals of recorded motions against the model, for one intensity
// measure: per recording the total residual r = ln(observed) - ln(Y), its
// event's between-event term dB_e and the within-event term dW = r - dB_e,
// each also divided by its standard deviation; per measure the bias, the
// maximum-likelihood fit of r_es = c + eta_e + eps_es and the two scores LH
// and LLH. Memory grows with the events, never with the recordings: the
// recordings are streamed, the first pass with add(), then as many passes
// with revisit() as next_pass() asks (the median of LH is exact: past 65,536
// recordings it takes three more passes), then once more for the
// per-recording terms.
//
//   vesk::ResidualAccumulator residuals;             // total sigma: SigT
//   for (const Recording& rec : recordings)          // events numbered 0, 1, ... as they appear
//     if (auto fault = residuals.add(rec.event, rec.pga, rec.model)) return report(*fault);
//   while (residuals.next_pass())
//     for (const Recording& rec : recordings) residuals.revisit(rec.event, rec.pga, rec.model);
//   auto summary = residuals.summary();              // bias, fit, LH, LLH
//   for (const Recording& rec : recordings)
//     write(residuals.terms(rec.event, rec.pga, rec.model));  // r, dB_e, dW and normalised
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vesk/expected.h"
#include "vesk/model.h"

namespace vesk {

struct ResidualError {
  enum class Kind {
    observed_not_positive,    // the recorded value is not a finite number above 0
    median_not_positive,      // the model's Y is not a finite number above 0
    sigma_not_positive,       // the model's Sigma, Tau or total sigma is not finite and above 0
    event_out_of_order,       // an event number above the count of events so far
    tau_varies_within_event,  // one event's recordings with different Tau
    recordings_differ,        // a later pass with other recordings than add() had
    passes_unfinished,        // summary() or terms() before next_pass() said false
    no_records,
    event_without_records,   // `event` was counted but has no recording
    too_few_events,          // the fit needs two events or more
    no_repeated_event,       // the fit needs an event with two recordings or more
    no_within_event_spread,  // every event's residuals equal: phi_fit would be 0
    event_sums_invalid,      // fit_event_residuals() given a mean or spread that is not finite, or a spread below 0
  };
  Kind kind;
  std::size_t event = 0;  // for event_out_of_order, tau_varies_within_event, event_without_records
  std::string_view message() const;
};

// Which of the model's standard deviations is the total sigma of r.
enum class TotalSigma { sigt, sigarb };

// Of one recording: the total, between-event and within-event residuals
// (natural-log units) and each divided by its standard deviation under the
// model.
struct RecordResiduals {
  double total = 0, between = 0, within = 0;
  double normalised_total = 0, normalised_between = 0, normalised_within = 0;
};

// The maximum-likelihood fit of r_es = c + eta_e + eps_es, eta_e ~ N(0, tau^2),
// eps_es ~ N(0, phi^2), with standard errors from the observed information.
// When the likelihood is largest at tau = 0, tau is 0 and has no standard
// error. The ratio tau^2 / phi^2 is searched up to e^14; a standard error is
// NaN where the information is not positive definite.
struct ResidualFit {
  double c = 0, c_standard_error = 0;
  double tau = 0;
  std::optional<double> tau_standard_error;
  double phi = 0, phi_standard_error = 0;
  double log_likelihood = 0;  // natural log, at the fit
};

struct ResidualSummary {
  std::size_t records = 0, events = 0;
  double bias = 0;  // the mean total residual
  Expected<ResidualFit, ResidualError> fit = unexpected(ResidualError{ResidualError::Kind::no_records});
  double model_tau = 0;  // the model's Tau, averaged over the events
  double model_phi = 0;  // the root mean square of the model's Sigma over the recordings
  // LH: the median over the recordings of 2 (1 - Phi(|r / sigma_total|));
  // LLH: -(1/N) sum of log2 of the normal density of ln(observed) with mean
  // ln(Y) and standard deviation sigma_total.
  double likelihood = 0, log_likelihood_score = 0;
};

// The exact median of a stream of reals in bounded memory: up to 65,536
// values are kept and the median is known after one pass; past that, the
// same values are passed again (in any order) three more times, each pass
// fixing 16 more bits of the two middle values' bit patterns.
//
//   vesk::StreamedMedian m;
//   do for (double v : values) m.add(v); while (m.next_pass());
//   double middle = *m.median();
class StreamedMedian {
 public:
  static constexpr std::size_t kKept = 1 << 16;
  void add(double value);  // not NaN
  // Ends the pass just made; true when another is needed.
  bool next_pass();
  std::uint64_t count() const { return count_; }
  // The median (the mean of the two middle values for an even count), once
  // next_pass() said false; none for no values.
  std::optional<double> median() const;

 private:
  struct Target {
    std::uint64_t rank = 0;    // among the values whose pattern begins with `prefix`
    std::uint64_t prefix = 0;  // the bits fixed so far
    std::vector<std::uint64_t> histogram;
  };
  std::array<Target, 2> targets_;  // the lower and upper middle value
  std::vector<double> kept_;
  std::uint64_t count_ = 0, counted_this_pass_ = 0;
  int pass_ = 0;  // passes ended
  bool done_ = false;
};

// One event's residuals: their count, mean and sum of squared deviations
// from the mean.
struct EventResidualSums {
  std::uint64_t records = 0;
  double mean = 0, spread = 0;
};

// The fit from the events' sums alone: memory and time grow with the
// events. The profile likelihood over the variance ratio tau^2 / phi^2 is
// searched on a grid of its logarithm and refined by Brent's method; c and
// phi^2 have closed forms for a given ratio. Standard errors come from the
// observed information in (c, phi^2, tau^2), carried over to phi and tau.
Expected<ResidualFit, ResidualError> fit_event_residuals(std::span<const EventResidualSums> events);

class ResidualAccumulator {
 public:
  explicit ResidualAccumulator(TotalSigma total = TotalSigma::sigt) : total_(total) {}

  // The first pass: every recording once. `event` is 0 for the first event
  // met, then either a number already met or the count of events so far.
  // A refused recording leaves the accumulator as it was.
  std::optional<ResidualError> add(std::size_t event, double observed, const ModelResult& model);

  // Ends the pass just made; true when another pass of the same recordings
  // (in any order) through revisit() is needed.
  bool next_pass();
  std::optional<ResidualError> revisit(std::size_t event, double observed, const ModelResult& model);

  Expected<ResidualSummary, ResidualError> summary() const;
  Expected<RecordResiduals, ResidualError> terms(std::size_t event, double observed, const ModelResult& model) const;

  std::size_t event_count() const { return events_.size(); }
  // dB_e of one event, after the passes.
  Expected<double, ResidualError> between_event_term(std::size_t event) const;

 private:
  struct EventModelSums {
    double precision = 0;  // sum of 1 / phi_s^2
    double weighted = 0;   // sum of r_es / phi_s^2
    double tau = 0;
  };
  struct Checked {
    double residual, phi, tau, total;
  };
  Expected<Checked, ResidualError> check(double observed, const ModelResult& model) const;
  std::optional<ResidualError> check_passes() const;
  void count_in_median(const Checked& record);

  TotalSigma total_;
  std::vector<EventResidualSums> events_;
  std::vector<EventModelSums> event_model_;
  std::uint64_t records_ = 0;
  double residual_sum_ = 0, phi_square_sum_ = 0, log2_density_sum_ = 0;
  StreamedMedian median_;  // of 2 (1 - Phi(|r / sigma_total|))
  std::uint64_t revisited_ = 0;
  bool first_pass_ended_ = false, passes_done_ = false, passes_differ_ = false;
};

}  // namespace vesk
