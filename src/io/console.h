// Thin stand-ins for the console, the environment and the process end.
#pragma once

#include <string>
#include <string_view>

namespace io {

// Writes to standard output; what the host does not take is dropped.
void write_standard_output(std::string_view text);

// The value of an environment variable, or empty when it is not set.
std::string environment_value(const char* name);

[[noreturn]] void end_process(int status);

}  // namespace io
