// SIGINT (Ctrl-C) and SIGTERM while a subcommand runs: rather than end the
// process wherever it stands, they set a flag that the long loops look at
// between whole rows (the reading of scenarios, the rows of a trellis, the
// rename of a file written whole), so that a run stops with its output
// whole and no temporary file left. The run then ends as the shell expects
// of a program a signal stopped: status 128 + the signal's number (130 for
// SIGINT, 143 for SIGTERM). A second signal of the same kind ends the
// process at once, the ordinary way.
//
//   StopSignals signals;           // for the length of the run
//   while (reader.next(block)) {
//     write(block);
//     throw_if_stopped();          // Stopped: "stopped by SIGINT", exit status 130
//   }
#pragma once

#include <exception>
#include <string>

namespace vesk::tool {

class StopSignals {
 public:
  StopSignals();   // takes SIGINT and SIGTERM over
  ~StopSignals();  // and gives them back as they were
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// The signal that asked the run to stop, or 0.
int stop_signal();

class Stopped : public std::exception {
 public:
  explicit Stopped(int signal);
  const char* what() const noexcept override { return message_.c_str(); }  // "stopped by SIGINT"
  int exit_status() const { return 128 + signal_; }

 private:
  int signal_;
  std::string message_;
};

void throw_if_stopped();

}  // namespace vesk::tool
