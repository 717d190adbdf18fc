#include "failure/program_end.h"

#include "failure/open_files.h"
#include "platform/console.h"

void end_program() {
  close_open_units();
  close_console();
  platform::end_process(0);
}
