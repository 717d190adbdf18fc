// The tool's write seam, as its fault-injection build has it:
// VESK_INJECT_FAULT=<step>:<N> fails the Nth step of that kind (counting
// from 1; create, write, sync, close, rename) and no other. Temporary names
// start from number 0, so that a test knows the first one a run tries:
// ".NAME.vesk-aaaaaa".
#include <string_view>
#include <utility>

#include "fault_plan.h"
#include "tool/write_seam.h"

namespace vesk::tool {

bool write_fault_injected(WriteStep step) {
  static constexpr std::pair<std::string_view, WriteStep> kNames[] = {{"create", WriteStep::create},
                                                                      {"write", WriteStep::write},
                                                                      {"sync", WriteStep::sync},
                                                                      {"close", WriteStep::close},
                                                                      {"rename", WriteStep::rename}};
  static const FaultPlan<WriteStep> plan = read_fault_plan(kNames);
  static long counts[static_cast<int>(WriteStep::rename) + 1] = {};
  const long count = ++counts[static_cast<int>(step)];
  return plan.target > 0 && step == plan.operation && count == plan.target;
}

std::uint64_t temporary_name_seed() { return 0; }

}  // namespace vesk::tool
