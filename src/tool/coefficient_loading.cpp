#include "tool/coefficient_loading.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tool/command.h"
#include "tool/number_text.h"

namespace vesk::tool {

OutputFormat CommonOptions::output_format(bool stream) const {
  if (format == "json") return stream ? OutputFormat::json_lines : OutputFormat::json;
  return OutputFormat::csv;
}

void add_coefficients_option(CLI::App& command, std::string& coefficient_file) {
  command.add_option("--coefs", coefficient_file, "The coefficient file")->type_name("FILE")->capture_default_str();
}

void add_common_options(CLI::App& command, CommonOptions& options) {
  add_coefficients_option(command, options.coefficient_file);
  command.add_option("--format", options.format, "Output format: csv (with a header row) or json")
      ->check(CLI::IsMember({"csv", "json"}))
      ->capture_default_str();
  command.add_flag_function("--quiet", [](std::int64_t) { set_quiet(true); },
                            "No notes or warnings on standard error, only errors");
}

namespace {

// The library's error for a file it cannot open is the table program's,
// which is worded for that program's own open: the tool says why, and where
// a coefficient file can be found.
constexpr int kCannotOpen = 137;

std::string cannot_open_message(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int cause = errno;
  if (descriptor >= 0) ::close(descriptor);
  std::string text = "cannot read the coefficient file " + path + ": ";
  text += descriptor >= 0 ? "it cannot be opened" : std::strerror(cause);
  return text + "; give one with --coefs FILE (the demonstration file is installed as " +
         VESK_INSTALLED_COEFFICIENT_FILE + ")";
}

}  // namespace

std::optional<CoefficientTable> load_coefficients(std::string_view command, const std::string& path) {
  Expected<CoefficientTable, CoefficientFileError> table = read_coefficient_file(path);
  if (!table && table.error().error_number == kCannotOpen) {
    report_error(command, cannot_open_message(path));
    return std::nullopt;
  }
  if (!table) {
    report_error(command, describe(table.error()) + " (vesk check " + path + " explains more)");
    return std::nullopt;
  }
  if (table->rock_row_period() != 0.0f) {
    report_warning(command, path + ": row 22, which the model takes as the PGA row, has period " +
                                real_text(table->rock_row_period()) + ", not 0 (vesk check " + path + " explains more)");
  }
  return std::move(*table);
}

std::string table_periods_text(const CoefficientTable& table) {
  std::string text;
  std::vector<float> seen;
  for (float T : table.periods()) {
    if (std::find(seen.begin(), seen.end(), T) != seen.end()) continue;
    seen.push_back(T);
    if (!text.empty()) text += ", ";
    text += period_text(T);
  }
  return text;
}

std::string missing_period_message(const CoefficientTable& table, float T) {
  return "the coefficient table has no row for period " + real_text(T) + "; its periods are " +
         table_periods_text(table);
}

std::optional<std::string> missing_period(const CoefficientTable& table, std::span<const float> periods) {
  for (float T : periods) {
    if (!find_period_row(table, T)) return missing_period_message(table, T);
  }
  return std::nullopt;
}

}  // namespace vesk::tool
