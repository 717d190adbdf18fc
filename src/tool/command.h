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

#include <memory>
#include <span>
#include <string>
#include <string_view>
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

// A subcommand whose options live as long as the application, and whose
// callback leaves run's exit status in `status`.
template <typename Options>
std::pair<CLI::App*, std::shared_ptr<Options>> add_command(CLI::App& app, CommandStatus& status, std::string name,
                                                           std::string summary, int (*run)(const Options&)) {
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(std::move(name), std::move(summary));
  command->callback([options, run, &status] { status.exit_status = run(*options); });
  return {command, options};
}

// "vesk <command>: <message>", "vesk <command>: warning: <message>" and
// "vesk <command>: note: <message>" on standard error. After
// set_quiet(true) (--quiet) warnings and notes are left out, never errors.
void report_error(std::string_view command, std::string_view message);
void report_warning(std::string_view command, std::string_view message);
void report_note(std::string_view command, std::string_view message);
void set_quiet(bool quiet);

// Every subcommand's end: `bytes` written whole to the file `path`, or to
// standard output for "-" (write_output): kSuccess, or kDataFault after
// "cannot write <path>: <cause>" has been reported.
int write_or_report(std::string_view command, std::string_view bytes, const std::string& path = "-");

// Files that are one unit (a figure and its data), by write_files_whole.
int write_or_report(std::string_view command, std::span<const WholeFile> files);

// Help text broken into lines of at most `width` characters at blanks; a
// line break in `text` starts a new paragraph.
std::string wrapped(std::string_view text, std::size_t width = 88);

void add_scenarios_command(CLI::App& app, CommandStatus& status);
void add_spectrum_command(CLI::App& app, CommandStatus& status);
void add_trellis_command(CLI::App& app, CommandStatus& status);
void add_tables_command(CLI::App& app, CommandStatus& status);
void add_check_command(CLI::App& app, CommandStatus& status);
void add_plot_command(CLI::App& app, CommandStatus& status);

}  // namespace vesk::tool
