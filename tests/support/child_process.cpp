/*
 * Serves the child's three pipes from one poll loop. Reading one output to its end before the
 * other could stall both processes, because a child blocked on a full pipe never closes the one
 * being read. Once both outputs are closed, the remaining pipe is closed and the child is reaped,
 * in that order.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

ProgramRun finish_child(pid_t child, int output, int error, int input, std::string_view standard_input) {
  // Nothing to feed: closing at once lets the child see the end of its input.
  if (input >= 0 && standard_input.empty()) {
    ::close(input);
    input = -1;
  }
  if (input >= 0) {
    // A child that stops reading its input must fail its test, not end it.
    ::signal(SIGPIPE, SIG_IGN);
    ::fcntl(input, F_SETFL, O_NONBLOCK);
  }

  ProgramRun run;
  pollfd fds[3] = {{output, POLLIN, 0}, {error, POLLIN, 0}, {input, POLLOUT, 0}};
  std::string* sinks[2] = {&run.standard_output, &run.standard_error};
  std::size_t written = 0;
  int open_pipes = 2;
  while (open_pipes > 0) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips entries with a negative descriptor.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      ssize_t put = ::write(fds[2].fd, standard_input.data() + written, standard_input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      // Any other write error, such as a closed pipe, ends the feeding only. The outputs are still
      // read.
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == standard_input.size()) {
        ::close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  // Closing what is left open lets a child still writing run into a closed
  // pipe rather than wait for ever.
  for (pollfd& entry : fds) {
    if (entry.fd >= 0) ::close(entry.fd);
  }
  int status = 0;
  pid_t ended = -1;
  do {
    ended = ::waitpid(child, &status, 0);
  } while (ended < 0 && errno == EINTR);
  // A child ended by a signal leaves exit_status at its initial value.
  if (ended == child && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}
