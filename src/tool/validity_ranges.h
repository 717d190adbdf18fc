// The ranges of the inputs that the coefficients are meant for, as the
// tool words them. A coefficient file carries no ranges of its own: they
// are the table of inputs' (vesk/scenario_inputs.h). A scenario outside
// them is evaluated all the same, with a warning.
//
//   if (const vesk::ScenarioInput* outside = vesk::outside_validity_range(s))
//     report_warning("spectrum", describe_outside(*outside, s));
//   // "Mw 9 lies outside 3.0 to 8.5, the range the coefficients are meant for"
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/model.h"
#include "vesk/scenario_inputs.h"

namespace vesk::tool {

// "Mw 3.0 to 8.5, Rrup and Rjb 0 to 300 km", for help texts.
std::string validity_ranges_text();

// "Rrup 400 km lies outside 0 to 300 km, the range the coefficients are
// meant for"; `input` has a validity range.
std::string describe_outside(const ScenarioInput& input, const Scenario& s);

// "Z25 2000 km is beyond any physical meaning: was it given in metres?
// (--allow-extreme takes it as it is)".
std::string describe_extreme(const ExtremeValue& extreme, const Scenario& s);

// What --allow-nonfinite makes of a result that is NaN or infinite, as the
// message refusing one tells it: a table writes it, a figure is drawn
// without it, and a deaggregation, which needs every curve whole, refuses
// it all the same.
enum class NonFiniteAllowance { written, left_out_of_figure, refused_all_the_same };

// "Y is nan for row 1 of the coefficient table (period 0.01): ... (--allow-
// nonfinite writes it)", when an output of `r` is not finite; without a row
// (an interpolated period), "Y is nan at period 0.15: ...". The hint in
// parentheses is what --allow-nonfinite does where `allowance` says, none
// where it would not help.
std::optional<std::string> describe_not_finite(const ModelResult& r, std::optional<std::size_t> row, float T,
                                               NonFiniteAllowance allowance = NonFiniteAllowance::written);

// "Mw from 10, Ztor above 50 km, ...", for help texts.
std::string physical_limits_text();

// The close of a help text that evaluates scenarios, not yet wrapped:
// "Validity ranges (outside: <outside>): Mw 3.0 to 8.5, ....\nBeyond any
// physical meaning (refused unless --allow-extreme): Mw from 10, ....".
// `outside` says what a scenario outside the ranges gets: "a warning".
std::string ranges_footer_text(std::string_view outside = "a warning");

}  // namespace vesk::tool
