// vesk: the model for any scenario, spectra, distance sweeps, the table
// program's report and a check of coefficient files.
#include <CLI/CLI.hpp>

#include <initializer_list>

#include "tool/command.h"
#include "tool/validity_ranges.h"
#include "vesk/version.h"

int main(int argc, char** argv) {
  CLI::App app{
      "vesk: the ground-motion model for your own scenarios at any period the table spans,\n"
      "spectra and distance sweeps, the table program's report, a check of coefficient files\n"
      "and their facts, and figures of them all.\n"
      "Every subcommand reads the coefficient file given by --coefs (default VESK_COEFS.TXT\n"
      "in the working folder) and writes CSV with a header row, or JSON with --format json.\n"
      "Validity ranges (outside: a warning, not an error): " +
          vesk::tool::validity_ranges_text() +
          ".\n"
          "Exit status: 0 success, 1 a fault in the data or a failed file operation, 2 a usage error.",
      "vesk"};
  app.set_version_flag("--version", std::string("vesk ") + vesk::kVersion);
  app.require_subcommand(1);
  app.failure_message(CLI::FailureMessage::help);

  vesk::tool::CommandStatus status;
  using AddCommand = void (*)(CLI::App&, vesk::tool::CommandStatus&);
  for (AddCommand add : {
           vesk::tool::add_scenarios_command, vesk::tool::add_spectrum_command, vesk::tool::add_trellis_command,
           vesk::tool::add_tables_command, vesk::tool::add_check_command, vesk::tool::add_info_command,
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
    app.exit(error);
    return vesk::tool::kUsageError;
  }
  return status.exit_status;
}
