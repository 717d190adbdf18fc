// The library's residual statistics for the Python tests to hold against
// statsmodels and scipy, free of any Python binding.
//
//   vesk_residual_reference [--sigarb] < recordings > results
//     reads one recording a line: event observed Y Sigma Tau SigT SigArb
//     (events numbered 0, 1, ... as they appear) and writes the summary
//     line: records events bias c c_se tau tau_se phi phi_se log_likelihood
//     model_tau model_phi LH LLH (a missing standard error or fit as nan),
//     then one line a recording: total between within and the three
//     normalised;
//   vesk_residual_reference --synthetic COEFFICIENT_FILE BIAS TAU PHI EVENTS FEWEST MOST T SEED
//     writes the synthetic recordings of the C++ tests in the form above.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "support/synthetic_recordings.h"
#include "vesk/coefficients.h"
#include "vesk/residuals.h"

namespace {

struct Line {
  std::size_t event;
  double observed;
  vesk::ModelResult model;
};

int synthetic(char** argv) {
  auto table = vesk::read_coefficient_file(argv[0]);
  if (!table) {
    std::fprintf(stderr, "%s\n", vesk::describe(table.error()).c_str());
    return 1;
  }
  SyntheticTruth truth{std::atof(argv[1]),
                       std::atof(argv[2]),
                       std::atof(argv[3]),
                       std::strtoull(argv[4], nullptr, 10),
                       std::strtoull(argv[5], nullptr, 10),
                       std::strtoull(argv[6], nullptr, 10),
                       static_cast<float>(std::atof(argv[7]))};
  for (const auto& r : synthetic_recordings(*table, truth, std::strtoull(argv[8], nullptr, 10)))
    std::printf("%zu %.17g %.9g %.9g %.9g %.9g %.9g\n", r.event, r.observed, r.model.Y, r.model.Sigma, r.model.Tau,
                r.model.SigT, r.model.SigArb);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 11 && std::strcmp(argv[1], "--synthetic") == 0) return synthetic(argv + 2);
  const bool sigarb = argc > 1 && std::strcmp(argv[1], "--sigarb") == 0;
  std::vector<Line> lines;
  Line l{};
  while (std::scanf("%zu %lf %f %f %f %f %f", &l.event, &l.observed, &l.model.Y, &l.model.Sigma, &l.model.Tau,
                    &l.model.SigT, &l.model.SigArb) == 7)
    lines.push_back(l);
  vesk::ResidualAccumulator residuals(sigarb ? vesk::TotalSigma::sigarb : vesk::TotalSigma::sigt);
  for (const Line& r : lines)
    if (auto fault = residuals.add(r.event, r.observed, r.model)) {
      std::fprintf(stderr, "%s\n", std::string(fault->message()).c_str());
      return 1;
    }
  while (residuals.next_pass())
    for (const Line& r : lines) residuals.revisit(r.event, r.observed, r.model);
  auto summary = residuals.summary();
  if (!summary) {
    std::fprintf(stderr, "%s\n", std::string(summary.error().message()).c_str());
    return 1;
  }
  const double none = std::numeric_limits<double>::quiet_NaN();
  const vesk::ResidualFit fit =
      summary->fit ? *summary->fit : vesk::ResidualFit{none, none, none, none, none, none, none};
  std::printf("%zu %zu %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", summary->records,
              summary->events, summary->bias, fit.c, fit.c_standard_error, fit.tau,
              fit.tau_standard_error.value_or(none), fit.phi, fit.phi_standard_error, fit.log_likelihood,
              summary->model_tau, summary->model_phi, summary->likelihood, summary->log_likelihood_score);
  for (const Line& r : lines) {
    auto t = residuals.terms(r.event, r.observed, r.model);
    if (!t) return 1;
    std::printf("%.17g %.17g %.17g %.17g %.17g %.17g\n", t->total, t->between, t->within, t->normalised_total,
                t->normalised_between, t->normalised_within);
  }
  return std::ferror(stdout) ? 1 : 0;
}
