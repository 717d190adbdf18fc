/*
 * Words the messages and help texts about inputs outside their ranges and results that are not
 * finite. The help texts are generated from kScenarioInputs, so a changed bound, unit or name
 * there changes them too. Most describe_ functions are handed a finding and only phrase it, while
 * describe_not_finite looks for one itself and returns nothing when the result is finite.
 */
#include "tool/validity_ranges.h"

#include <charconv>
#include <cmath>

#include "tool/number_text.h"

namespace vesk::tool {

namespace {

// Keeps trailing zeros, so 3 with one decimal reads "3.0". The buffer holds a finite float with up
// to 23 decimals: a sign, 39 digits and a point take 41 of the 64 characters.
std::string fixed_text(float value, int decimals) {
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
  return std::string(buffer, end);
}

std::string with_unit(std::string text, const ScenarioInput& input) {
  if (!input.unit.empty()) text += " " + std::string(input.unit);
  return text;
}

// "3.0 to 8.5", "0 to 300 km".
std::string range_text(const ScenarioInput& input) {
  // Reads the range without a test, so callers must pass an input that has one.
  const ValidityRange& range = *input.validity;
  return with_unit(fixed_text(range.low, range.decimals) + " to " + fixed_text(range.high, range.decimals), input);
}

}  // namespace

std::string validity_ranges_text() {
  // Inputs with the same range, one after the other, share it: "Rrup and Rjb".
  std::string text;
  std::string names, range;
  // Writes out the group of names gathered so far; before the first input there is none, and it
  // does nothing.
  auto flush = [&] {
    if (names.empty()) return;
    if (!text.empty()) text += ", ";
    text += names + " " + range;
  };
  // Mw sets the group "3.0 to 8.5"; Rrup differs, so Mw is flushed and "0 to 300 km" begins; Rjb
  // matches and joins as "Rrup and Rjb". An input without a range is passed over and does not
  // break a group.
  for (const ScenarioInput& input : kScenarioInputs) {
    if (!input.validity) continue;
    std::string this_range = range_text(input);
    // Compares the texts, unit included, so ranges that print alike are shared.
    if (this_range == range) {
      names += " and " + std::string(input.name);
      continue;
    }
    flush();
    names = input.name;
    range = std::move(this_range);
  }
  // The last group is still pending when the loop ends.
  flush();
  return text;
}

std::string describe_outside(const ScenarioInput& input, const Scenario& s) {
  return with_unit(std::string(input.name) + " " + real_text(s.*input.field), input) + " lies outside " +
         range_text(input) + ", the range the coefficients are meant for";
}

std::string describe_extreme(const ExtremeValue& extreme, const Scenario& s) {
  const ScenarioInput& input = *extreme.input;
  return with_unit(std::string(input.name) + " " + real_text(s.*input.field), input) +
         " is beyond any physical meaning: " + std::string(extreme.cause) + " (--allow-extreme takes it as it is)";
}

std::optional<std::string> describe_not_finite(const ModelResult& r, std::optional<std::size_t> row, float T,
                                               NonFiniteAllowance allowance) {
  std::optional<std::string_view> output = not_finite_output(r);
  if (!output) return std::nullopt;
  const float values[] = {r.Y, r.Sigma, r.Tau, r.SigT, r.SigArb};
  const char* names[] = {"Y", "Sigma", "Tau", "SigT", "SigArb"};
  float value = 0;
  for (std::size_t i = 0; i < std::size(values); ++i) {
    // Matched by name: the spellings above must be those not_finite_output returns, or the message
    // would show 0 as the value.
    if (*output == names[i]) value = values[i];
  }
  const std::string where =
      row ? " for row " + std::to_string(*row) + " of the coefficient table (period " + period_text(T) + ")"
          : " at period " + period_text(T);
  const std::string_view hint = allowance == NonFiniteAllowance::written ? " (--allow-nonfinite writes it)"
                                : allowance == NonFiniteAllowance::left_out_of_figure
                                    ? " (--allow-nonfinite draws the figure without it)"
                                    : "";
  return std::string(*output) + " is " + (std::isnan(value) ? std::string("nan") : real_text(value)) + where +
         ": a coefficient out of the 32-bit range, or a scenario far beyond the model's" + std::string(hint);
}

std::string physical_limits_text() {
  std::string text;
  for (const ScenarioInput& input : kScenarioInputs) {
    if (!input.limits) continue;
    const PhysicalLimits& limits = *input.limits;
    std::string bounds;
    // An infinite bound means no limit on that side and is left out.
    if (std::isfinite(limits.low)) bounds = with_unit("below " + real_text(limits.low), input);
    if (std::isfinite(limits.high)) {
      if (!bounds.empty()) bounds += " or ";
      // When the limit itself is still accepted the text says "above 50 km"; when the limit is
      // already refused it says "from 10".
      bounds += with_unit((limits.high_included ? "above " : "from ") + real_text(limits.high), input);
    }
    if (!text.empty()) text += ", ";
    text += std::string(input.name) + " " + bounds;
  }
  return text;
}

std::string ranges_footer_text(std::string_view outside) {
  return "Validity ranges (outside: " + std::string(outside) + "): " + validity_ranges_text() +
         ".\nBeyond any physical meaning (refused unless --allow-extreme): " + physical_limits_text() + ".";
}

}  // namespace vesk::tool
