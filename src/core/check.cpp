/*
 * Checks the text of a coefficient file and gathers findings: faults that spoil the table, and
 * warnings about text or values that look mistaken. The bytes are divided into lines and laid out
 * as rows here, apart from the reader, so that findings can name a line and a row even when the
 * reader refuses the file. That layout feeds the warnings about line shape, empty values and
 * decimal commas. When the reader does return a table, its coefficients are also checked for
 * infinities, odd periods, negative square roots and jumps between neighbouring periods. Faults
 * come first in the result, and the warnings follow in line order.
 */
#include "vesk/check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

#include "core/negative_roots.h"
#include "core/period_departures.h"
#include "vesk/grid.h"
#include "vesk/real_text.h"

namespace vesk {

namespace {

// One line as the reader divides the file: a carriage return ends it and
// takes the next byte with it; a byte 26 ends the data.
struct TextLine {
  std::string_view text;
  std::uint32_t number = 0;
};

// Line numbers run from 1 without gaps, so the line numbered n is lines[n - 1]; character_at and
// overflowing_numbers index by that rule. The texts are views into the caller's buffer and must
// not outlive it. Empty input gives no lines.
std::vector<TextLine> split_lines(std::string_view bytes) {
  std::size_t stop = bytes.find('\x1a');
  if (stop != std::string_view::npos) bytes = bytes.substr(0, stop);
  std::vector<TextLine> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\r', start);
    if (end == std::string_view::npos) {
      // Text after the last carriage return still counts as a line.
      lines.push_back({bytes.substr(start), static_cast<std::uint32_t>(lines.size() + 1)});
      break;
    }
    lines.push_back({bytes.substr(start, end - start), static_cast<std::uint32_t>(lines.size() + 1)});
    // Passes the carriage return and whatever byte follows it, line feed or not. If the return is
    // the last byte, start becomes size + 1, the loop ends and no empty line is added.
    start = end + 2;
  }
  return lines;
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The values a line gives a row: each number one, r*x and r* r of them, and
// a comma where the reader finds no number before the next one an empty
// value (`empty`: its position and the values before it on the line); a
// slash ends the row (`ends_row`). `comma_passed` carries the reader's
// state across the line ends of a row: between two values it passes one
// comma, and a row read starts as if it had just passed one.
struct LineValues {
  std::size_t count = 0;
  std::vector<std::pair<std::uint32_t, std::size_t>> empty;
  bool ends_row = false;
};

// For "1,,2" this gives a count of 2 and one empty value at position 3 with 1 value before it. A
// comma that ends a line leaves comma_passed true, so a comma opening the next line of the same
// row is an empty value too.
LineValues count_values(std::string_view line, bool& comma_passed) {
  LineValues values;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    if (line[i] == ',') {
      // A second comma is an empty value, and then the comma between it
      // and the next value.
      if (comma_passed)
        values.empty.emplace_back(static_cast<std::uint32_t>(i + 1), values.count + values.empty.size());
      comma_passed = true;
      ++i;
      continue;
    }
    if (line[i] == '/') {
      values.ends_row = true;
      break;
    }
    std::size_t start = i;
    while (i < line.size() && !is_separator(line[i]) && line[i] != '/') ++i;
    std::string_view token = line.substr(start, i - start);
    std::size_t star = token.find('*');
    std::size_t repeat = 1;
    // The text before the star must be all digits to be a repeat count. Tokens such as "*5" or
    // "a*5" count as one value here, and whether they are valid is left to the reader.
    if (star != std::string_view::npos && star > 0 &&
        std::all_of(token.begin(), token.begin() + static_cast<std::ptrdiff_t>(star), is_digit)) {
      // If the digits overflow, from_chars leaves repeat at 1. The clamp turns 0 into 1 and 30
      // into 24: one token can fill a row at most, and a huge count cannot overflow the sum.
      std::from_chars(token.data(), token.data() + star, repeat);
      repeat = std::clamp<std::size_t>(repeat, 1, kColumnCount);  // a zero count is the reader's fault to report
    }
    values.count += repeat;
    comma_passed = false;
  }
  return values;
}

// An empty value the reader takes for a column of a row.
struct EmptyValue {
  std::uint32_t line = 0;
  std::uint32_t position = 0;
  std::size_t column = 0;  // 1 to 24
};

// Where each row begins, how many numbers each of its lines holds and its
// empty values, as the reader would take them from a file without faults.
struct RowLayout {
  std::uint32_t first_line = 0;
  std::vector<std::pair<std::uint32_t, std::size_t>> line_counts;  // line, numbers on it
  std::vector<EmptyValue> empty_values;
};

struct Layout {
  std::vector<RowLayout> rows;      // as many as the text holds, up to 24
  std::size_t last_row_values = 0;  // values of the last row begun
};

// A row takes lines until it has 24 values or meets a slash, and the next row starts on a fresh
// line. With 20 numbers on one line and 24 on the next, values goes from 20 to 44, the row ends
// with line_counts 20 and 24, and the 20 numbers left over belong to no row.
Layout lay_out_rows(const std::vector<TextLine>& lines) {
  Layout layout;
  std::size_t next = 5;
  while (layout.rows.size() < kRowCount) {
    RowLayout row;
    bool comma_passed = true;
    std::size_t values = 0;
    for (; next < lines.size(); ++next) {
      LineValues on_line = count_values(lines[next].text, comma_passed);
      const std::size_t taken = on_line.count + on_line.empty.size();
      // Blank lines, and lines holding just a comma between two values, leave no trace in
      // line_counts. A line with nothing but a slash does count, because it ends the row.
      if (taken == 0 && !on_line.ends_row) continue;
      if (row.line_counts.empty()) row.first_line = lines[next].number;
      row.line_counts.emplace_back(lines[next].number, on_line.count);
      for (const auto& [position, before] : on_line.empty) {
        // With 10 values from earlier lines and 2 before it on this line, an empty value falls in
        // column 13. One that would fall past column 24 is dropped, since the row is already full
        // there.
        if (values + before < kColumnCount)
          row.empty_values.push_back({lines[next].number, position, values + before + 1});
      }
      values += taken;
      if (values >= kColumnCount || on_line.ends_row) {
        // The break skips the loop's own increment, so the index must move on here or the next row
        // would start by reading this line again.
        ++next;
        // Marks the row as complete, whether a slash ended it early or it held too many values.
        // reader_finding tells a finished last row from one cut short by this number.
        values = kColumnCount;
        break;
      }
    }
    // The text ran out before another row began, so no empty row is added.
    if (row.line_counts.empty()) break;
    layout.last_row_values = values;
    layout.rows.push_back(std::move(row));
  }
  return layout;
}

std::string period_name(float T) {
  std::string text = shortest_text(T);
  RowKind kind = row_kind(T);
  if (kind == RowKind::pga || kind == RowKind::pgv || kind == RowKind::pgd) {
    text += " (" + std::string(row_kind_name(kind)) + ")";
  }
  return text;
}

// The printable character at a 1-based position of a line, for messages.
std::string character_at(const std::vector<TextLine>& lines, std::uint32_t line, std::uint32_t position) {
  // An unknown line or a position of 0 or past the line's end gives an empty string, and the hints
  // then leave out their "found" part.
  if (line == 0 || line > lines.size() || position == 0 || position > lines[line - 1].text.size()) return "";
  char c = lines[line - 1].text[position - 1];
  // Lines are divided at carriage returns, so a bare line feed can stand inside a line's text.
  if (c == '\n') return "a line feed";
  // Bytes from 128 up fail one of the two comparisons whether char is signed or not. The cast to
  // unsigned char makes byte 200 print as 200 and not as -56.
  if (c < ' ' || c > '~') return "the byte " + std::to_string(static_cast<unsigned char>(c));
  return std::string("'") + c + "'";
}

// A line feed as the very first byte counts as bare, since no carriage return can stand before it.
bool has_bare_line_feed(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return true;
  }
  return false;
}

// The message comes from the reader's own error, and the switch adds advice by error number.
// Numbers without a case keep an empty hint.
CheckFinding reader_finding(const CoefficientFileError& error, std::string_view bytes,
                            const std::vector<TextLine>& lines) {
  CheckFinding finding{CheckSeverity::fault, "reader_fault", error.record, error.position, 0, describe(error), ""};
  const bool bare_line_feeds = has_bare_line_feed(bytes);
  std::string found = character_at(lines, error.record, error.position);
  switch (error.error_number) {
    case 94: {
      // Tested before the line count, because split_lines does not divide at bare line feeds: a
      // file that has no carriage returns would look like a single line, and a hint about missing
      // lines would mislead.
      if (bare_line_feeds) {
        finding.hint =
            "lines must end in CR LF: this file has line feeds without a carriage return, which the reader "
            "does not take as line ends";
        break;
      }
      if (lines.size() < 5) {
        finding.hint = "the file has " + std::to_string(lines.size()) +
                       " lines: five header lines come first, then 24 "
                       "rows of 24 numbers";
        break;
      }
      Layout layout = lay_out_rows(lines);
      std::size_t row = layout.rows.size();
      std::size_t column = layout.last_row_values;
      // A complete last row means that the file stops before the next row's first column.
      // Otherwise the values counted so far are the index of the missing column: 3 rows begun with
      // 10 values in the last give row 3, column 11.
      if (row == 0 || column >= kColumnCount) {
        ++row;
        column = 0;
      }
      // The layout found all 24 rows complete, so there is no missing row to name and the hint
      // stays empty.
      if (row > kRowCount) break;
      finding.row = row;
      finding.hint = "the file ended in row " + std::to_string(row) + " before column " + std::to_string(column + 1) +
                     " (" + std::string(kColumnNames[column]) + "): every row needs 24 numbers; a row line with " +
                     "too few numbers takes the missing ones from the next line";
      break;
    }
    case 112:
      finding.hint = "a number must be followed by a blank, a tab, a comma, a slash or the line end";
      if (!found.empty()) finding.hint += "; found " + found;
      if (found == "a line feed") finding.hint += " (lines must end in CR LF)";
      break;
    case 113:
      finding.hint = "a value must be a number such as 0.5, -1.25E-3 or 2*0.5";
      if (!found.empty()) finding.hint += "; found " + found;
      if (found == "a line feed") finding.hint += " (lines must end in CR LF)";
      break;
    case 126: finding.hint = "a repeat count r*value needs r of 1 or more"; break;
    default: break;
  }
  return finding;
}

// A digit, a comma and a digit with no point on either side ("-0,0600"):
// a decimal comma, which the reader takes as a separator.
std::optional<std::uint32_t> decimal_comma_position(std::string_view line) {
  // The range keeps a character on both sides of the comma, so the neighbour tests stay inside the
  // line. Lines shorter than three characters are never examined.
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    if (line[i] != ',' || !is_digit(line[i - 1]) || !is_digit(line[i + 1])) continue;
    std::size_t before = i;
    while (before > 0 && !is_separator(line[before - 1]) && line[before - 1] != ',') --before;
    std::size_t after = i + 1;
    while (after < line.size() && !is_separator(line[after])) ++after;
    std::string_view left = line.substr(before, i - before);
    std::string_view right = line.substr(i + 1, after - i - 1);
    auto plain = [](std::string_view part) { return part.find_first_of(".eEdD*") == std::string_view::npos; };
    // For "-0,0600" the parts are "-0" and "0600", both plain, and the result is 1, the place of
    // the minus sign. "1,0.5" is passed over because its right part has a point. Just the first
    // match on a line is returned.
    if (plain(left) && plain(right)) return static_cast<std::uint32_t>(before + 1);
  }
  return std::nullopt;
}

// `ended_early`: the file ends inside the table, so its last row is cut
// short and is no evidence of a line with too few numbers.
void add_line_warnings(const std::vector<TextLine>& lines, const Layout& layout, bool ended_early,
                       std::vector<CheckFinding>& findings) {
  // The most common way a row is spread over lines ("24" for one row a line).
  std::map<std::vector<std::size_t>, std::size_t> patterns;
  // The key is the list of numbers on each line of the row, so a row of 24 on one line and a row
  // split as 12 and 12 are different patterns. Empty values are not in these counts.
  for (const RowLayout& row : layout.rows) {
    std::vector<std::size_t> counts;
    for (const auto& [line, count] : row.line_counts) counts.push_back(count);
    ++patterns[counts];
  }
  std::vector<std::size_t> usual;
  std::size_t usual_rows = 0;
  for (const auto& [counts, rows] : patterns) {
    // The strict comparison settles ties by the map's order: of two equally common patterns, the
    // one that sorts first is taken.
    if (rows > usual_rows) {
      usual = counts;
      usual_rows = rows;
    }
  }
  std::uint32_t last_line = 0;
  for (std::size_t r = 0; r < layout.rows.size(); ++r) {
    const RowLayout& row = layout.rows[r];
    // Set before the test that may skip the row, so that the decimal comma scan below also reaches
    // rows whose counts are not compared.
    if (!row.line_counts.empty()) last_line = row.line_counts.back().first;
    // If no two rows share a pattern, there is no usual shape to measure the others against.
    if (usual_rows < 2 || (ended_early && r + 1 == layout.rows.size())) continue;
    for (std::size_t i = 0; i < row.line_counts.size(); ++i) {
      // A line beyond the usual number of lines is expected to hold 0 numbers, so it is reported
      // as extra.
      std::size_t expected = i < usual.size() ? usual[i] : 0;
      if (row.line_counts[i].second == expected) continue;
      findings.push_back(
          {CheckSeverity::warning, "number_count", row.line_counts[i].first, 0, r + 1,
           "this line of row " + std::to_string(r + 1) + " holds " + std::to_string(row.line_counts[i].second) +
               " numbers where the rows around it hold " + std::to_string(expected),
           "the reader takes exactly 24 numbers a row: extra numbers at the end of a row's last line are "
           "ignored, and a row with too few takes the rest from the next line"});
      // One warning a row is enough, as a wrong count on one line tends to upset the lines after
      // it.
      break;
    }
  }
  for (std::size_t r = 0; r < layout.rows.size(); ++r) {
    const RowLayout& row = layout.rows[r];
    std::size_t numbers = 0;
    for (const auto& [line, count] : row.line_counts) numbers += count;
    // With 24 numbers and one extra comma the sum is 25, so a written number is pushed out of the
    // row. With 23 numbers and one empty value the sum is 24: the empty value stands for the
    // missing number and nothing shifts.
    const bool shifted = numbers + row.empty_values.size() > kColumnCount;
    for (const EmptyValue& empty : row.empty_values) {
      std::string message = "an empty value: the reader takes it for column " + std::to_string(empty.column) + " (" +
                            std::string(kColumnNames[empty.column - 1]) + ") of row " + std::to_string(r + 1) +
                            " and reads it as 0";
      if (shifted) {
        // An empty value in column 3 leaves 21 columns to shift. In column 24 it leaves none, and
        // the message then names just the number left over.
        const std::size_t after = kColumnCount - empty.column;
        if (after > 0) {
          message += ", so the " + (after == 1 ? std::string("column") : std::to_string(after) + " columns") +
                     " after it shift by one place, each taking the number written for the one before";
        }
        message += (after > 0 ? ", and " : ", so ") + std::string("the row's last number is left over");
      }
      findings.push_back({CheckSeverity::warning, "empty_value", empty.line, empty.position, r + 1, message,
                          "two commas with only blanks between them, or a comma before a row's first number, stand "
                          "for a value the file does not give: remove the extra comma or write the number"});
    }
  }
  if (last_line == 0) last_line = static_cast<std::uint32_t>(lines.size());
  // Stops at the last line used by a row, so free text after the table is not searched for decimal
  // commas. The test on number works because numbers rise with the index.
  for (std::size_t i = 5; i < lines.size() && lines[i].number <= last_line; ++i) {
    if (std::optional<std::uint32_t> position = decimal_comma_position(lines[i].text)) {
      std::string_view rest = lines[i].text.substr(*position - 1);
      // The quoted text runs on through commas to the next blank or tab, so both halves of the
      // number show. It is cut to 20 characters where the message is built.
      std::size_t end = 0;
      while (end < rest.size() && !(rest[end] == ' ' || rest[end] == '\t')) ++end;
      findings.push_back(
          {CheckSeverity::warning, "decimal_comma", lines[i].number, *position, 0,
           "\"" + std::string(rest.substr(0, std::min<std::size_t>(end, 20))) +
               "\" looks like a number with a decimal comma",
           "the reader takes a comma as a separator, so this reads as two numbers: write decimal points"});
    }
  }
}

std::string scenario_text(const Scenario& s) {
  return "Mw " + shortest_text(s.Mw) + ", Rrup " + shortest_text(s.Rrup) + ", Rjb " + shortest_text(s.Rjb) + ", Frv " +
         shortest_text(s.Frv) + ", Fnm " + shortest_text(s.Fnm) + ", Ztor " + shortest_text(s.Ztor) + ", Dip " +
         shortest_text(s.Dip) + ", Vs30 " + shortest_text(s.Vs30) + ", Z25 " + shortest_text(s.Z25);
}

// The root, and for Sigma the alpha that fails and the Vs30 that gives it.
std::string negative_root_text(const RootInRange& found, const CoefficientRow& row, const CoefficientRow& rock) {
  const std::string argument = rounded_text(found.argument, 4);
  switch (found.root) {
    case NegativeRoot::Root::SigLnYB:
      return "SigLnYB's root meets a negative argument: SigLnY^2 - SigLnAF^2 is " + argument + " with SigLnY " +
             shortest_text(row.SigLnY) + " and SigLnAF " + shortest_text(row.SigLnAF);
    case NegativeRoot::Root::SigLnPgaB:
      return "SigLnPgaB's root meets a negative argument: SigLnY22^2 - SigLnAF^2 is " + argument +
             " with row 22's SigLnY " + shortest_text(rock.SigLnY) + " and this row's SigLnAF " +
             shortest_text(row.SigLnAF);
    case NegativeRoot::Root::Sigma: break;
  }
  std::string text =
      "Sigma's root can meet a negative argument: with Rho " + shortest_text(row.Rho) + " its argument is negative ";
  // Equal ends mean that the refused band is a single alpha, which the message puts down to
  // rounding; otherwise both ends are given.
  if (found.refused_low == found.refused_high) {
    text += "by rounding near alpha " + rounded_text(found.refused_low, 4);
  } else {
    text += "for alpha between " + rounded_text(found.refused_low, 4) + " and " + rounded_text(found.refused_high, 4);
  }
  text += ", and this row's site terms give alpha from " + rounded_text(found.reached_low, 4) + " to " +
          rounded_text(found.reached_high, 4);
  // A Vs30_high of 0 stands for no known Vs30, and the sentence then ends with the alpha range.
  if (found.Vs30_high != 0) {
    text += found.Vs30_low == found.Vs30_high ? ", reaching that band at Vs30 " + shortest_text(found.Vs30_low) + " m/s"
                                              : ", reaching that band at Vs30 from " + shortest_text(found.Vs30_low) +
                                                    " to " + shortest_text(found.Vs30_high) + " m/s";
  }
  return text;
}

std::string negative_root_hint(const RootInRange& found) {
  if (found.root != NegativeRoot::Root::Sigma) {
    return "the table program stops with error 22 at every scenario that takes this row, and vesk and Python refuse "
           "them";
  }
  if (found.witness) {
    return "for instance " + scenario_text(*found.witness) +
           ": the table program stops with error 22 there, and vesk and Python refuse it";
  }
  return "the table program stops with error 22 at such scenarios, and vesk and Python refuse them";
}

void add_table_warnings(const CoefficientTable& table, std::vector<CheckFinding>& findings, const Layout& layout) {
  // Turns a 1-based row number into the line where the row begins. It gives 0, meaning no line, if
  // the layout holds fewer rows than the table.
  auto line_of = [&](std::size_t row) -> std::uint32_t {
    return row >= 1 && row <= layout.rows.size() ? layout.rows[row - 1].first_line : 0;
  };
  const float rock_period = table.rock_row_period();
  if (rock_period != 0.0f) {
    CheckFinding finding{CheckSeverity::warning,
                         "rock_row_not_pga",
                         line_of(kRockRow),
                         0,
                         kRockRow,
                         "row 22 has period " + shortest_text(rock_period) +
                             ", not 0: the model takes row 22 as the PGA row whatever its period, so every result uses "
                             "this row's coefficients for the rock motion",
                         ""};
    if (std::optional<std::size_t> pga = find_period_row(table, 0.0f)) {
      finding.hint = "the row with period 0 is row " + std::to_string(*pga) +
                     ": are the rows sorted by period? The PGA row must be the 22nd";
    } else {
      finding.hint = "put the PGA coefficients (period 0) in row 22";
    }
    findings.push_back(std::move(finding));
  }
  for (std::size_t a = 1; a <= kRowCount; ++a) {
    // Passes over rows that a lookup by their period does not return, so a period shared by rows
    // 3, 7 and 9 gives one warning. That warning is placed at row 7 and lists "7, 9".
    if (find_period_row(table, table.row(a).T) != a) continue;
    std::vector<std::size_t> others;
    for (std::size_t b = a + 1; b <= kRowCount; ++b) {
      if (table.row(b).T == table.row(a).T) others.push_back(b);
    }
    if (others.empty()) continue;
    std::string rows;
    for (std::size_t b : others) rows += (rows.empty() ? "" : ", ") + std::to_string(b);
    findings.push_back({CheckSeverity::warning, "duplicate_period", line_of(others.front()), 0, others.front(),
                        "period " + period_name(table.row(a).T) + " is in row " + std::to_string(a) +
                            " and again in row" + (others.size() > 1 ? "s " : " ") + rows,
                        "only the first row with a period is ever used"});
  }
  for (float T : kGridPeriods) {
    if (find_period_row(table, T)) continue;
    // A missing period has no place in the file, so line, position and row are all 0 and the
    // warning sorts after those that have a line.
    findings.push_back({CheckSeverity::warning, "missing_grid_period", 0, 0, 0,
                        "no row has period " + period_name(T) + ", which the fixed grid's tables ask for",
                        "the table program writes '*' fields for that period"});
  }
  const CoefficientRow& rock = table.row(kRockRow);
  // Depends on row 22 alone, so it is worked out once and shared by the root search of all the
  // rows.
  const RockMotionRange rock_range = rock_motion_range(rock);
  for (std::size_t r = 1; r <= kRowCount; ++r) {
    const CoefficientRow& row = table.row(r);
    const std::string where = "row " + std::to_string(r) + " (period " + shortest_text(row.T) + ")";
    if (std::optional<RootInRange> found = find_negative_root(row, rock, rock_range)) {
      findings.push_back({CheckSeverity::warning, "negative_square_root", line_of(r), 0, r,
                          where + ": " + negative_root_text(*found, row, rock), negative_root_hint(*found)});
    }
    // Written as a negated range test so that a NaN Rho, for which both comparisons are false, is
    // reported as well.
    if (!(row.Rho >= -1.0f && row.Rho <= 1.0f)) {
      findings.push_back({CheckSeverity::warning, "rho_out_of_range", line_of(r), 0, r,
                          where + ": Rho " + shortest_text(row.Rho) + " lies outside [-1, 1]",
                          "Rho is a correlation coefficient; beyond [-1, 1] the cross term of Sigma can outweigh "
                          "the rest of its argument"});
    }
    const std::pair<const char*, float> deviations[] = {
        {"SigLnY", row.SigLnY}, {"TauLnY", row.TauLnY}, {"SigLnAF", row.SigLnAF}, {"SigC", row.SigC}};
    for (const auto& [name, value] : deviations) {
      if (!(value < 0)) continue;
      findings.push_back({CheckSeverity::warning, "negative_standard_deviation", line_of(r), 0, r,
                          where + ": " + name + " is " + shortest_text(value) + ", a negative standard deviation", ""});
    }
  }
}

// Where the numbers of a row that lie beyond the 32-bit range stand, in
// order: the line and the 1-based position of each (after a repeat count
// "r*"), which the reader turns into infinities.
std::vector<std::pair<std::uint32_t, std::uint32_t>> overflowing_numbers(const std::vector<TextLine>& lines,
                                                                         const RowLayout& row) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
  for (const auto& line_count : row.line_counts) {
    const std::uint32_t number = line_count.first;
    const std::string_view line = lines[number - 1].text;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && is_separator(line[i])) ++i;
      // The reader ends the row at a slash, so anything after it on the line is not a number of
      // this row.
      if (i < line.size() && line[i] == '/') break;
      std::size_t start = i;
      while (i < line.size() && !is_separator(line[i]) && line[i] != '/') ++i;
      std::string_view token = line.substr(start, i - start);
      // The repeat count is cut off so that the value alone is converted, and start moves with it:
      // for "2*1E50" at the start of a line the position reported is 3.
      if (std::size_t star = token.find('*'); star != std::string_view::npos) {
        token.remove_prefix(star + 1);
        start += star + 1;
      }
      // Covers trailing separators at the line's end and a repeat count with no value after the
      // star.
      if (token.empty()) continue;
      // strtod needs a terminated string, which a view into the line is not. The copy also allows
      // the exponent letter to be changed without touching the file's bytes.
      std::string text(token);
      for (char& c : text) {
        if (c == 'd' || c == 'D') c = 'e';  // a Fortran exponent
      }
      const double value = std::strtod(text.c_str(), nullptr);
      // The value is held as a double, so 1.5D39 is still finite there and is seen to exceed the
      // float limit of about 3.4E38. A number too large even for a double comes back from strtod
      // as an infinity and passes the same test.
      if (std::fabs(value) > std::numeric_limits<float>::max())
        places.emplace_back(number, static_cast<std::uint32_t>(start + 1));
    }
  }
  return places;
}

// A number beyond the 32-bit range reads as an infinity, and every result
// of its row is then NaN or infinite: a fault, though the reader takes it.
void add_overflow_faults(const CoefficientTable& table, const std::vector<TextLine>& lines, const Layout& layout,
                         std::vector<CheckFinding>& findings) {
  for (std::size_t r = 1; r <= kRowCount && r <= layout.rows.size(); ++r) {
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> places = overflowing_numbers(lines, layout.rows[r - 1]);
    std::size_t next = 0;
    for (std::size_t c = 0; c < kColumnCount; ++c) {
      const float value = table.row(r).*kColumns[c];
      if (std::isfinite(value)) continue;
      // If no place is left in the list, the finding falls back to the row's first line with
      // position 0.
      const auto [line, position] = next < places.size()
                                        ? places[next++]
                                        : std::pair<std::uint32_t, std::uint32_t>{layout.rows[r - 1].first_line, 0};
      findings.push_back({CheckSeverity::fault, "coefficient_overflow", line, position, r,
                          "row " + std::to_string(r) + ", " + std::string(kColumnNames[c]) + ": the number reads as " +
                              (value < 0 ? "minus " : "") + "infinity",
                          "a 32-bit real holds magnitudes up to about 3.4E38; every result of this row would be NaN or "
                          "infinite"});
    }
  }
}

// Rows whose ln Y stands off the log-period line through their neighbours.
void add_period_warnings(const CoefficientTable& table, const Layout& layout, std::vector<CheckFinding>& findings) {
  // With another row as the rock row every spectrum is askew: that warning
  // says enough.
  if (table.rock_row_period() != 0.0f) return;
  for (const PeriodDeparture& d : departures_across_periods(table)) {
    const Scenario& s = d.scenario;
    char departure[16];
    // The sign is printed even for positive departures, as in +0.37, to show on which side of the
    // line the row lies. snprintf cuts the text to the buffer and cannot overrun it.
    std::snprintf(departure, sizeof departure, "%+.2f", d.departure);
    findings.push_back({CheckSeverity::warning, "period_departure",
                        d.row <= layout.rows.size() ? layout.rows[d.row - 1].first_line : 0, 0, d.row,
                        "row " + std::to_string(d.row) + " (period " + shortest_text(d.T) + "): ln Y departs by " +
                            departure + " from the line in log period through rows " + std::to_string(d.before) +
                            " and " + std::to_string(d.after) + " at Mw " + shortest_text(s.Mw) + ", Rrup " +
                            shortest_text(s.Rrup) + " km, Vs30 " + shortest_text(s.Vs30) + " m/s (more than " +
                            shortest_text(static_cast<float>(kLargestDepartureAcrossPeriods)) + ")",
                        "a spectrum is smooth in period: look for a typing error in this row's coefficients"});
  }
}

}  // namespace

std::size_t CoefficientCheck::fault_count() const {
  return static_cast<std::size_t>(std::count_if(
      findings.begin(), findings.end(), [](const CheckFinding& f) { return f.severity == CheckSeverity::fault; }));
}

// Anything that is not a fault counts as a warning, so the two counts always add up to the number
// of findings.
std::size_t CoefficientCheck::warning_count() const { return findings.size() - fault_count(); }

// Rows and table are filled in just when the reader accepts the file; after a reader fault the
// result holds that fault and the warnings drawn from the text. An accepted table can still come
// with overflow faults, so callers need fault_count and not just the presence of a table.
CoefficientCheck check_coefficients(std::string_view bytes) {
  CoefficientCheck check;
  const std::vector<TextLine> lines = split_lines(bytes);
  const Layout layout = lay_out_rows(lines);
  Expected<CoefficientTable, CoefficientFileError> table = read_coefficients(bytes);
  if (!table) check.findings.push_back(reader_finding(table.error(), bytes, lines));
  std::vector<CheckFinding> warnings;
  // Error 94 is the reader's end of file, which means that the last row may be incomplete. The
  // test on table comes first because error() has a value to give only when the read failed.
  add_line_warnings(lines, layout, !table && table.error().error_number == 94, warnings);
  if (table) {
    // Overflow faults go straight into the result and keep their row and column order. The rest
    // are collected in warnings so that they can be sorted apart from the faults.
    add_overflow_faults(*table, lines, layout, check.findings);
    add_table_warnings(*table, warnings, layout);
    add_period_warnings(*table, layout, warnings);
    for (std::size_t r = 1; r <= kRowCount; ++r) {
      std::uint32_t line = r <= layout.rows.size() ? layout.rows[r - 1].first_line : 0;
      check.rows.push_back({r, line, table->row(r).T, row_kind(table->row(r).T)});
    }
    // The table is moved from, so this must stay after all the checks and the row list that read
    // it.
    check.table = std::move(*table);
  }
  // The stable sort keeps warnings on the same line in the order they were added: those about the
  // text first, then those about the table's values, then the period departures.
  std::stable_sort(warnings.begin(), warnings.end(), [](const CheckFinding& a, const CheckFinding& b) {
    auto key = [](const CheckFinding& f) { return f.line == 0 ? UINT32_MAX : f.line; };
    return key(a) < key(b);
  });
  check.findings.insert(check.findings.end(), warnings.begin(), warnings.end());
  return check;
}

}  // namespace vesk
