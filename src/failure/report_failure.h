// The one path on which every failure ends the run: every open file is
// closed with its pending output written, the report goes to standard
// output, and the program ends with exit status 4.
#pragma once

#include "core/failure_codes.h"
#include "io/units.h"

namespace vesk::failure {

[[noreturn]] void report_failure(vesk::FailureCode code, const io::OpenFile* file);

// The outcome of a unit operation: nothing when it succeeded, else the run
// ends here, naming `file` (or no file, for a missing buffer).
void end_on_failure(const io::Outcome& outcome, const io::OpenFile& file);

}  // namespace vesk::failure
