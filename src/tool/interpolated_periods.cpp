/*
 * Tells which periods fall between the rows of the coefficient table and words the note about
 * them. Results are counted one by one while a short list of distinct periods is kept; lists made
 * by separate parts are joined in order before the note is asked for. When the periods are known
 * beforehand, one function does it all: it looks each up, stops at the first failure, and notes
 * the rest.
 */
#include "tool/interpolated_periods.h"

#include <algorithm>
#include <bit>

#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/number_text.h"

namespace vesk::tool {

void add_exact_periods_option(CLI::App& command, bool& exact) {
  command.add_flag("--exact-periods", exact, "Refuse periods that no row of the table carries, as vesk tables does");
}

bool BetweenRows::operator()(const CoefficientTable& table, float T) {
  // The memo is asked by period alone, so answers found for one table would be given for another.
  return answers_(T, [&](float period) { return !find_period_row(table, period); });
}

void InterpolatedPeriods::name(float T) {
  // Bits are compared, not values: a NaN would never equal itself and would fill the list with
  // repeats.
  const auto same = [T](float named) { return std::bit_cast<std::uint32_t>(named) == std::bit_cast<std::uint32_t>(T); };
  if (std::find_if(named_.begin(), named_.end(), same) != named_.end()) return;
  if (named_.size() < kNamed) named_.push_back(T);
  else more_ = true;
}

void InterpolatedPeriods::add(float T) {
  ++results_;
  name(T);
}

void InterpolatedPeriods::add(const InterpolatedPeriods& later) {
  for (float T : later.named_) name(T);
  // The later part's unnamed periods are not in its list, so its flag must be carried over.
  more_ = more_ || later.more_;
  results_ += later.results_;
}

std::optional<std::string> InterpolatedPeriods::note(std::string_view noun) const {
  if (results_ == 0) return std::nullopt;
  std::string text = "results at ";
  for (std::size_t i = 0; i < named_.size(); ++i) {
    // "and" is kept for the last name of a complete list; otherwise it goes before "other
    // periods".
    if (i != 0) text += i + 1 == named_.size() && !more_ ? " and " : ", ";
    text += real_text(named_[i]);
  }
  text += more_ ? " s and other periods" : " s";
  text += " are interpolated between the table's periods (" + std::to_string(results_) + " " + std::string(noun) +
          (results_ == 1 ? "" : "s") + "; --exact-periods refuses such periods)";
  return text;
}

std::optional<std::vector<bool>> interpolated_table_periods(std::string_view command, const CoefficientTable& table,
                                                            std::span<const float> periods, bool exact) {
  InterpolatedPeriods interpolated;
  std::vector<bool> between;
  for (float period : periods) {
    Expected<PeriodRows, EvaluationError> rows = find_period_rows(table, period, period_rule(exact));
    if (!rows) {
      report_error(command, evaluation_error_message(table, period, rows.error()));
      return std::nullopt;
    }
    if (rows->interpolated()) interpolated.add(period);
    between.push_back(rows->interpolated());
  }
  if (std::optional<std::string> note = interpolated.note("period")) report_note(command, *note);
  return between;
}

}  // namespace vesk::tool
