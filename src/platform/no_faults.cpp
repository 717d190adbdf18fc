/*
 * Answers false for every file operation, so no fault is injected.
 */
#include "platform/fault_seam.h"

namespace platform {

bool fault_injected(FileOperation) { return false; }

}  // namespace platform
