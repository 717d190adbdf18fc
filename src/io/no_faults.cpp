#include "io/fault_seam.h"

namespace io {

bool fault_injected(FileOperation) { return false; }

}  // namespace io
