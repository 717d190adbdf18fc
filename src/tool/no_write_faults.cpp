// The seam of the tool's own build. Alone in its file, so that a test build
// that defines these functions itself takes its own and not these.
#include <chrono>
#include <random>

#include "tool/write_seam.h"

namespace vesk::tool {

bool write_fault_injected(WriteStep) { return false; }

std::uint64_t temporary_name_seed() {
  try {
    std::random_device source;
    return (static_cast<std::uint64_t>(source()) << 32) ^ source();
  } catch (const std::exception&) {
    // No source of randomness: names that another user cannot guess as
    // easily are still taken one by one, each only if it is not there.
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
}

}  // namespace vesk::tool
