// What a fault-injection build is asked to fail: VESK_INJECT_FAULT=<name>:<N>
// names an operation and the count (from 1) of the call that fails.
//
//   constexpr std::pair<std::string_view, Step> kNames[] = {{"write", Step::write}, {"close", Step::close}};
//   const FaultPlan<Step> plan = read_fault_plan(kNames);  // VESK_INJECT_FAULT=close:2: {Step::close, 2}
#pragma once

#include <cstdlib>
#include <string_view>
#include <utility>

template <typename Operation>
struct FaultPlan {
  Operation operation{};
  long target = 0;  // 0: fail nothing
};

template <typename Operation, std::size_t Count>
FaultPlan<Operation> read_fault_plan(const std::pair<std::string_view, Operation> (&names)[Count]) {
  FaultPlan<Operation> plan;
  const char* text = std::getenv("VESK_INJECT_FAULT");
  if (text == nullptr) return plan;
  const std::string_view request(text);
  const std::size_t colon = request.find(':');
  if (colon == std::string_view::npos) return plan;
  for (const auto& [name, operation] : names) {
    if (request.substr(0, colon) == name) {
      plan.operation = operation;
      plan.target = std::strtol(text + colon + 1, nullptr, 10);
    }
  }
  return plan;
}
