// vesk: the model for any scenario, spectra, distance sweeps, the table
// program's report and a check of coefficient files.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <initializer_list>
#include <string>

#include "tool/command.h"
#include "tool/validity_ranges.h"
#include "vesk/version.h"

namespace {

// "plot trellis": the subcommands the parser had reached, for messages.
std::string command_path(const CLI::App& app) {
  std::string path;
  for (const CLI::App* at = &app; !at->get_subcommands().empty();) {
    at = at->get_subcommands().front();
    if (!path.empty()) path += ' ';
    path += at->get_name();
  }
  return path;
}

// One line for the error and one that says where the options are, rather
// than the whole help text.
int report_usage_error(const CLI::App& app, const CLI::ParseError& error) {
  const std::string path = command_path(app);
  std::string text = "vesk";
  if (!path.empty()) text += " " + path;
  text += ": " + vesk::tool::printable(error.what()) + "\n";
  text +=
      path.empty() ? "Run 'vesk --help' for the subcommands.\n" : "Run 'vesk " + path + " --help' for the options.\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  return vesk::tool::kUsageError;
}

int run(int argc, char** argv) {
  CLI::App app{
      "vesk: the ground-motion model for your own scenarios at any period the table spans,\n"
      "spectra and distance sweeps, the table program's report, a check of coefficient files\n"
      "and their facts, and figures of them all.\n"
      "Every subcommand reads the coefficient file given by --coefs (default VESK_COEFS.TXT\n"
      "in the working folder) and writes CSV with a header row, or JSON with --format json.\n"
      "Validity ranges (outside: a warning, not an error): " +
          vesk::tool::validity_ranges_text() +
          ".\n"
          "Exit status: 0 success, 1 a fault in the data or a failed file operation, 2 a usage error,\n"
          "130 and 143 stopped by SIGINT or SIGTERM.",
      "vesk"};
  app.set_version_flag("--version", std::string("vesk ") + vesk::kVersion);
  app.require_subcommand(1);

  vesk::tool::CommandStatus status;
  using AddCommand = void (*)(CLI::App&, vesk::tool::CommandStatus&);
  for (AddCommand add : {
           vesk::tool::add_scenarios_command,
           vesk::tool::add_spectrum_command,
           vesk::tool::add_trellis_command,
           vesk::tool::add_tables_command,
           vesk::tool::add_check_command,
           vesk::tool::add_info_command,
           vesk::tool::add_distances_command,
           vesk::tool::add_map_command,
           vesk::tool::add_hazard_command,
           vesk::tool::add_ruptures_command,
           vesk::tool::add_residuals_command,
#ifdef VESK_WITH_PLOT
           vesk::tool::add_plot_command,
#endif
       }) {
    add(app, status);
  }

  try {
    // A word where the subcommand goes that names none is said so plainly.
    if (argc > 1 && argv[1][0] != '-') {
      bool known = false;
      for (const CLI::App* command : app.get_subcommands({})) known = known || command->check_name(argv[1]);
      if (!known) throw CLI::ExtrasError({std::string(argv[1])});
    }
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);
  } catch (const CLI::ParseError& error) {
    return report_usage_error(app, error);
  } catch (...) {
    // What a subcommand's own guard did not take (vesk plot's kinds).
    return vesk::tool::report_exception(command_path(app), std::current_exception());
  }
  return status.exit_status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (...) {
    return vesk::tool::report_exception("", std::current_exception());
  }
}
