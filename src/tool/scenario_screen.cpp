/*
 * Puts each scenario through the model's rules, then the physical limits, then the validity
 * ranges, where the first two refuse it with a message and the last only adds to the count that
 * warn() reports once the sweep is done.
 */
#include "tool/scenario_screen.h"

#include "tool/command.h"
#include "tool/number_text.h"
#include "tool/validity_ranges.h"
#include "vesk/scenario_inputs.h"

namespace vesk::tool {

std::optional<std::string> ScenarioScreen::refused(const Scenario& s) {
  const std::string scenario =
      "the scenario Mw " + real_text(s.Mw) + ", Rrup " + real_text(s.Rrup) + ", Rjb " + real_text(s.Rjb);
  if (std::optional<ScenarioProblem> problem = check_scenario(s)) {
    // A sweep that starts nearer than the top of the rupture: say where it may start.
    const std::string hint = s.Rrup >= 0 && s.Rrup < s.Ztor ? " (Ztor " + real_text(s.Ztor) + " km; --rrup from " +
                                                                  real_text(s.Ztor) + " starts there)"
                                                            : "";
    return scenario + " is refused: " + std::string(problem->rule) + hint;
  }
  // Found even with allow_extreme_ set, but then the scenario goes on to the range check and can
  // still count towards the warning.
  if (std::optional<ExtremeValue> extreme = beyond_physical_limits(s); extreme && !allow_extreme_) {
    return scenario + " is refused: " + describe_extreme(*extreme, s);
  }
  if (const ScenarioInput* input = outside_validity_range(s)) {
    // Only the first text is kept; three scenarios outside give it with "(3 points in all)".
    if (outside_++ == 0) first_outside_ = describe_outside(*input, s);
  }
  return std::nullopt;
}

void ScenarioScreen::warn(std::string_view command) const {
  if (outside_ == 0) return;
  report_warning(command, first_outside_ + (outside_ > 1 ? " (" + std::to_string(outside_) + " points in all)" : ""));
}

}  // namespace vesk::tool
