#include "io/console.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace io {

void write_standard_output(std::string_view text) {
  // Output nobody reads is dropped; it must not end the program on a signal
  // in place of its own exit status.
  static const bool broken_pipe_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)broken_pipe_ignored;
  while (!text.empty()) {
    ssize_t put = ::write(STDOUT_FILENO, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

void end_process(int status) { std::exit(status); }

}  // namespace io
