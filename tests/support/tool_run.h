// Running the built `vesk` with arguments and standard input, in a folder
// of its own.
#pragma once

#include <string>
#include <vector>

#include "support/program_run.h"

struct ToolRunOptions {
  std::vector<std::string> environment{};  // NAME=value entries beside PATH
  // As a user without privileges (nobody) when the test runs as root, so
  // that a folder's permissions hold for the tool as they would for a user.
  bool without_privileges = false;
};

ProgramRun run_tool(const std::string& program, const std::string& folder, const std::vector<std::string>& arguments,
                    const std::string& standard_input = "", const ToolRunOptions& options = {});
