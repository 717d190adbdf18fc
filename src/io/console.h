// Thin stand-ins for the console, the environment and the process end.
#pragma once

#include <cstddef>
#include <string_view>

namespace vesk::io {

// Writes to standard output; what the host does not take is dropped.
void write_standard_output(std::string_view text);

// The same for a console line: how many of its bytes the host took.
std::size_t write_console_text(std::string_view text);

// The value of an environment variable, or empty when it is not set.
std::string_view environment_value(const char* name);

[[noreturn]] void end_process(int status);

}  // namespace vesk::io
