// How the subcommands of `vesk` meet: each adds itself to the application,
// and its callback, run when the user picked it, leaves the exit status.
//
//   CLI::App app{"vesk"};
//   vesk::tool::CommandStatus status;
//   vesk::tool::add_plot_command(app, status);
//   CLI11_PARSE(app, argc, argv);
//   return status.exit_status;
#pragma once

#include <CLI/CLI.hpp>

namespace vesk::tool {

// Across vesk: 0 success, 1 a fault in the data or a failed file operation,
// 2 a usage error.
inline constexpr int kSuccess = 0;
inline constexpr int kDataFault = 1;
inline constexpr int kUsageError = 2;

struct CommandStatus {
  int exit_status = kSuccess;
};

void add_scenarios_command(CLI::App& app, CommandStatus& status);
void add_spectrum_command(CLI::App& app, CommandStatus& status);
void add_trellis_command(CLI::App& app, CommandStatus& status);
void add_tables_command(CLI::App& app, CommandStatus& status);
void add_check_command(CLI::App& app, CommandStatus& status);
void add_plot_command(CLI::App& app, CommandStatus& status);

}  // namespace vesk::tool
