// Running the built `vesk` with arguments and standard input, in a folder
// of its own.
#pragma once

#include <string>
#include <vector>

#include "support/program_run.h"

ProgramRun run_tool(const std::string& program, const std::string& folder, const std::vector<std::string>& arguments,
                    const std::string& standard_input = "");
