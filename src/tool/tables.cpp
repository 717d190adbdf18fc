// vesk tables: the table program's report, byte for byte, from any
// coefficient file to any report file; a failure leaves the report file as
// it was.
#include <algorithm>
#include <limits>
#include <vector>

#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/number_text.h"
#include "tool/output.h"
#include "vesk/grid.h"
#include "vesk/model.h"
#include "vesk/report.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kCommand = "tables";

struct Options {
  CommonOptions common;
  std::string out = kReportFileName;
};

// Names a scenario in the failure message. A code shorter than two characters is taken whole,
// since substr from 0 does not throw.
std::string scenario_text(const Scenario& s, std::string_view code) {
  return std::string(code.substr(0, 2)) + " T " + real_text(s.T) + " Mw " + real_text(s.Mw) + " Rrup " +
         real_text(s.Rrup) + " Rjb " + real_text(s.Rjb);
}

// The report is built in memory and written in one call at the end, so every return before that
// call leaves the report file untouched. A period missing from the table is no failure: its rows
// are still recorded and the run goes on.
int run(const Options& options) {
  std::optional<CoefficientTable> table = load_coefficients(kCommand, options.common.coefficient_file);
  if (!table) return kDataFault;

  constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
  std::string report;
  report.reserve(14580);
  const auto record = [&report](std::string_view text) {
    report += text;
    report += "\r\n";
  };
  // One entry per period, in the order the grid first meets them, so that each gives one warning
  // however many scenarios use it.
  std::vector<float> missing;
  std::optional<std::string> failure;
  std::string_view block_code;
  sweep_grid(
      [&](const Scenario& s, std::string_view code) {
        // Kept for scenario_text, since the scenario callback is not given the code. It is a view,
        // not a copy.
        block_code = code;
        record("");
        record(header_record(s, code));
        record("");
        record(label_record());
      },
      [&](const Scenario& s) {
        // This callback returns nothing and so cannot end the sweep. After the first failure the
        // remaining scenarios are passed over, and that failure is the one reported.
        if (failure) return;
        ModelResult result{kNoValue, kNoValue, kNoValue, kNoValue, kNoValue};
        // The exact rule makes a period without a row an error here instead of an interpolated
        // result; the NaN values above then stay in place.
        Expected<ModelResult, EvaluationError> evaluated = evaluate(*table, s, PeriodRule::exact);
        if (evaluated) {
          result = *evaluated;
        } else if (evaluated.error().kind == EvaluationError::Kind::period_not_in_table) {
          if (std::find(missing.begin(), missing.end(), s.T) == missing.end()) missing.push_back(s.T);
        } else {
          failure = "scenario " + scenario_text(s, block_code) + ": " + std::string(evaluated.error().message()) +
                    " (the table program stops here with error " + std::to_string(evaluated.error().error_number()) +
                    ")";
          return;
        }
        // Also reached for a missing period, which keeps the layout fixed: 20 tables of 4 heading
        // records and 8 data records make the 240 records.
        record(data_record(s.Rrup, s.Rjb, result));
      });
  if (failure) {
    report_error(kCommand,
                 options.common.coefficient_file + ": " + *failure + "; " + options.out + " is left as it was");
    return kDataFault;
  }
  // Held back until the sweep has succeeded, so a failed run reports its error without these
  // warnings.
  for (float T : missing) {
    report_warning(kCommand, missing_period_message(*table, T) + "; its results are written as fields of '*'");
  }
  return write_or_report(kCommand, report, options.out);
}

}  // namespace

void add_tables_command(CLI::App& app, CommandStatus& status) {
  auto [command, options] =
      add_command<Options>(app, status, "tables", "The table program's report of the fixed scenario grid", run);
  command->footer(
      "The fixed grid of 160 scenarios as the table program's report, byte for byte: 20 tables,\n"
      "240 CR LF records. A period the table lacks gives fields of '*' and a warning. Any fault\n"
      "is reported on standard error with the file, line and position, with exit status 1,\n"
      "and the report file is then left as it was (it is written whole or not at all).\n"
      "The report has one format: --format is accepted like everywhere and changes nothing.");
  add_common_options(*command, options->common);
  command->add_option("--out", options->out, "The report file, or - for standard output")
      ->type_name("FILE")
      ->capture_default_str();
}

}  // namespace vesk::tool
