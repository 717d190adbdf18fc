/*
 * Closes the units, then the console, and exits with 0, unless a failed unit close diverts to
 * report_failure.
 */
#include "failure/program_end.h"

#include "failure/report_failure.h"
#include "io/console.h"
#include "io/units.h"

namespace vesk::failure {

void end_program() {
  if (std::optional<io::UnitFailure> failure = io::close_open_units()) report_failure(failure->code, failure->file);
  io::close_console();
  io::end_process(0);
}

}  // namespace vesk::failure
