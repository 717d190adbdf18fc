#include "vesk/scenario_inputs.h"

namespace vesk {

const ScenarioInput* find_scenario_input(std::string_view name) {
  for (const ScenarioInput& input : kScenarioInputs) {
    if (input.name == name) return &input;
  }
  return nullptr;
}

const ScenarioInput* outside_validity_range(const Scenario& s) {
  for (const ScenarioInput& input : kScenarioInputs) {
    if (!input.validity) continue;
    const float value = s.*input.field;
    if (value < input.validity->low || value > input.validity->high) return &input;
  }
  return nullptr;
}

}  // namespace vesk
