// The end of every run a test starts: the child's standard output and error
// read until it closes both, its standard input fed to it meanwhile, and
// the child waited for, so that nothing of one run is left running when the
// next one starts.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "support/program_run.h"

// `output` and `error` are the read ends of the child's standard output and
// error, `input` the write end of its standard input or -1 when it has
// none; all of them are closed on return. For example, a child that echoes
// its input gives {0, "ab", ""} for `standard_input` "ab".
ProgramRun finish_child(pid_t child, int output, int error, int input, std::string_view standard_input);
