/*
 * Matches the fields of a CSV header to the model's inputs, reads records into scenarios by that
 * match and writes result rows. read_header_columns does the matching, and read_scenario_header
 * adds the search for missing inputs, the warnings and the note on defaults. The ScenarioColumns
 * they return is held by reference in both the row reader and the row writer, so it must outlive
 * them. The names of the result columns are settled before the header is read, since no input
 * column may have one of them, and the writer later finds them by position.
 */
#include "tool/scenario_csv.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "tool/csv_reader.h"
#include "tool/interpolated_periods.h"
#include "tool/number_text.h"
#include "tool/scenario_options.h"
#include "tool/validity_ranges.h"
#include "vesk/intensity_measure.h"
#include "vesk/real_text.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

namespace {

// In UTF-8. Left in place, it would become part of the first column's name, which would then match
// no input.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Changes A to Z only, whatever the locale, so the bytes of other UTF-8 letters pass through as
// they are.
std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The result is a view into the caller's text and is valid no longer than that text.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct Separator {
  char delimiter;
  std::string_view name;
};
// The order matters: found_delimiter settles a tie in favour of the earlier entry.
constexpr Separator kSeparators[] = {{',', "comma"}, {';', "semicolon"}, {'\t', "tab"}};

std::string_view separator_name(char delimiter) {
  for (const Separator& separator : kSeparators) {
    if (separator.delimiter == delimiter) return separator.name;
  }
  return "comma";
}

// The separator a header uses: of comma, semicolon and tab, the one it has
// most of outside quotes; a comma when it has none.
char found_delimiter(std::string_view header) {
  std::size_t counts[std::size(kSeparators)] = {};
  bool quoted = false;
  for (char c : header) {
    // A doubled quote inside a quoted field flips this twice, so the field still counts as quoted
    // after it.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    for (std::size_t i = 0; i < std::size(kSeparators); ++i) counts[i] += c == kSeparators[i].delimiter;
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < std::size(kSeparators); ++i) {
    // Strictly greater, so a tie keeps the earlier separator: "a,b;c" has one comma and one
    // semicolon and is split at the comma.
    if (counts[i] > counts[best]) best = i;
  }
  return kSeparators[best].delimiter;
}

// What makes a header unreadable as lines of text before its fields are
// looked at: UTF-16, or line ends of a bare CR, which leave the whole file
// one line.
std::optional<std::string> unreadable_text(std::string_view header) {
  // The search for a zero byte finds UTF-16 without a byte-order mark, where each ASCII character
  // is paired with one.
  if (header.starts_with("\xFF\xFE") || header.starts_with("\xFE\xFF") || header.find('\0') != std::string_view::npos) {
    return "the file is UTF-16 text, which is not read: save it as UTF-8 (in a spreadsheet, \"CSV UTF-8\")";
  }
  // The header must be passed without its line end, as the CR of a CR LF would be refused here
  // too.
  if (header.find('\r') != std::string_view::npos) {
    return "the lines end in a bare CR, so the whole file reads as one line: save it with LF or CR LF line ends";
  }
  return std::nullopt;
}

// "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Only the last item gets " and " before it, so two items read "a and b" and a single one
    // stands alone.
    if (i != 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// The columns of the required inputs, or of the others, each with its
// unit and values when `described`.
std::vector<std::string> input_columns(bool required, bool described, bool with_period = true) {
  std::vector<std::string> columns;
  for (const ScenarioInput& input : kScenarioInputs) {
    if (input.required != required || (!with_period && input.field == &Scenario::T)) continue;
    std::string column(input.column);
    std::string notes(input.unit);
    // Unit and values share one pair of brackets, with "; " between them only when both are there.
    if (!input.values.empty()) notes += (notes.empty() ? "" : "; ") + std::string(input.values);
    if (described && !notes.empty()) column += " (" + notes + ")";
    columns.push_back(std::move(column));
  }
  return columns;
}

// The inputs a refused scenario's rule is about, with their values.
std::string found_inputs(const Scenario& s, std::string_view name) {
  const ScenarioInput* input = find_scenario_input(name);
  // A name that is not in the table of inputs is shown with the period's value.
  std::string text = std::string(name) + " " + real_text(input ? s.*input->field : s.T);
  // A rule that compares two inputs is clear only with both values, so the other one is added. A
  // negative Rrup is shown without Ztor.
  if (name == "Rjb") text += ", Rrup " + real_text(s.Rrup);
  if (name == "Rrup" && s.Rrup >= 0) text += ", Ztor " + real_text(s.Ztor);
  if (name == "Fnm" && s.Frv == 1) text += ", Frv 1";
  return text;
}

std::string epsilon_column(float epsilon) {
  std::string name = "y_eps";
  // The test is on the sign bit, not on the value: 1 gives y_eps+1, and negative zero gets no
  // plus.
  if (!std::signbit(epsilon)) name += '+';
  append_real(name, epsilon);
  return name;
}

float with_epsilon(const ModelResult& r, float epsilon) {
  return static_cast<float>(motion_at_epsilon(r.Y, r.SigT, epsilon));
}

// "7,5" read as a number with a decimal point.
std::string with_decimal_point(std::string_view text) {
  // Every comma is replaced, so "1,234,5" becomes "1.234.5", and it is left to the parser to
  // accept or refuse that.
  std::string number(text);
  for (char& c : number) {
    if (c == ',') c = '.';
  }
  return number;
}

// The optional inputs the header has no column for and no option gives, and
// their defaults.
std::optional<std::string> defaults_note(const ScenarioColumns& columns, const GivenInputs& given) {
  // Both lists grow together, so the nth default in the message belongs to the nth column named.
  std::vector<std::string> names, values;
  for (std::size_t i = 0; i < kScenarioInputs.size(); ++i) {
    const ScenarioInput& input = kScenarioInputs[i];
    if (input.required || !input.default_value || columns.column_of_input[i] >= 0 || given[i]) continue;
    names.emplace_back(input.column);
    std::string value = std::string(input.name) + " " + real_text(*input.default_value);
    if (!input.unit.empty()) value += " " + std::string(input.unit);
    values.push_back(std::move(value));
  }
  if (names.empty()) return std::nullopt;
  return "no column for " + listed(names) + ": the defaults " + listed(values) + " are taken";
}

}  // namespace

std::string describe_problem(const Scenario& s, const ScenarioProblem& problem) {
  return std::string(problem.rule) + " (found " + found_inputs(s, problem.input) + ")";
}

// ScenarioRowWriter::write relies on this order: imt is at 0, the five results are at 1 to 5,
// interpolated is at 6 and the epsilons start at 7. A column added or moved here must be moved
// there too.
std::vector<std::string> result_column_names(std::string_view prefix, const std::vector<float>& epsilons) {
  std::vector<std::string> names = {std::string(prefix) + std::string(kIntensityMeasureColumn)};
  for (std::string_view column : kResultColumns) names.push_back(std::string(prefix) + std::string(column));
  names.push_back(std::string(prefix) + std::string(kInterpolatedColumn));
  for (float epsilon : epsilons) names.push_back(std::string(prefix) + epsilon_column(epsilon));
  return names;
}

std::string column_aliases_text() {
  std::string text;
  for (const ScenarioInput& input : kScenarioInputs) {
    // Inputs without aliases are left out, and the "; " is added only when an input already stands
    // before it.
    if (input.aliases.empty()) continue;
    if (!text.empty()) text += "; ";
    text += std::string(input.column) + ":";
    for (std::size_t i = 0; i < input.aliases.size(); ++i)
      text += (i == 0 ? " " : ", ") + std::string(input.aliases[i]);
  }
  return text;
}

bool is_empty_row(std::string_view record, char delimiter) {
  for (char c : record) {
    // A quote counts as content, so a row of quoted empty fields is not empty, while "; ;" and a
    // record of no characters are.
    if (c != delimiter && c != ' ' && c != '\t') return false;
  }
  return true;
}

std::string scenario_columns_text(bool period_column) {
  // Collected in the table's order, the same as that of the optional columns listed below. The two
  // lists match one to one only while each optional input has a default.
  std::vector<std::string> defaults;
  for (const ScenarioInput& input : kScenarioInputs) {
    if (!input.required && input.default_value) defaults.push_back(real_text(*input.default_value));
  }
  return listed(input_columns(true, true, period_column)) + " are needed; " + listed(input_columns(false, true)) +
         " default to " + listed(defaults);
}

// Blanks inside the name stay, unlike in find_named_column, which drops them all.
std::string column_key(std::string_view name) { return lower_case(trimmed(name)); }

Expected<ScenarioColumns, std::string> read_header_columns(std::string_view header, const HeaderReading& reading) {
  // The mark has to go before the text is checked and split, and the text is checked before a
  // separator is counted, since counting means nothing in UTF-16.
  if (header.starts_with(kByteOrderMark)) header.remove_prefix(kByteOrderMark.size());
  if (std::optional<std::string> problem = unreadable_text(header)) return unexpected(std::move(*problem));
  ScenarioColumns columns;
  // A separator the caller gives wins over the one counted in the header.
  columns.delimiter = reading.delimiter.value_or(found_delimiter(header));
  columns.decimal_comma = reading.decimal_comma;
  columns.separator_options = reading.separator_options;
  columns.result_columns = reading.result_columns;
  std::vector<std::string_view> fields;
  std::string scratch;
  if (auto problem = split_fields(header, fields, scratch, columns.delimiter)) return unexpected(problem->message);
  // Absence has to be -1, because 0 is the index of the first column.
  columns.column_of_input.fill(-1);
  columns.divisor_of_input.fill(1);
  columns.input_of_column.assign(fields.size(), -1);
  for (std::size_t column = 0; column < fields.size(); ++column) {
    const std::string name(trimmed(fields[column]));
    columns.names.emplace_back(fields[column]);
    for (const std::string& result : columns.result_columns) {
      // An output row repeats the record's own columns before the results, so such a name would
      // stand there twice. The comparison ignores case.
      if (lower_case(name) != lower_case(result)) continue;
      return unexpected("the column " + name +
                        " has the name of an output column: rename it, or name the output "
                        "columns apart with --prefix (--prefix model_ gives model_" +
                        columns.result_columns.front() + ", ...)");
    }
    Expected<InputColumn, std::string> read = read_input_column(name);
    if (!read) return unexpected(std::move(read.error()));
    // A column that is no input is kept by name with input index -1, and its text is carried
    // through to the output.
    if (read->input == nullptr) continue;
    // read->input points into kScenarioInputs, so the difference of the pointers is the input's
    // index, shared by the arrays below.
    const auto input = static_cast<std::size_t>(read->input - kScenarioInputs.data());
    if (!reading.period_column && read->input->field == &Scenario::T) {
      return unexpected("the column " + name + " has no place here: the periods come from --imt");
    }
    // Two columns for one input are refused rather than one being chosen. The messages differ:
    // "Mw" and "mw" are one name appearing twice, while a column and its alias are two names that
    // give the same input.
    if (int earlier = columns.column_of_input[input]; earlier >= 0) {
      const std::string first(trimmed(columns.names[static_cast<std::size_t>(earlier)]));
      if (lower_case(first) == lower_case(name)) return unexpected("the column " + lower_case(name) + " appears twice");
      return unexpected("the columns " + first + " and " + name + " both give " + std::string(read->input->name));
    }
    columns.column_of_input[input] = static_cast<int>(column);
    columns.input_of_column[column] = static_cast<int>(input);
    columns.divisor_of_input[input] = read->divisor;
    // The values stay as they are here. ScenarioRowReader::read divides each one, so 2500 in such
    // a column becomes 2.5.
    if (read->divisor != 1) {
      columns.notes.push_back("column " + name + " is in metres: its values are divided by 1000 to give " +
                              std::string(read->input->unit));
    }
  }
  return columns;
}

Expected<ScenarioColumns, std::string> read_scenario_header(std::string_view header, const HeaderReading& reading) {
  Expected<ScenarioColumns, std::string> read = read_header_columns(header, reading);
  if (!read) return read;
  ScenarioColumns& columns = *read;
  const std::vector<std::string>& fields = columns.names;
  std::vector<std::string> missing, options;
  for (std::size_t input = 0; input < kScenarioInputs.size(); ++input) {
    // The period comes from elsewhere in this case, so it is not counted as missing.
    if (!reading.period_column && kScenarioInputs[input].field == &Scenario::T) continue;
    // A required input is missing only if neither a column nor the caller's other means gives it.
    if (!kScenarioInputs[input].required || columns.column_of_input[input] >= 0 || reading.given[input]) continue;
    missing.emplace_back(kScenarioInputs[input].column);
    options.push_back("--" + std::string(kScenarioInputs[input].column));
  }
  if (!missing.empty()) {
    const std::size_t count = fields.size();
    std::string text =
        "no column named " + listed(missing) + "; the input needs the columns " +
        listed(input_columns(true, false, reading.period_column)) + " (the header has " + std::to_string(count) +
        (count == 1 ? " field" : " fields") + ", taking the " + std::string(separator_name(columns.delimiter)) +
        " as separator" +
        (reading.separator_options ? "; --delimiter gives another)" : ", the only one this command reads)");
    if (reading.options_give_inputs) text += ", or for one it lacks the option of its name (" + listed(options) + ")";
    for (std::size_t column = 0; column < fields.size(); ++column) {
      // Only a column that was not matched can be a misspelt one. The hint is dropped if the input
      // it resembles has a column already.
      const ScenarioInput* resembled = columns.input_of_column[column] < 0 ? resembled_input(fields[column]) : nullptr;
      if (resembled == nullptr ||
          columns.column_of_input[static_cast<std::size_t>(resembled - kScenarioInputs.data())] >= 0)
        continue;
      text += "; the column " + std::string(trimmed(fields[column])) + " looks like " + std::string(resembled->column);
    }
    return unexpected(std::move(text));
  }
  // No required input is missing from here on, so a look-alike is worth a warning but does not
  // stop the run: it stands for an optional input, or for one given another way. Without the
  // warning, its values would be passed over in silence.
  for (std::size_t column = 0; column < fields.size(); ++column) {
    if (columns.input_of_column[column] >= 0) continue;
    const ScenarioInput* resembled = resembled_input(fields[column]);
    if (resembled == nullptr) continue;
    if (columns.column_of_input[static_cast<std::size_t>(resembled - kScenarioInputs.data())] >= 0) continue;
    columns.warnings.push_back("the column " + std::string(trimmed(fields[column])) +
                               " is not read, though it looks like " + std::string(resembled->column) + " (" +
                               std::string(resembled->description) + "): rename it " + std::string(resembled->column) +
                               " to use it");
  }
  // Added after the notes on converted units, which read_header_columns has already put in.
  if (std::optional<std::string> note = defaults_note(columns, reading.given))
    columns.notes.push_back(std::move(*note));
  return read;
}

std::optional<std::size_t> find_named_column(const ScenarioColumns& columns, std::string_view name) {
  // Drops blanks inside a name as well as around it, so "Site ID" and "siteid" are the same
  // column.
  const auto key = [](std::string_view text) {
    std::string kept;
    for (char ch : lower_case(text)) {
      if (ch != ' ' && ch != '\t') kept += ch;
    }
    return kept;
  };
  const std::string wanted = key(name);
  std::optional<std::size_t> found;
  for (std::size_t c = 0; c < columns.names.size(); ++c) {
    // There is no break, so of several matching columns the last one is returned.
    if (key(columns.names[c]) == wanted) found = c;
  }
  return found;
}

// Splits the record, fills the scenario column by column, then checks it as a whole. After an
// error s may be partly filled, so it may be used only when nothing is returned.
std::optional<std::string> ScenarioRowReader::read(std::string_view record, Scenario& s) {
  if (auto problem = split_fields(record, fields_, scratch_, columns_.delimiter)) {
    return ", column " + column_name(problem->field) + ": " + problem->message;
  }
  // This check is what makes the indexing below valid: the column indices come from the header,
  // and a shorter record would be read past its end.
  if (fields_.size() != columns_.names.size()) {
    return ": " + std::to_string(fields_.size()) + " fields where the header has " +
           std::to_string(columns_.names.size());
  }
  // The caller may pass a scenario left from an earlier record, so all of it is overwritten before
  // the columns are read.
  s = defaults_;
  for (std::size_t input = 0; input < kScenarioInputs.size(); ++input) {
    int column = columns_.column_of_input[input];
    if (column < 0) continue;
    const std::string_view written = fields_[static_cast<std::size_t>(column)];
    std::string_view text = written;
    // number_ owns the changed text that the view points to. A temporary string would be gone
    // before parse runs.
    if (columns_.decimal_comma) text = number_ = with_decimal_point(written);
    const auto parse = kScenarioInputs[input].field == &Scenario::T ? parse_intensity_measure : parse_real;
    Expected<float, std::string> value = parse(text);
    if (!value) {
      std::string cause = value.error();
      // The comma is blamed only if the field would parse without it: "7,5" gets this cause, while
      // "abc,d" keeps the parser's own.
      if (!columns_.decimal_comma && written.find(',') != std::string_view::npos &&
          parse(with_decimal_point(written))) {
        cause = "a decimal comma, where a decimal point is read";
        if (columns_.separator_options) cause += " (--decimal-comma reads it when the separator is not the comma)";
      }
      return ", column " + columns_.names[static_cast<std::size_t>(column)] + ": found \"" + std::string(written) +
             "\": " + cause;
    }
    const double divisor = columns_.divisor_of_input[input];
    // The division is done in double and rounded to float once. With a divisor of 1 the parsed
    // value is taken unchanged.
    s.*kScenarioInputs[input].field = divisor == 1 ? *value : static_cast<float>(static_cast<double>(*value) / divisor);
  }
  // Has to wait until all columns are read, as a rule can compare two inputs, such as Rjb and
  // Rrup. allow_extreme_ lifts only the limits below, not these rules.
  if (std::optional<ScenarioProblem> problem = check_scenario(s)) return ": " + describe_problem(s, *problem);
  if (!allow_extreme_) {
    if (std::optional<ExtremeValue> extreme = beyond_physical_limits(s)) return ": " + describe_extreme(*extreme, s);
  }
  return std::nullopt;
}

std::string ScenarioRowReader::column_name(std::size_t field) const {
  // A record can have more fields than the header. Such a field is named by its number counted
  // from 1, so index 6 under a header of six columns is "7".
  return field < columns_.names.size() ? columns_.names[field] : std::to_string(field + 1);
}

// The epsilons must be those given to result_column_names, in the same order, because values and
// names are paired by position only.
ScenarioRowWriter::ScenarioRowWriter(const ScenarioColumns& columns, OutputFormat format, std::vector<float> epsilons)
    : columns_(columns), format_(format), epsilons_(std::move(epsilons)) {}

void ScenarioRowWriter::write_header(std::string& out, std::string_view header_record) const {
  // JSON Lines needs no header, since each row carries its own names.
  if (format_ != OutputFormat::csv) return;
  if (header_record.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    header_record.remove_prefix(kByteOrderMark.size());
  out += header_record;
  for (const std::string& name : columns_.result_columns) {
    out += columns_.delimiter;
    append_csv_text(out, name);
  }
  out += '\n';
}

// CSV output copies the record's text unchanged, quotes included, and appends the results. JSON
// Lines has to split the record again to pair each field with its name.
void ScenarioRowWriter::write(std::string& out, std::string_view record, const Scenario& s, const ModelResult& r,
                              bool interpolated) {
  // The result columns: imt, the five results, interpolated, the epsilons'.
  const std::vector<std::string>& names = columns_.result_columns;
  // The order must be that of kResultColumns, since the value at i is written under names[1 + i].
  const float values[kResultColumns.size()] = {r.Y, r.Sigma, r.Tau, r.SigT, r.SigArb};
  const char delimiter = columns_.delimiter;
  if (format_ == OutputFormat::csv) {
    // The five results through one buffer: appending them one character
    // at a time costs as much as finding their digits.
    char buffer[kResultColumns.size() * 16 + 1];
    // The buffer has 16 characters for each value: one for the delimiter and 15 for the number.
    // Nine digits with a sign, a point and a two-digit exponent, as in -1.23456789e-38, take
    // exactly 15.
    char* end = buffer;
    for (float value : values) {
      *end++ = delimiter;
      end = write_shortest(end, buffer + sizeof buffer, value);
    }
    out += record;
    out += delimiter;
    out += intensity_measures_(s.T, intensity_measure_name);
    out.append(buffer, end);
    out += delimiter;
    out += interpolated ? '1' : '0';
    for (float epsilon : epsilons_) {
      out += delimiter;
      append_csv_real(out, with_epsilon(r, epsilon));
    }
    out += '\n';
    return;
  }
  // The result is not looked at, so the record must be one that ScenarioRowReader::read has
  // accepted with the same columns. The loop below relies on there being a field for each name.
  split_fields(record, fields_, scratch_, delimiter);
  out += '{';
  for (std::size_t column = 0; column < columns_.names.size(); ++column) {
    if (column != 0) out += ',';
    append_json_text(out, columns_.names[column]);
    out += ':';
    int input = columns_.input_of_column[column];
    if (input >= 0) append_json_real(out, s.*kScenarioInputs[static_cast<std::size_t>(input)].field);
    else append_json_text(out, fields_[column]);
  }
  out += ',';
  append_json_text(out, names[0]);
  out += ':';
  append_json_text(out, intensity_measures_(s.T, intensity_measure_name));
  for (std::size_t i = 0; i < kResultColumns.size(); ++i) {
    out += ',';
    append_json_text(out, names[1 + i]);
    out += ':';
    append_json_real(out, values[i]);
  }
  out += ',';
  append_json_text(out, names[1 + kResultColumns.size()]);
  out += interpolated ? ":true" : ":false";
  for (std::size_t i = 0; i < epsilons_.size(); ++i) {
    out += ',';
    // With five results, the second epsilon, at i 1, has the name at 2 + 5 + 1 = 8.
    append_json_text(out, names[2 + kResultColumns.size() + i]);
    out += ':';
    append_json_real(out, with_epsilon(r, epsilons_[i]));
  }
  out += "}\n";
}

}  // namespace vesk::tool
