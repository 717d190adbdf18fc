// The run of `vesk residuals`, shared with the figure that draws it (vesk
// plot residuals): its input options, read and checked by one piece of
// code, and what it computes, before it is written as a table or drawn.
//
//   ResidualsOptions options;                    // filled by add_residuals_options
//   RecordingVisitor keep = [&](const RecordingTerms& r) { use(r.terms.within); return std::nullopt; };
//   std::optional<ResidualsResult> result = compute_residuals("plot residuals", options, &keep);
//   if (!result) return kDataFault;              // the fault reported, as "vesk plot residuals: ..."
//   double bias = result->summaries[0][0].bias;  // the first file's first measure
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "tool/coefficient_loading.h"
#include "vesk/model.h"
#include "vesk/residuals.h"

namespace vesk::tool {

struct ResidualsOptions {
  std::vector<std::string> coefficient_files = {std::string(kDefaultCoefficientFile)};
  std::string flatfile;
  std::string imts;
  std::string event_column = "event";
  std::string columns;                      // ngaw2, or empty
  std::vector<std::string> column_entries;  // KEY=NAME
  std::string sigma = "sigt";
  unsigned threads = 0;
  bool exact_periods = false;
};

// Who reads the flatfile: the table takes several coefficient files and
// standard input; the figure one file, read twice.
enum class ResidualsReader { table, figure };

// FLATFILE, --coefs, --imt, --exact-periods, --columns, --column,
// --event-column, --sigma and --threads.
void add_residuals_options(CLI::App& command, ResidualsOptions& options, ResidualsReader reader);

// An observed intensity measure of the flatfile: its period and its name.
struct ResidualMeasure {
  float period = 0;
  std::string name;  // PGA, SA(1.0)
};

// One recording's terms of one measure, in input order, at the reading
// after the summaries are known.
struct RecordingTerms {
  std::size_t file = 0;  // of ResidualsOptions::coefficient_files
  std::size_t measure = 0;
  std::string_view measure_name;
  std::string_view event;
  std::size_t event_number = 0;  // 0, 1, ... as the measure's recordings first name the events
  std::uint64_t line = 0;
  const Scenario& scenario;
  double observed = 0;
  const ModelResult& model;
  const RecordResiduals& terms;
};
// A fault it returns ends the run, reported under the command.
using RecordingVisitor = std::function<std::optional<std::string>(const RecordingTerms&)>;

struct ResidualsResult {
  std::vector<ResidualMeasure> measures;
  // By file, by measure; NaN where a value cannot be had (with a warning).
  std::vector<std::vector<ResidualSummary>> summaries;
};

// Every reading of the flatfile the summaries need, and with `visitor` one
// more, each recording's terms through it; nothing after a fault reported
// under `command`. Usage errors are thrown as CLI::ValidationError.
std::optional<ResidualsResult> compute_residuals(std::string_view command, const ResidualsOptions& options,
                                                 const RecordingVisitor* visitor);

}  // namespace vesk::tool
