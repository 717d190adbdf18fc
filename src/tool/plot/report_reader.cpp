/*
 * Reads a text report of fixed-column tables into ReportTable values and refuses the whole file at
 * the first line that departs from the expected layout. read_report takes one line at a time from
 * next_line and steps a small state machine: empty record, header, empty record, label record,
 * data records, then an empty record before the next header. parse_header and parse_data check
 * exact lengths and columns, and both convert numbers through field_number. An error carries the
 * path, the line number and, for a bad line, a printable excerpt of it, so the caller gets either
 * complete tables or one message.
 */
#include "tool/plot/report_reader.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>

namespace vesk::tool::plot {
namespace {

// Bounds how much of a line is held in memory when the input is some other kind of file. A line of
// exactly 200 bytes still passes; the 201st byte makes it too long, and a carriage return counts.
constexpr std::size_t kMaxLine = 200;
constexpr std::string_view kLabelRecord = " Rrup      Rjb       Y(g)      Sigma     Tau       SigT      SigArb";
constexpr std::size_t kHeaderLength = 78;
constexpr std::size_t kDataLength = 70;
constexpr std::size_t kFieldWidth = 10;

// Fixed text that must stand at a zero-based column of the header. The gaps between the literals
// hold the values: "T=" fills columns 0 and 1 and " Mw=" starts at 8, which leaves columns 2 to 7
// for T.
struct Literal {
  std::size_t column;
  std::string_view text;
};
constexpr std::array<Literal, 9> kHeaderLiterals = {{{0, "T="},
                                                     {8, " Mw="},
                                                     {15, " Flt="},
                                                     {22, " Frv="},
                                                     {30, " Fnm="},
                                                     {38, " Ztor="},
                                                     {48, " Dip="},
                                                     {57, " Vs30="},
                                                     {69, " Z25="}}};

// The text of a line as a message shows it: cut short, unprintable bytes as '?'.
std::string shown(std::string_view line) {
  if (line.empty()) return "an empty line";
  std::string out = "\"";
  for (std::size_t i = 0; i < line.size() && i < 48; ++i) {
    // The cast keeps bytes above 127 from turning negative where char is signed.
    unsigned char c = static_cast<unsigned char>(line[i]);
    out += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
  }
  if (line.size() > 48) out += "...";
  return out + "\"";
}

// A number right-aligned in a field: blanks, then digits that from_chars
// takes whole.
std::optional<float> field_number(std::string_view field) {
  std::size_t start = field.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view digits = field.substr(start);
  float value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check refuses trailing characters, so "5.0 " and "5.0x" both fail, as does a value out
  // of float's range.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// On false the table may already hold some of the values, so the caller must discard it.
bool parse_header(std::string_view line, ReportTable& table) {
  if (line.size() != kHeaderLength) return false;
  for (const Literal& literal : kHeaderLiterals) {
    if (line.substr(literal.column, literal.text.size()) != literal.text) return false;
  }
  struct Field {
    std::size_t column, width;
    float ReportTable::*value;
  };
  // These columns must move together with kHeaderLiterals and kHeaderLength. The last field starts
  // at 74 and is 4 wide, which ends it at 78, the header's length.
  constexpr std::array<Field, 8> fields = {{{2, 6, &ReportTable::T},
                                            {12, 3, &ReportTable::Mw},
                                            {27, 3, &ReportTable::Frv},
                                            {35, 3, &ReportTable::Fnm},
                                            {44, 4, &ReportTable::Ztor},
                                            {53, 4, &ReportTable::Dip},
                                            {63, 6, &ReportTable::Vs30},
                                            {74, 4, &ReportTable::Z25}}};
  for (const Field& f : fields) {
    std::optional<float> value = field_number(line.substr(f.column, f.width));
    if (!value) return false;
    table.*(f.value) = *value;
  }
  table.fault_code = std::string(line.substr(20, 2));
  // The code must fill both of its columns; a blank in either one refuses the header.
  return table.fault_code.find(' ') == std::string::npos;
}

// Fields touch without separators: field i starts at column 10 * i, so the third covers columns 20
// to 29. As with the header, a false return can leave the row partly filled.
bool parse_data(std::string_view line, ReportRow& row) {
  if (line.size() != kDataLength) return false;
  for (std::size_t i = 0; i < row.fields.size(); ++i) {
    std::string_view field = line.substr(i * kFieldWidth, kFieldWidth);
    if (field == "**********") {
      // A field of asterisks holds no digits but is still a valid record. It becomes NaN so that
      // the row keeps its place, and code using the rows has to allow for it.
      row.fields[i] = std::numeric_limits<float>::quiet_NaN();
      continue;
    }
    // Data numbers must be in exponent form. from_chars alone would also take "0.010", so a plain
    // decimal is refused here.
    if (field.find('E') == std::string_view::npos) return false;
    std::optional<float> value = field_number(field);
    if (!value) return false;
    row.fields[i] = *value;
  }
  return true;
}

// One line, without its end. False at the end of the file; `too_long` when
// the line runs past kMaxLine.
bool next_line(std::istream& in, std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  int c;
  // Tells an empty line, which has at least its newline, from the end of the file. A last line
  // without a newline is still returned.
  bool any = false;
  while ((c = in.get()) != std::char_traits<char>::eof()) {
    any = true;
    if (c == '\n') break;
    if (line.size() >= kMaxLine) {
      // The rest of the line stays unread in the stream, so the caller has to stop here; another
      // call would return the remainder as a new line.
      too_long = true;
      return true;
    }
    line += static_cast<char>(c);
  }
  if (!any) return false;
  // Drops the carriage return of a CRLF ending, without which the empty-line and exact-length
  // checks would fail.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

Expected<std::vector<ReportTable>, std::string> read_report(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return unexpected(std::string("cannot open ") + path);

  enum class Expect { blank, header, blank_after_header, label, first_data, data_or_blank };
  Expect expect = Expect::blank;
  std::vector<ReportTable> tables;
  std::string line;
  std::size_t number = 0;
  bool too_long = false;
  // Captures by reference, so the message shows the number, line and too_long of the moment it is
  // called.
  auto fault = [&](std::string_view expected) {
    return unexpected(path + ", line " + std::to_string(number) + ": expected " + std::string(expected) + ", found " +
                      (too_long ? std::string("a line longer than any record of a report") : shown(line)) +
                      "; this is not a report of the table program");
  };

  while (next_line(in, line, too_long)) {
    ++number;
    if (too_long) return fault("a report record");
    switch (expect) {
      case Expect::blank:
        if (!line.empty()) return fault("the empty record before a table's header");
        expect = Expect::header;
        break;
      case Expect::header: {
        if (tables.size() == kReportMaxTables) return fault("the end of the report after 20 tables");
        ReportTable table;
        table.header_line = number;
        if (!parse_header(line, table)) return fault("a header such as \"T= 0.010 Mw=5.0 Flt=SS Frv=0.0 ...\"");
        tables.push_back(std::move(table));
        expect = Expect::blank_after_header;
        break;
      }
      case Expect::blank_after_header:
        if (!line.empty()) return fault("the empty record after the header");
        expect = Expect::label;
        break;
      case Expect::label:
        if (line != kLabelRecord) return fault("the label record \" Rrup      Rjb       Y(g) ...\"");
        expect = Expect::first_data;
        break;
      case Expect::first_data:
      case Expect::data_or_blank: {
        // Only a table that has a row can be closed by an empty record. Straight after the label
        // an empty line falls through to parse_data, which refuses its length. Testing this before
        // the row limit lets a full table end normally.
        if (line.empty() && expect == Expect::data_or_blank) {
          expect = Expect::header;
          break;
        }
        ReportTable& table = tables.back();
        if (table.rows.size() == kReportMaxRows) return fault("the empty record that ends a table of 9 records");
        ReportRow row;
        row.line = number;
        if (!parse_data(line, row)) return fault("a data record of seven 10-character numbers");
        table.rows.push_back(row);
        expect = Expect::data_or_blank;
        break;
      }
    }
  }
  // next_line returns false for a read error as well as for the end of the file, so this comes
  // first; otherwise a failed read would be reported as a file that is cut short.
  if (in.bad()) return unexpected(std::string("cannot read ") + path);
  // The file may end only right after a data record. An empty record after the last table already
  // calls for another header, so ending there is refused too. The number reported is one past the
  // last line read: 1 for an empty file.
  if (tables.empty() || expect != Expect::data_or_blank) {
    ++number;
    line.clear();
    return unexpected(path + ", line " + std::to_string(number) +
                      ": the file ends before a complete table; this is not a report of the table program");
  }
  return tables;
}

}  // namespace vesk::tool::plot
