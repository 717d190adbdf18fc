#include "io/console.h"

#include "io/fault_seam.h"

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace vesk::io {

namespace {

std::size_t write_all_taken(std::string_view text) {
  // Output nobody reads is dropped; it must not end the program on a signal
  // in place of its own exit status.
  static const bool broken_pipe_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)broken_pipe_ignored;
  std::size_t taken = 0;
  while (taken < text.size()) {
    ssize_t put = ::write(STDOUT_FILENO, text.data() + taken, text.size() - taken);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    taken += static_cast<std::size_t>(put);
  }
  return taken;
}

}  // namespace

void write_standard_output(std::string_view text) { write_all_taken(text); }

std::size_t write_console_text(std::string_view text) {
  if (fault_injected(FileOperation::console)) return 0;
  return write_all_taken(text);
}

std::string_view environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

void end_process(int status) { std::exit(status); }

}  // namespace vesk::io
