// Results at periods between the table's rows, as the tools mark them: the
// option --exact-periods that refuses such periods, the output column
// `interpolated`, and the one-line note on standard error that names them.
//
//   InterpolatedPeriods seen;
//   for (float T : {0.33f, 0.6f, 0.33f}) seen.add(T);
//   if (auto note = seen.note("row")) report_note("scenarios", *note);
//   // vesk scenarios: note: results at 0.33 and 0.6 s are interpolated between the
//   // table's periods (3 rows; --exact-periods refuses such periods)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "tool/period_memo.h"
#include "vesk/coefficients.h"
#include "vesk/model.h"

namespace vesk::tool {

inline constexpr std::string_view kInterpolatedColumn = "interpolated";

// --exact-periods, false unless given.
void add_exact_periods_option(CLI::App& command, bool& exact);
inline PeriodRule period_rule(bool exact) { return exact ? PeriodRule::exact : PeriodRule::interpolated; }

// Whether a period lies between the table's rows (no row carries it), for
// the rows of a block in turn, each of one table.
class BetweenRows {
 public:
  bool operator()(const CoefficientTable& table, float T);

 private:
  PeriodMemo<bool> answers_;
};

// The interpolated results of a run: how many, and their first few
// periods in the order met.
class InterpolatedPeriods {
 public:
  void add(float T);
  // Another part's results, which came after these.
  void add(const InterpolatedPeriods& later);

  // The note, `noun` counting the results ("row", "point"); nothing when
  // no result was interpolated.
  std::optional<std::string> note(std::string_view noun) const;

 private:
  static constexpr std::size_t kNamed = 5;  // the note names no more; memory stays bounded
  void name(float T);

  std::vector<float> named_;
  bool more_ = false;  // periods beyond those named
  std::uint64_t results_ = 0;
};

// For each of `periods`, whether the table gives it between two of its
// rows, with the note that names those; nothing after the first period the
// table cannot give (under --exact-periods, one on none of its rows) has
// been reported.
std::optional<std::vector<bool>> interpolated_table_periods(std::string_view command, const CoefficientTable& table,
                                                            std::span<const float> periods, bool exact);

}  // namespace vesk::tool
