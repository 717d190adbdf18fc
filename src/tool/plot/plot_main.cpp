// `vesk plot` on its own, with the command line of `vesk`: argv[1] is "plot".
#include "tool/command.h"

int main(int argc, char** argv) {
  CLI::App app{"vesk"};
  app.require_subcommand(1);
  vesk::tool::CommandStatus status;
  vesk::tool::add_plot_command(app, status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? vesk::tool::kSuccess : vesk::tool::kUsageError;
  }
  return status.exit_status;
}
