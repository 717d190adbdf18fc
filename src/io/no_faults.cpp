/*
 * Answers every fault query with false, so no operation fails by injection.
 */
#include "io/fault_seam.h"

namespace vesk::io {

bool fault_injected(FileOperation) { return false; }

}  // namespace vesk::io
