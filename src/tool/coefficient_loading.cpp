#include "tool/coefficient_loading.h"

#include <algorithm>
#include <vector>

#include "tool/command.h"
#include "tool/number_text.h"

namespace vesk::tool {

OutputFormat CommonOptions::output_format(bool stream) const {
  if (format == "json") return stream ? OutputFormat::json_lines : OutputFormat::json;
  return OutputFormat::csv;
}

void add_common_options(CLI::App& command, CommonOptions& options) {
  command.add_option("--coefs", options.coefficient_file, "The coefficient file")
      ->type_name("FILE")
      ->capture_default_str();
  command.add_option("--format", options.format, "Output format: csv (with a header row) or json")
      ->check(CLI::IsMember({"csv", "json"}))
      ->capture_default_str();
}

std::optional<CoefficientTable> load_coefficients(std::string_view command, const std::string& path) {
  Expected<CoefficientTable, CoefficientFileError> table = read_coefficient_file(path);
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

std::string evaluation_error_message(const CoefficientTable& table, float T, const EvaluationError& error) {
  switch (error.kind) {
    case EvaluationError::Kind::period_not_in_table: return missing_period_message(table, T);
    case EvaluationError::Kind::period_outside_table: {
      const std::optional<PeriodRange> range = spectral_period_range(table);
      return "period " + real_text(T) + " lies outside the table's spectral periods, " + real_text(range->shortest) +
             " to " + real_text(range->longest) + " s: a period between two of them is interpolated, none beyond them";
    }
    default: return std::string(error.message());
  }
}

}  // namespace vesk::tool
