// How the subcommands of `vesk` meet: each adds itself to the application
// with add_command, and its run, called when the user picked it, leaves the
// exit status. Messages go to standard error as "vesk <command>: ...".
//
//   struct Options { CommonOptions common; std::string Mw; };
//   int run(const Options& options) {
//     std::string out = ...;
//     return write_or_report("spectrum", out);   // kSuccess, or kDataFault after saying so
//   }
//   void add_spectrum_command(CLI::App& app, CommandStatus& status) {
//     auto [command, options] = add_command<Options>(app, status, "spectrum", "Every period ...", run);
//     command->add_option("--mw", options->Mw, "Moment magnitude");
//   }
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <CLI/CLI.hpp>

#include "tool/output.h"

namespace vesk::tool {

// Across vesk: 0 success, 1 a fault in the data or a failed file operation,
// 2 a usage error.
inline constexpr int kSuccess = 0;
inline constexpr int kDataFault = 1;
inline constexpr int kUsageError = 2;

struct CommandStatus {
  int exit_status = kSuccess;
};

// Runs a subcommand and gives its exit status, so that nothing it throws
// ends the process unreported. SIGINT and SIGTERM stop the run as
// tool/stop_signals.h says. A usage error (CLI::Error) passes on to the
// parser; any other exception ends the run with one line, "vesk <command>:
// out of memory" or the exception's own words, and kDataFault; a stop
// signal, during the run or after it, with "stopped by SIGINT" and 128 +
// the signal's number.
int run_guarded(std::string_view command, const std::function<int()>& run);

// The line that a stop or an exception caught outside any run ends with
// (main's last catch); its exit status.
int report_exception(std::string_view command, std::exception_ptr error);

// A subcommand whose options live as long as the application, and whose
// callback leaves run's exit status in `status`.
template <typename Options>
std::pair<CLI::App*, std::shared_ptr<Options>> add_command(CLI::App& app, CommandStatus& status, std::string name,
                                                           std::string summary, int (*run)(const Options&)) {
  auto options = std::make_shared<Options>();
  // "plot trellis" for a subcommand of a subcommand, as its messages name it.
  const std::string path = app.get_parent() != nullptr ? app.get_name() + " " + name : name;
  CLI::App* command = app.add_subcommand(std::move(name), std::move(summary));
  command->callback(
      [options, run, &status, path] { status.exit_status = run_guarded(path, [&] { return run(*options); }); });
  return {command, options};
}

// "vesk <command>: <message>", "vesk <command>: warning: <message>" and
// "vesk <command>: note: <message>" on standard error, as one line: control
// bytes in the message (a NUL, a CR or a line feed from the input it
// quotes) are written as printable(). After set_quiet(true) (--quiet)
// warnings and notes are left out, never errors.
void report_error(std::string_view command, std::string_view message);
void report_warning(std::string_view command, std::string_view message);
void report_note(std::string_view command, std::string_view message);
void set_quiet(bool quiet);

// What a streaming subcommand says when the system starts fewer worker
// threads than asked (run_in_order's last argument): the run goes on with
// those that started.
inline auto warn_of_fewer_threads(std::string_view command) {
  return [command](unsigned asked, unsigned working, const std::system_error& error) {
    report_warning(command, "cannot start " + std::to_string(asked) + " threads: " + error.code().message() +
                                "; going on with " + std::to_string(working));
  };
}

// The text with every control byte written as an escape: "\0", "\r",
// "\n", "\t", other ones and DEL as "\x1b"; other bytes as they are.
std::string printable(std::string_view text);

// The option's value as a whole number from `least` to `most`: "--threads:
// \"abc\" is not a whole number", "--threads: 0 lies outside 1 to 1024".
CLI::Validator whole_number_from(std::size_t least, std::size_t most);

// Every subcommand's end: `bytes` written whole to the file `path`, or to
// standard output for "-" (write_output): kSuccess, or kDataFault after
// "cannot write <path>: <cause>" has been reported.
int write_or_report(std::string_view command, std::string_view bytes, const std::string& path = "-");

// Files that are one unit (a figure and its data), by write_files_whole.
int write_or_report(std::string_view command, std::span<const WholeFile> files);

// --threads N, for the subcommands that stream through worker threads
// (0, the default, is one a core: worker_threads in tool/ordered_pipeline.h).
void add_threads_option(CLI::App& command, unsigned& threads);

// Help text broken into lines of at most `width` characters at blanks; a
// line break in `text` starts a new paragraph.
std::string wrapped(std::string_view text, std::size_t width = 88);

void add_scenarios_command(CLI::App& app, CommandStatus& status);
void add_spectrum_command(CLI::App& app, CommandStatus& status);
void add_trellis_command(CLI::App& app, CommandStatus& status);
void add_tables_command(CLI::App& app, CommandStatus& status);
void add_check_command(CLI::App& app, CommandStatus& status);
void add_distances_command(CLI::App& app, CommandStatus& status);
void add_map_command(CLI::App& app, CommandStatus& status);
void add_info_command(CLI::App& app, CommandStatus& status);
void add_hazard_command(CLI::App& app, CommandStatus& status);
void add_ruptures_command(CLI::App& app, CommandStatus& status);
void add_residuals_command(CLI::App& app, CommandStatus& status);
void add_plot_command(CLI::App& app, CommandStatus& status);

}  // namespace vesk::tool
