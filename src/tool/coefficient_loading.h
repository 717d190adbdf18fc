// What every subcommand does first: its shared options (--coefs, --format),
// reading the coefficient table with a plain-words report of a fault, and
// the messages that name the table's periods.
//
//   CommonOptions common;
//   add_common_options(*command, common);
//   ...
//   std::optional<CoefficientTable> table = load_coefficients("spectrum", common.coefficient_file);
//   if (!table) return kDataFault;  // the fault has been reported
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "tool/output.h"
#include "vesk/coefficients.h"
#include "vesk/model.h"

namespace vesk::tool {

inline constexpr const char* kDefaultCoefficientFile = "VESK_COEFS.TXT";

struct CommonOptions {
  std::string coefficient_file = kDefaultCoefficientFile;
  std::string format = "csv";

  // csv, or json (json_lines when the output is a stream).
  OutputFormat output_format(bool stream = false) const;
};

void add_common_options(CLI::App& command, CommonOptions& options);

// --format (csv or json) and --quiet, for a subcommand whose --coefs differs.
void add_output_options(CLI::App& command, std::string& format);

// --quiet: no notes or warnings on standard error, only errors.
void add_quiet_option(CLI::App& command);

// --coefs alone, for subcommands that write no table (the figures).
void add_coefficients_option(CLI::App& command, std::string& coefficient_file);

// The table, or nothing after the fault has been reported. A table whose
// row 22 is not a PGA row is read, with a warning.
std::optional<CoefficientTable> load_coefficients(std::string_view command, const std::string& path);

// The same from the file's bytes, read by read_file_whole.
std::optional<CoefficientTable> load_coefficients(std::string_view command, const std::string& path,
                                                  std::string_view bytes);

// The whole file at `path` into `bytes`, or what went wrong in words ("cannot
// open X: No such file or directory"). A coefficient file is a few
// kilobytes: one above kCoefficientByteLimit is refused.
std::optional<std::string> read_file_whole(const std::string& path, std::string& bytes);

// "0.01, 0.02, ..., 0 (PGA), -1 (PGV), -2 (PGD)": every row's period, in
// file order, each once.
std::string table_periods_text(const CoefficientTable& table);

// "the coefficient table has no row for period 0.15; its periods are ...".
std::string missing_period_message(const CoefficientTable& table, float T);

// Why the model refused a scenario at period T, in words: as
// missing_period_message for a period no row carries, "period 20 lies
// outside the table's spectral periods, 0.01 to 10 s: ..." for one beyond
// them, the error's own message otherwise.
std::string evaluation_error_message(const CoefficientTable& table, float T, const EvaluationError& error);

}  // namespace vesk::tool
