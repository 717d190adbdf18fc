/*
 * Builds a scenario from the inputs table's defaults and computes the spaced values, distances and
 * motions that a sweep uses.
 */
#include "vesk/sweeps.h"

#include <cmath>

#include "vesk/scenario_inputs.h"

namespace vesk {

Scenario default_scenario() {
  Scenario s;
  for (const ScenarioInput& input : kScenarioInputs) {
    if (input.default_value) s.*input.field = *input.default_value;
  }
  return s;
}

std::vector<float> log_spaced(float first, float last, std::size_t count) {
  std::vector<float> values;
  values.reserve(count);
  if (count == 0) return values;
  if (count == 1) return {first};
  // Both ends must be above 0; 1 to 100 in 3 values puts 10 in the middle.
  const double low = std::log10(static_cast<double>(first));
  const double span = std::log10(static_cast<double>(last)) - low;
  for (std::size_t i = 0; i < count; ++i) {
    // The ends are stored as given, since log10 and pow could miss them by rounding.
    if (i == 0) {
      values.push_back(first);
    } else if (i + 1 == count) {
      values.push_back(last);
    } else {
      const double fraction = static_cast<double>(i) / static_cast<double>(count - 1);
      values.push_back(static_cast<float>(std::pow(10.0, low + span * fraction)));
    }
  }
  return values;
}

float rjb_for_vertical_rupture(float Rrup, float Ztor) {
  // Rrup 5 and Ztor 3 give 4; a Ztor beyond Rrup gives 0, not NaN.
  const double squared = static_cast<double>(Rrup) * Rrup - static_cast<double>(Ztor) * Ztor;
  return static_cast<float>(std::sqrt(squared > 0.0 ? squared : 0.0));
}

double motion_at_epsilon(float Y, float SigT, double epsilon) {
  return static_cast<double>(Y) * std::exp(epsilon * static_cast<double>(SigT));
}

}  // namespace vesk
