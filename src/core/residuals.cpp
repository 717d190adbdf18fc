#include "vesk/residuals.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include <boost/math/tools/minima.hpp>

namespace vesk {

std::string_view ResidualError::message() const {
  switch (kind) {
    case Kind::observed_not_positive: return "the recorded value is not a number above 0";
    case Kind::median_not_positive: return "the model's median is not a number above 0";
    case Kind::sigma_not_positive: return "a standard deviation of the model is not a number above 0";
    case Kind::event_out_of_order: return "an event number skips ahead of the events met so far";
    case Kind::tau_varies_within_event: return "the recordings of one event have different Tau";
    case Kind::recordings_differ: return "a later pass saw other recordings than the first";
    case Kind::passes_unfinished: return "the passes over the recordings are not finished";
    case Kind::no_records: return "no recordings";
    case Kind::event_without_records: return "an event has no recordings";
    case Kind::too_few_events: return "the fit needs two events or more";
    case Kind::no_repeated_event: return "the fit needs an event with two recordings or more";
    case Kind::no_within_event_spread: return "the residuals do not vary within any event";
    case Kind::event_sums_invalid: return "an event's mean or spread is not a finite number, or its spread is below 0";
  }
  return "unknown residual error";
}

// ---- The median ----------------------------------------------------------

namespace {

constexpr int kDigitBits = 16;
constexpr std::uint64_t kDigitMask = (std::uint64_t{1} << kDigitBits) - 1;
constexpr int kRadixPasses = 64 / kDigitBits;

// Reals in the order of their unsigned keys: the sign bit set for the
// positive ones, every bit flipped for the negative ones.
std::uint64_t order_key(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value);
  return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

double from_order_key(std::uint64_t key) {
  return std::bit_cast<double>((key >> 63) ? key & ~(std::uint64_t{1} << 63) : ~key);
}

// The shift of the digit that pass `pass` (1-based over the radix passes) counts.
int digit_shift(int pass) { return 64 - kDigitBits * pass; }

}  // namespace

void StreamedMedian::add(double value) {
  if (done_) return;
  if (pass_ == 0) {
    ++count_;
    if (count_ <= kKept) {
      kept_.push_back(value);
    } else if (!kept_.empty()) {
      kept_.clear();
      kept_.shrink_to_fit();
    }
    // Both targets count the first digit alike: one histogram serves.
    Target& first = targets_[0];
    if (first.histogram.empty()) first.histogram.assign(std::size_t{1} << kDigitBits, 0);
    ++first.histogram[order_key(value) >> digit_shift(1)];
    return;
  }
  ++counted_this_pass_;
  const std::uint64_t key = order_key(value);
  const int fixed = digit_shift(pass_);  // the bits above it are fixed
  for (Target& target : targets_) {
    if ((key >> fixed) != (target.prefix >> fixed)) continue;
    ++target.histogram[(key >> digit_shift(pass_ + 1)) & kDigitMask];
  }
}

bool StreamedMedian::next_pass() {
  if (done_) return false;
  if (pass_ == 0) {
    if (count_ == 0 || count_ <= kKept) {
      // Everything was kept: the middle values directly.
      if (count_ > 0) {
        const auto upper = kept_.begin() + static_cast<std::ptrdiff_t>(count_ / 2);
        std::nth_element(kept_.begin(), upper, kept_.end());
        double high = *upper;
        double low = high;
        if (count_ % 2 == 0) low = *std::max_element(kept_.begin(), upper);
        targets_[0].prefix = order_key(low);
        targets_[1].prefix = order_key(high);
      }
      kept_.clear();
      kept_.shrink_to_fit();
      targets_[0].histogram.clear();
      targets_[0].histogram.shrink_to_fit();
      done_ = true;
      return false;
    }
    targets_[0].rank = (count_ - 1) / 2;
    targets_[1].rank = count_ / 2;
    targets_[1].histogram = targets_[0].histogram;
  } else if (counted_this_pass_ != count_) {
    // Another set of values: the median would be wrong. Stop with none.
    count_ = 0;
    done_ = true;
    return false;
  }
  ++pass_;
  for (Target& target : targets_) {
    std::uint64_t below = 0;
    std::uint64_t digit = 0;
    while (digit <= kDigitMask && below + target.histogram[digit] <= target.rank) below += target.histogram[digit++];
    if (digit > kDigitMask) {
      // Fewer values under the prefix than before: another set of values.
      count_ = 0;
      done_ = true;
      return false;
    }
    target.rank -= below;
    target.prefix |= digit << digit_shift(pass_);
    std::fill(target.histogram.begin(), target.histogram.end(), 0);
  }
  counted_this_pass_ = 0;
  if (pass_ == kRadixPasses) {
    for (Target& target : targets_) {
      target.histogram.clear();
      target.histogram.shrink_to_fit();
    }
    done_ = true;
    return false;
  }
  return true;
}

std::optional<double> StreamedMedian::median() const {
  if (!done_ || count_ == 0) return std::nullopt;
  const double low = from_order_key(targets_[0].prefix);
  const double high = from_order_key(targets_[1].prefix);
  return low + (high - low) / 2;
}

// ---- The fit -------------------------------------------------------------
//
// With n_e recordings of event e, their mean m_e and sum of squared
// deviations W_e, the residuals' covariance within an event is
// phi^2 I + tau^2 J, whose eigenvalues are phi^2 (n_e - 1 times) and
// v_e = phi^2 + n_e tau^2 (along the event's mean). So
//   -2 ln L = N ln(2 pi) + sum_e [(n_e - 1) ln phi^2 + ln v_e + W_e / phi^2 + n_e (m_e - c)^2 / v_e].
// For a ratio lambda = tau^2 / phi^2, with w_e = n_e / (1 + n_e lambda):
//   c = sum w_e m_e / sum w_e,  phi^2 = Q / N,  Q = sum W_e + sum w_e (m_e - c)^2,
// and the profile -2 ln L - N ln(2 pi) - N is N ln(Q / N) + sum ln(1 + n_e lambda).

namespace {

struct Profile {
  double c, phi_square, value;
};

Profile profile_at(std::span<const EventResidualSums> events, double ratio, double total_spread, double records) {
  double weight_sum = 0, weighted_mean_sum = 0, log_sum = 0;
  for (const EventResidualSums& e : events) {
    const double n = static_cast<double>(e.records);
    const double w = n / (1 + n * ratio);
    weight_sum += w;
    weighted_mean_sum += w * e.mean;
    log_sum += std::log1p(n * ratio);
  }
  const double c = weighted_mean_sum / weight_sum;
  double q = total_spread;
  for (const EventResidualSums& e : events) {
    const double n = static_cast<double>(e.records);
    const double d = e.mean - c;
    q += n / (1 + n * ratio) * d * d;
  }
  const double phi_square = q / records;
  return {c, phi_square, records * std::log(phi_square) + log_sum};
}

// The log-ratio grid: lambda from e^-20 (tau negligible) to e^14 (phi
// negligible), fine enough that the refinement starts in the right basin.
constexpr double kLowestLogRatio = -20, kHighestLogRatio = 14, kLogRatioStep = 0.5;

// The inverse of a symmetric positive definite matrix's diagonal, by cofactors.
struct Covariance {
  double cc, aa, bb;
};

Covariance invert_information(const double m[3][3]) {
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c11 = m[0][0] * m[2][2] - m[0][2] * m[2][0];
  const double c22 = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  const double det = m[0][0] * c00 - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  return {c00 / det, c11 / det, c22 / det};
}

}  // namespace

Expected<ResidualFit, ResidualError> fit_event_residuals(std::span<const EventResidualSums> events) {
  using Kind = ResidualError::Kind;
  if (events.empty()) return unexpected(ResidualError{Kind::no_records});
  std::uint64_t records = 0;
  double total_spread = 0;
  for (std::size_t e = 0; e < events.size(); ++e) {
    if (events[e].records == 0) return unexpected(ResidualError{Kind::event_without_records, e});
    if (!std::isfinite(events[e].mean) || !std::isfinite(events[e].spread) || events[e].spread < 0)
      return unexpected(ResidualError{Kind::event_sums_invalid, e});
    records += events[e].records;
    total_spread += events[e].spread;
  }
  if (events.size() < 2) return unexpected(ResidualError{Kind::too_few_events});
  if (records == events.size()) return unexpected(ResidualError{Kind::no_repeated_event});
  if (!(total_spread > 0)) return unexpected(ResidualError{Kind::no_within_event_spread});
  const double n_total = static_cast<double>(records);

  auto profile_of_log_ratio = [&](double log_ratio) {
    return profile_at(events, std::exp(log_ratio), total_spread, n_total).value;
  };
  double best_log_ratio = kLowestLogRatio;
  double best_value = profile_of_log_ratio(best_log_ratio);
  for (double t = kLowestLogRatio + kLogRatioStep; t <= kHighestLogRatio; t += kLogRatioStep) {
    const double value = profile_of_log_ratio(t);
    if (value < best_value) best_value = value, best_log_ratio = t;
  }
  const double low = std::max(kLowestLogRatio, best_log_ratio - kLogRatioStep);
  const double high = std::min(kHighestLogRatio, best_log_ratio + kLogRatioStep);
  std::uintmax_t iterations = 200;
  const auto [log_ratio, refined_value] = boost::math::tools::brent_find_minima(
      profile_of_log_ratio, low, high, std::numeric_limits<double>::digits / 2, iterations);
  double ratio = std::exp(log_ratio);
  // The likelihood may be largest on the boundary tau = 0.
  if (profile_at(events, 0, total_spread, n_total).value <= refined_value) ratio = 0;

  const Profile at = profile_at(events, ratio, total_spread, n_total);
  const double a = at.phi_square, b = ratio * a;
  ResidualFit fit;
  fit.c = at.c;
  fit.phi = std::sqrt(a);
  fit.tau = std::sqrt(b);
  fit.log_likelihood = -0.5 * (n_total * std::log(2 * std::numbers::pi) + at.value + n_total);

  // The observed information in (c, phi^2, tau^2): minus the second
  // derivatives of ln L, from the per-event form above.
  double info[3][3] = {};
  for (const EventResidualSums& e : events) {
    const double n = static_cast<double>(e.records);
    const double d = e.mean - fit.c;
    const double v = a + n * b;
    const double v2 = v * v, v3 = v2 * v, d2 = d * d;
    info[0][0] += n / v;
    info[0][1] += n * d / v2;
    info[0][2] += n * n * d / v2;
    info[1][1] += 0.5 * (-(n - 1) / (a * a) - 1 / v2 + 2 * e.spread / (a * a * a) + 2 * n * d2 / v3);
    info[1][2] += 0.5 * (-n / v2 + 2 * n * n * d2 / v3);
    info[2][2] += 0.5 * (-n * n / v2 + 2 * n * n * n * d2 / v3);
  }
  info[1][0] = info[0][1];
  info[2][0] = info[0][2];
  info[2][1] = info[1][2];
  if (ratio > 0) {
    const Covariance cov = invert_information(info);
    fit.c_standard_error = std::sqrt(cov.cc);
    fit.phi_standard_error = std::sqrt(cov.aa) / (2 * fit.phi);
    fit.tau_standard_error = std::sqrt(cov.bb) / (2 * fit.tau);
  } else {
    // On the boundary only c and phi^2 vary.
    const double det = info[0][0] * info[1][1] - info[0][1] * info[1][0];
    fit.c_standard_error = std::sqrt(info[1][1] / det);
    fit.phi_standard_error = std::sqrt(info[0][0] / det) / (2 * fit.phi);
  }
  return fit;
}

// ---- The accumulator -----------------------------------------------------
//
// The between-event term and the standard deviations that normalise the
// terms. Within event e, r_s = eta + eps_s with eta ~ N(0, tau^2) and
// eps_s ~ N(0, phi_s^2) independent. Let A = sum_s 1 / phi_s^2 and
// D = 1 / tau^2 + A, so dB_e = sum_s (r_s / phi_s^2) / D
// = (A eta + sum_s eps_s / phi_s^2) / D. Then
//   Var(dB_e) = (A^2 tau^2 + A) / D^2 = A tau^2 (1 + A tau^2) / (tau^2 D)^2
//             = A tau^4 / (1 + A tau^2)                      (= tau^2 - 1 / D),
// since tau^2 D = 1 + A tau^2. For dW_s = r_s - dB_e the coefficient of eta
// is 1 - A / D = 1 / (tau^2 D), of eps_s 1 - 1 / (phi_s^2 D), of eps_k
// (k != s) -1 / (phi_k^2 D), so
//   Var(dW_s) = 1 / (tau^2 D^2) + phi_s^2 - 2 / D + 1 / (phi_s^2 D^2) + sum_{k != s} 1 / (phi_k^2 D^2)
//             = phi_s^2 - 2 / D + (1 / tau^2 + A) / D^2 = phi_s^2 - 1 / D,
// above 0 because D > 1 / phi_s^2. Var(dB_e) is taken in the first form,
// which keeps its digits when A tau^2 is small.

Expected<ResidualAccumulator::Checked, ResidualError> ResidualAccumulator::check(double observed,
                                                                                 const ModelResult& model) const {
  using Kind = ResidualError::Kind;
  if (!(std::isfinite(observed) && observed > 0)) return unexpected(ResidualError{Kind::observed_not_positive});
  if (!(std::isfinite(model.Y) && model.Y > 0)) return unexpected(ResidualError{Kind::median_not_positive});
  const double total = total_ == TotalSigma::sigt ? model.SigT : model.SigArb;
  for (const double sigma : {static_cast<double>(model.Sigma), static_cast<double>(model.Tau), total})
    if (!(std::isfinite(sigma) && sigma > 0)) return unexpected(ResidualError{Kind::sigma_not_positive});
  return Checked{std::log(observed) - std::log(static_cast<double>(model.Y)), model.Sigma, model.Tau, total};
}

void ResidualAccumulator::count_in_median(const Checked& record) {
  median_.add(std::erfc(std::fabs(record.residual / record.total) / std::numbers::sqrt2));
}

std::optional<ResidualError> ResidualAccumulator::add(std::size_t event, double observed, const ModelResult& model) {
  using Kind = ResidualError::Kind;
  if (first_pass_ended_) return ResidualError{Kind::recordings_differ};
  const auto record = check(observed, model);
  if (!record) return record.error();
  if (event > events_.size()) return ResidualError{Kind::event_out_of_order, event};
  if (event < events_.size() && event_model_[event].tau != record->tau)
    return ResidualError{Kind::tau_varies_within_event, event};
  if (event == events_.size()) {
    events_.push_back({});
    event_model_.push_back({0, 0, record->tau});
  }
  const double r = record->residual;
  EventResidualSums& sums = events_[event];
  ++sums.records;
  const double delta = r - sums.mean;
  sums.mean += delta / static_cast<double>(sums.records);
  sums.spread += delta * (r - sums.mean);
  const double phi_square = record->phi * record->phi;
  event_model_[event].precision += 1 / phi_square;
  event_model_[event].weighted += r / phi_square;

  ++records_;
  residual_sum_ += r;
  phi_square_sum_ += phi_square;
  const double z = r / record->total;
  log2_density_sum_ +=
      (-0.5 * z * z - std::log(record->total) - 0.5 * std::log(2 * std::numbers::pi)) / std::numbers::ln2;
  count_in_median(*record);
  return std::nullopt;
}

bool ResidualAccumulator::next_pass() {
  if (passes_done_) return false;
  if (first_pass_ended_ && revisited_ != records_) passes_differ_ = true;
  first_pass_ended_ = true;
  revisited_ = 0;
  const bool more = !passes_differ_ && median_.next_pass();
  if (!more) passes_done_ = true;
  return more;
}

std::optional<ResidualError> ResidualAccumulator::revisit(std::size_t event, double observed,
                                                          const ModelResult& model) {
  using Kind = ResidualError::Kind;
  const auto record = check(observed, model);
  if (!first_pass_ended_ || passes_done_ || !record || event >= events_.size() || revisited_ == records_) {
    passes_differ_ = true;
    return ResidualError{Kind::recordings_differ};
  }
  ++revisited_;
  count_in_median(*record);
  return std::nullopt;
}

std::optional<ResidualError> ResidualAccumulator::check_passes() const {
  using Kind = ResidualError::Kind;
  if (passes_differ_) return ResidualError{Kind::recordings_differ};
  if (!passes_done_) return ResidualError{Kind::passes_unfinished};
  if (records_ == 0) return ResidualError{Kind::no_records};
  return std::nullopt;
}

Expected<ResidualSummary, ResidualError> ResidualAccumulator::summary() const {
  if (auto fault = check_passes()) return unexpected(*fault);
  ResidualSummary s;
  const double n = static_cast<double>(records_);
  s.records = records_;
  s.events = events_.size();
  s.bias = residual_sum_ / n;
  s.fit = fit_event_residuals(events_);
  double tau_sum = 0;
  for (const EventModelSums& e : event_model_) tau_sum += e.tau;
  s.model_tau = tau_sum / static_cast<double>(events_.size());
  s.model_phi = std::sqrt(phi_square_sum_ / n);
  const auto likelihood = median_.median();
  if (!likelihood) return unexpected(ResidualError{ResidualError::Kind::recordings_differ});
  s.likelihood = *likelihood;
  s.log_likelihood_score = -log2_density_sum_ / n;
  return s;
}

Expected<double, ResidualError> ResidualAccumulator::between_event_term(std::size_t event) const {
  if (auto fault = check_passes()) return unexpected(*fault);
  if (event >= events_.size()) return unexpected(ResidualError{ResidualError::Kind::recordings_differ, event});
  const EventModelSums& e = event_model_[event];
  return e.weighted / (1 / (e.tau * e.tau) + e.precision);
}

Expected<RecordResiduals, ResidualError> ResidualAccumulator::terms(std::size_t event, double observed,
                                                                    const ModelResult& model) const {
  const auto between = between_event_term(event);
  if (!between) return unexpected(between.error());
  const auto record = check(observed, model);
  if (!record) return unexpected(record.error());
  if (record->tau != event_model_[event].tau)
    return unexpected(ResidualError{ResidualError::Kind::recordings_differ, event});
  const EventModelSums& e = event_model_[event];
  const double tau_square = e.tau * e.tau;
  const double d = 1 / tau_square + e.precision;
  RecordResiduals t;
  t.total = record->residual;
  t.between = *between;
  t.within = t.total - t.between;
  t.normalised_total = t.total / record->total;
  t.normalised_between = t.between / std::sqrt(e.precision * tau_square * tau_square / (1 + e.precision * tau_square));
  t.normalised_within = t.within / std::sqrt(record->phi * record->phi - 1 / d);
  return t;
}

}  // namespace vesk
