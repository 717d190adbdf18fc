// vesk check: what a coefficient file holds and what is wrong with it.
#include "vesk/check.h"
#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/number_text.h"
#include "tool/output.h"
#include "vesk/grid.h"
#include "vesk/model.h"
#include "vesk/scenario_inputs.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kCommand = "check";

// file stays empty unless FILE is given, and run then falls back to the --coefs path held in
// common.
struct Options {
  CommonOptions common;
  std::optional<std::string> file;
};

std::string place_text(const std::string& file, const CheckFinding& finding) {
  std::string text = file;
  if (finding.line != 0) text += ", line " + std::to_string(finding.line);
  if (finding.position != 0) text += ", position " + std::to_string(finding.position);
  return text;
}

// Zero counts are left out, and the comma appears only when both parts do: 1 fault and 2 warnings
// give "1 fault, 2 warnings", while 2 warnings alone give "2 warnings".
std::string verdict(const CoefficientCheck& check) {
  std::size_t faults = check.fault_count();
  std::size_t warnings = check.warning_count();
  if (faults == 0 && warnings == 0) return "clean: 24 rows read, no faults, no warnings";
  std::string text;
  if (faults > 0) text += std::to_string(faults) + (faults == 1 ? " fault" : " faults");
  if (warnings > 0) {
    if (!text.empty()) text += ", ";
    text += std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
  }
  return text;
}

// Serves both the CSV output and the "rows" member of the JSON report, so a column changed here
// changes in both.
void append_rows(std::string& out, const CoefficientCheck& check, OutputFormat format) {
  TableWriter writer(format, {"row", "line", "period", "kind", "unit"});
  writer.begin(out);
  for (const CheckedRow& row : check.rows) {
    writer.row(out, {Cell::integer(static_cast<std::int64_t>(row.row)), Cell::integer(row.line), Cell::real(row.T),
                     Cell::text(row_kind_name(row.kind)), Cell::text(row_kind_unit(row.kind))});
  }
  writer.end(out);
}

// The outer object is put together by hand around two arrays written by TableWriter. Free text
// goes through append_json_text, while the counts are appended as plain digits.
std::string json_report(const std::string& file, const CoefficientCheck& check) {
  std::string out = "{\"file\":";
  append_json_text(out, file);
  out += ",\"faults\":" + std::to_string(check.fault_count());
  out += ",\"warnings\":" + std::to_string(check.warning_count());
  out += ",\"summary\":";
  append_json_text(out, verdict(check));
  out += ",\"findings\":";
  TableWriter findings(OutputFormat::json, {"severity", "rule", "line", "position", "row", "message", "hint"});
  findings.begin(out);
  for (const CheckFinding& f : check.findings) {
    findings.row(out, {Cell::text(f.severity == CheckSeverity::fault ? "fault" : "warning"), Cell::text(f.rule),
                       Cell::integer(f.line), Cell::integer(f.position),
                       Cell::integer(static_cast<std::int64_t>(f.row)), Cell::text(f.message), Cell::text(f.hint)});
  }
  findings.end(out);
  // The last character the writer left is dropped so that the next member follows the array
  // directly. This, like the same step after the rows, depends on how TableWriter ends its JSON
  // output.
  out.pop_back();
  out += ",\"rows\":";
  append_rows(out, check, OutputFormat::json);
  out.pop_back();
  out += "}\n";
  return out;
}

// Findings go to standard error first, then the rows or the JSON report to standard output, then
// the summary to standard error. A file that cannot be read ends the command before any of these
// is written.
int run(const Options& options) {
  const std::string path = options.file.value_or(options.common.coefficient_file);
  std::string bytes;
  if (std::optional<std::string> problem = read_file_whole(path, bytes)) {
    report_error(kCommand, *problem);
    return kDataFault;
  }
  const CoefficientCheck check = check_coefficients(bytes);
  for (const CheckFinding& finding : check.findings) {
    std::string text = place_text(path, finding) + ": ";
    text += finding.severity == CheckSeverity::fault ? "fault: " : "warning: ";
    // A reader fault's own text starts with its place already.
    if (finding.rule == "reader_fault") {
      std::size_t colon = finding.message.find(": ");
      text += colon == std::string::npos ? finding.message : finding.message.substr(colon + 2);
    } else {
      text += finding.message;
    }
    if (!finding.hint.empty()) text += "\n    hint: " + finding.hint;
    std::string line = "vesk check: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  std::string out;
  // The CSV output holds the rows alone, so in that format the findings appear only on standard
  // error.
  if (options.common.output_format() == OutputFormat::csv) append_rows(out, check, OutputFormat::csv);
  else out = json_report(path, check);
  // A failed write returns here, so the summary line is not printed after incomplete output.
  if (write_or_report(kCommand, out) != kSuccess) return kDataFault;
  std::string summary = "vesk check: " + path + ": " + verdict(check) + "\n";
  std::fwrite(summary.data(), 1, summary.size(), stderr);
  // Warnings count as well as faults: a single warning is enough for kDataFault.
  return check.findings.empty() ? kSuccess : kDataFault;
}

// "Mw 3 to 8.5, Rrup and Rjb 0 to 300 km, ...".
std::string model_range_text() {
  // The help text takes its limits from kModelRange, so it follows a change there. One distance
  // range stands for both Rrup and Rjb.
  const ModelRange& r = kModelRange;
  auto span = [](ValidityRange range, const char* unit) {
    return real_text(range.low) + " to " + real_text(range.high) + unit;
  };
  return "Mw " + span(r.Mw, "") + ", Rrup and Rjb " + span(r.distance, " km") + ", Vs30 " + span(r.Vs30, " m/s") +
         ", Z2.5 " + span(r.Z25, " km") + ", Ztor " + span(r.Ztor, " km") + ", Dip " + span(r.Dip, " degrees") +
         ", any faulting style";
}

}  // namespace

namespace {

// "5 or 7".
std::string either(const std::array<float, 2>& values) { return real_text(values[0]) + " or " + real_text(values[1]); }

}  // namespace

// Registers the subcommand with run as its action. The footer is put together from the same
// constants that define the grid, the model's range and the departure test, so the numbers in the
// help need no separate upkeep.
void add_check_command(CLI::App& app, CommandStatus& status) {
  auto [command, options] =
      add_command<Options>(app, status, "check", "Check a coefficient file before trusting it", run);
  std::string grid;
  // The separator is chosen by whether grid is still empty, so the list has no leading comma.
  for (float T : kGridPeriods) grid += (grid.empty() ? "" : ", ") + real_text(T);
  command->footer(wrapped(
      "Read a coefficient file and report, on standard error, every reader fault (line, position, a hint) and "
      "the warnings: row 22 not a PGA row, a period twice, a period of the fixed grid (" +
      grid +
      ") missing, a "
      "line with more or fewer numbers than the rows around it, a likely decimal comma, an empty value between "
      "commas, a Rho outside [-1, 1], a negative standard deviation, and a row for which some scenario of the "
      "model's range (" +
      model_range_text() +
      ") makes the model stop with error 22, with the root and the "
      "scenarios, and a row whose ln Y departs by more than " +
      real_text(static_cast<float>(kLargestDepartureAcrossPeriods)) +
      " from the line in log period through its neighbours at Mw " + either(kDepartureMagnitudes) + ", Rrup " +
      either(kDepartureDistances) + " km, Vs30 " + either(kDepartureVs30) +
      " m/s (a likely typing error). A number beyond the 32-bit range, which reads as an infinity, is a fault. Standard "
      "output gets the rows (row, line, period, kind, unit); with --format json, one object with the findings and "
      "the rows.\n"
      "Exit status 0 when clean, 1 after a fault or a warning."));
  add_common_options(*command, options->common);
  // The parser keeps a reference to options->file and fills it while parsing, so the Options
  // object must still exist then.
  command->add_option("file", options->file, "The coefficient file (default: the --coefs file)")->type_name("FILE");
}

}  // namespace vesk::tool
