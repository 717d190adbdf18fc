// A seam for tests, as the table program has one for its file layer: the
// tool's own build fails no step of writing a file and names its temporary
// files at random; a test build can fail the Nth step of a kind and make
// the temporary names predictable, to show what each failure leaves behind.
#pragma once

#include <cstdint>

namespace vesk::tool {

enum class WriteStep { create, write, sync, close, rename };

bool write_fault_injected(WriteStep step);

// Where the numbers of a run's temporary names start.
std::uint64_t temporary_name_seed();

}  // namespace vesk::tool
