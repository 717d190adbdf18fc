// vesk info: what a user needs to know of a coefficient table before using
// it: the version of vesk, the file's size and SHA-256, its rows' periods
// and kinds, the periods open to interpolation, the validity ranges and the
// physical limits.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/file_digest.h"
#include "tool/number_text.h"
#include "tool/output.h"
#include "tool/validity_ranges.h"
#include "vesk/intensity_measure.h"
#include "vesk/model.h"
#include "vesk/scenario_inputs.h"
#include "vesk/version.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kCommand = "info";

struct Options {
  std::string coefficient_file = kDefaultCoefficientFile;
  std::string format = "text";
};

// Filled once by run and read by both the text and the JSON report, so the two formats cannot
// disagree. The table is borrowed, not owned: the facts are good only while run's own table lives.
struct TableFacts {
  std::string path;
  std::size_t bytes = 0;
  std::string sha256;
  const CoefficientTable* table = nullptr;
  // Nothing when no row of the table is spectral; each use has to test it.
  std::optional<PeriodRange> span;
};

// "21 spectral (0.01 to 10 s), PGA, PGV, PGD": the rows' kinds in file
// order of first appearance, spectral ones counted.
std::string kinds_text(const TableFacts& facts) {
  // Spectral rows are only counted, while another kind is named once however many rows have it.
  // Rows at 0.01 s, 10 s and PGA give "2 spectral (0.01 to 10 s), PGA".
  std::size_t spectral = 0;
  std::vector<std::string_view> others;
  for (float T : facts.table->periods()) {
    const RowKind kind = row_kind(T);
    if (kind == RowKind::spectral) {
      ++spectral;
    } else if (std::find(others.begin(), others.end(), row_kind_name(kind)) == others.end()) {
      others.push_back(row_kind_name(kind));
    }
  }
  std::string text = std::to_string(spectral) + " spectral";
  if (facts.span) text += " (" + real_text(facts.span->shortest) + " to " + real_text(facts.span->longest) + " s)";
  for (std::string_view other : others) text += ", " + std::string(other);
  return text;
}

std::string interpolation_text(const TableFacts& facts) {
  if (!facts.span) return "none: the table has no spectral period";
  return "any period from " + real_text(facts.span->shortest) + " to " + real_text(facts.span->longest) +
         " s, between the spectral periods; none beyond them; PGA, PGV and PGD never";
}

// Appends to what the report already holds, so the same rows end the text as CSV and sit inside
// the JSON object as the value of "rows".
void append_rows(std::string& out, const CoefficientTable& table, OutputFormat format) {
  TableWriter writer(format, {"row", "period", "imt", "kind", "unit"});
  writer.begin(out);
  // Row numbers start at 1 and include kRowCount, as table.row takes them and as the first column
  // shows them.
  for (std::size_t number = 1; number <= kRowCount; ++number) {
    const float T = table.row(number).T;
    const std::string name = intensity_measure_name(T);
    writer.row(out, {Cell::integer(static_cast<std::int64_t>(number)), Cell::real(T), Cell::text(name),
                     Cell::text(row_kind_name(row_kind(T))), Cell::text(row_kind_unit(row_kind(T)))});
  }
  writer.end(out);
}

std::string text_report(const TableFacts& facts) {
  std::string out;
  const auto line = [&out](std::string_view name, const std::string& value) {
    out += name;
    // Values line up in the nineteenth column: "vesk" is followed by 14 spaces, "coefficient file"
    // by 2. The test comes before the subtraction because the sizes are unsigned and a longer name
    // would wrap to a huge padding; such a name gets one space instead.
    out.append(name.size() < 18 ? 18 - name.size() : 1, ' ');
    out += value;
    out += '\n';
  };
  line("vesk", kVersion);
  line("coefficient file", facts.path);
  line("size", std::to_string(facts.bytes) + " bytes");
  line("SHA-256", facts.sha256);
  line("rows", std::to_string(kRowCount) + ": " + kinds_text(facts));
  line("periods", table_periods_text(*facts.table));
  line("interpolation", interpolation_text(facts));
  line("validity ranges", validity_ranges_text() + " (outside: evaluated, with a warning)");
  line("physical limits",
       physical_limits_text() + " (beyond: refused as a likely slip of unit, unless --allow-extreme)");
  // The blank line parts the facts from the CSV, whose header row comes next.
  out += '\n';
  append_rows(out, *facts.table, OutputFormat::csv);
  return out;
}

// The object is put together by hand, each later key carrying its own leading comma. Text values
// go through append_json_text, which has to supply their quotes, as none are written here.
std::string json_report(const TableFacts& facts) {
  std::string out = "{\"vesk\":";
  append_json_text(out, kVersion);
  out += ",\"file\":";
  append_json_text(out, facts.path);
  out += ",\"bytes\":" + std::to_string(facts.bytes) + ",\"sha256\":";
  append_json_text(out, facts.sha256);
  out += ",\"interpolation\":";
  // The key is present in either case: null tells a reader that the table has no spectral period,
  // rather than leaving the key out.
  if (facts.span) {
    out += "{\"shortest\":";
    append_json_real(out, facts.span->shortest);
    out += ",\"longest\":";
    append_json_real(out, facts.span->longest);
    out += '}';
  } else {
    out += "null";
  }
  // One object for each input that has the range: its name, unit, low and
  // high (null for a side without one), and what `more` adds.
  const auto ranges = [&](const char* key, auto range_of, auto more) {
    out += ",\"";
    out += key;
    out += "\":[";
    // A flag rather than the loop's position decides the comma, since the first inputs may be
    // skipped and the array would then begin with one.
    bool first = true;
    for (const ScenarioInput& input : kScenarioInputs) {
      const auto range = range_of(input);
      if (!range) continue;
      out += first ? "{\"input\":" : ",{\"input\":";
      first = false;
      append_json_text(out, input.name);
      out += ",\"unit\":";
      append_json_text(out, input.unit);
      for (const auto& [name, value] : {std::pair{",\"low\":", range->low}, std::pair{",\"high\":", range->high}}) {
        out += name;
        // JSON has no way to write infinity, which is how a side without a bound is held.
        if (std::isfinite(value)) append_json_real(out, value);
        else out += "null";
      }
      // Runs while the object is still open, so what it appends must begin with a comma and be a
      // whole key and value.
      more(*range);
      out += '}';
    }
    out += ']';
  };
  ranges(
      "validity_ranges", [](const ScenarioInput& input) { return input.validity; }, [](const ValidityRange&) {});
  // "high_included" false: the high value itself is beyond.
  ranges(
      "physical_limits", [](const ScenarioInput& input) { return input.limits; },
      [&](const PhysicalLimits& limits) {
        out += limits.high_included ? ",\"high_included\":true" : ",\"high_included\":false";
      });
  out += ",\"rows\":";
  append_rows(out, *facts.table, OutputFormat::json);
  // Takes off the last character the table writer left, so that the closing brace follows the rows
  // directly. This counts on the writer ending its JSON with one character after the array; a
  // change there must be matched here.
  out.pop_back();
  out += "}\n";
  return out;
}

// The file is read once, and that one buffer is parsed, hashed and measured. Size, digest and rows
// therefore describe the same bytes even if the file changes meanwhile.
int run(const Options& options) {
  TableFacts facts;
  facts.path = options.coefficient_file;
  std::string bytes;
  // The optional holds the problem, so a value here means failure and an empty one success.
  if (std::optional<std::string> problem = read_file_whole(facts.path, bytes)) {
    report_error(kCommand, *problem);
    return kDataFault;
  }
  std::optional<CoefficientTable> table = load_coefficients(kCommand, facts.path, bytes);
  if (!table) return kDataFault;
  std::optional<std::string> digest = sha256_hex(bytes);
  // Without a digest the run stops before anything is written, rather than giving a report with
  // the field empty.
  if (!digest) {
    report_error(kCommand, "cannot compute the SHA-256 of " + facts.path);
    return kDataFault;
  }
  facts.bytes = bytes.size();
  facts.sha256 = std::move(*digest);
  // Points into the local optional, which lives until run returns and so outlasts the report made
  // below.
  facts.table = &*table;
  facts.span = spectral_period_range(*table);
  // The report is complete in memory before the write begins. Any format but "json" means text;
  // the option's check has already turned other words away.
  return write_or_report(kCommand, options.format == "json" ? json_report(facts) : text_report(facts));
}

}  // namespace

void add_info_command(CLI::App& app, CommandStatus& status) {
  // The options added below keep references to the fields of *options and fill them when the
  // command line is parsed, after this function has returned.
  auto [command, options] = add_command<Options>(app, status, "info", "What a coefficient table holds", run);
  command->footer(wrapped(
      "What a user needs before using a coefficient table: the version of vesk, the file's size and SHA-256, "
      "its rows' periods and kinds, the periods open to interpolation (between the shortest and the longest "
      "spectral period) and the validity ranges of the inputs. Text, ending in the rows as CSV (row, period, imt, "
      "kind, unit); with --format json, one object."));
  add_coefficients_option(*command, options->coefficient_file);
  command->add_option("--format", options->format, "Output format: text or json")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
}

}  // namespace vesk::tool
