#include "vesk/check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/period_departures.h"
#include "vesk/grid.h"

namespace vesk {

namespace {

// One line as the reader divides the file: a carriage return ends it and
// takes the next byte with it; a byte 26 ends the data.
struct TextLine {
  std::string_view text;
  std::uint32_t number = 0;
};

std::vector<TextLine> split_lines(std::string_view bytes) {
  std::size_t stop = bytes.find('\x1a');
  if (stop != std::string_view::npos) bytes = bytes.substr(0, stop);
  std::vector<TextLine> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\r', start);
    if (end == std::string_view::npos) {
      lines.push_back({bytes.substr(start), static_cast<std::uint32_t>(lines.size() + 1)});
      break;
    }
    lines.push_back({bytes.substr(start, end - start), static_cast<std::uint32_t>(lines.size() + 1)});
    start = end + 2;
  }
  return lines;
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The values a line gives a row: each number one, r*x and r* r of them; a
// slash ends the row (`ends_row`).
struct LineValues {
  std::size_t count = 0;
  bool ends_row = false;
};

LineValues count_values(std::string_view line) {
  LineValues values;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_separator(line[i])) ++i;
    if (i >= line.size()) break;
    if (line[i] == '/') {
      values.ends_row = true;
      break;
    }
    std::size_t start = i;
    while (i < line.size() && !is_separator(line[i]) && line[i] != '/') ++i;
    std::string_view token = line.substr(start, i - start);
    std::size_t star = token.find('*');
    std::size_t repeat = 1;
    if (star != std::string_view::npos && star > 0 &&
        std::all_of(token.begin(), token.begin() + static_cast<std::ptrdiff_t>(star), is_digit)) {
      std::from_chars(token.data(), token.data() + star, repeat);
      repeat = std::clamp<std::size_t>(repeat, 1, kColumnCount);  // a zero count is the reader's fault to report
    }
    values.count += repeat;
  }
  return values;
}

// Where each row begins and how many numbers each of its lines holds, as the
// reader would take them from a file without faults.
struct RowLayout {
  std::uint32_t first_line = 0;
  std::vector<std::pair<std::uint32_t, std::size_t>> line_counts;  // line, numbers on it
};

struct Layout {
  std::vector<RowLayout> rows;  // as many as the text holds, up to 24
  std::size_t last_row_values = 0;  // values of the last row begun
};

Layout lay_out_rows(const std::vector<TextLine>& lines) {
  Layout layout;
  std::size_t next = 5;
  while (layout.rows.size() < kRowCount) {
    while (next < lines.size() && count_values(lines[next].text).count == 0 && !count_values(lines[next].text).ends_row) ++next;
    if (next >= lines.size()) break;
    RowLayout row;
    row.first_line = lines[next].number;
    std::size_t values = 0;
    for (; next < lines.size(); ++next) {
      LineValues on_line = count_values(lines[next].text);
      if (on_line.count == 0 && !on_line.ends_row) continue;
      row.line_counts.emplace_back(lines[next].number, on_line.count);
      values += on_line.count;
      if (values >= kColumnCount || on_line.ends_row) {
        ++next;
        values = kColumnCount;
        break;
      }
    }
    layout.last_row_values = values;
    layout.rows.push_back(std::move(row));
  }
  return layout;
}

std::string number_text(float value) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

std::string period_name(float T) {
  std::string text = number_text(T);
  RowKind kind = row_kind(T);
  if (kind == RowKind::pga || kind == RowKind::pgv || kind == RowKind::pgd) {
    text += " (" + std::string(row_kind_name(kind)) + ")";
  }
  return text;
}

// The printable character at a 1-based position of a line, for messages.
std::string character_at(const std::vector<TextLine>& lines, std::uint32_t line, std::uint32_t position) {
  if (line == 0 || line > lines.size() || position == 0 || position > lines[line - 1].text.size()) return "";
  char c = lines[line - 1].text[position - 1];
  if (c == '\n') return "a line feed";
  if (c < ' ' || c > '~') return "the byte " + std::to_string(static_cast<unsigned char>(c));
  return std::string("'") + c + "'";
}

bool has_bare_line_feed(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return true;
  }
  return false;
}

CheckFinding reader_finding(const CoefficientFileError& error, std::string_view bytes,
                            const std::vector<TextLine>& lines) {
  CheckFinding finding{CheckSeverity::fault, "reader_fault", error.record, error.position, 0, describe(error), ""};
  const bool bare_line_feeds = has_bare_line_feed(bytes);
  std::string found = character_at(lines, error.record, error.position);
  switch (error.error_number) {
    case 94: {
      if (bare_line_feeds) {
        finding.hint = "lines must end in CR LF: this file has line feeds without a carriage return, which the reader "
                       "does not take as line ends";
        break;
      }
      if (lines.size() < 5) {
        finding.hint = "the file has " + std::to_string(lines.size()) + " lines: five header lines come first, then 24 "
                       "rows of 24 numbers";
        break;
      }
      Layout layout = lay_out_rows(lines);
      std::size_t row = layout.rows.size();
      std::size_t column = layout.last_row_values;
      if (row == 0 || column >= kColumnCount) {
        ++row;
        column = 0;
      }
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
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    if (line[i] != ',' || !is_digit(line[i - 1]) || !is_digit(line[i + 1])) continue;
    std::size_t before = i;
    while (before > 0 && !is_separator(line[before - 1]) && line[before - 1] != ',') --before;
    std::size_t after = i + 1;
    while (after < line.size() && !is_separator(line[after])) ++after;
    std::string_view left = line.substr(before, i - before);
    std::string_view right = line.substr(i + 1, after - i - 1);
    auto plain = [](std::string_view part) { return part.find_first_of(".eEdD*") == std::string_view::npos; };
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
  for (const RowLayout& row : layout.rows) {
    std::vector<std::size_t> counts;
    for (const auto& [line, count] : row.line_counts) counts.push_back(count);
    ++patterns[counts];
  }
  std::vector<std::size_t> usual;
  std::size_t usual_rows = 0;
  for (const auto& [counts, rows] : patterns) {
    if (rows > usual_rows) {
      usual = counts;
      usual_rows = rows;
    }
  }
  std::uint32_t last_line = 0;
  for (std::size_t r = 0; r < layout.rows.size(); ++r) {
    const RowLayout& row = layout.rows[r];
    if (!row.line_counts.empty()) last_line = row.line_counts.back().first;
    if (usual_rows < 2 || (ended_early && r + 1 == layout.rows.size())) continue;
    for (std::size_t i = 0; i < row.line_counts.size(); ++i) {
      std::size_t expected = i < usual.size() ? usual[i] : 0;
      if (row.line_counts[i].second == expected) continue;
      findings.push_back({CheckSeverity::warning, "number_count", row.line_counts[i].first, 0, r + 1,
                          "this line of row " + std::to_string(r + 1) + " holds " +
                              std::to_string(row.line_counts[i].second) + " numbers where the rows around it hold " +
                              std::to_string(expected),
                          "the reader takes exactly 24 numbers a row: extra numbers at the end of a row's last line are "
                          "ignored, and a row with too few takes the rest from the next line"});
      break;
    }
  }
  if (last_line == 0) last_line = static_cast<std::uint32_t>(lines.size());
  for (std::size_t i = 5; i < lines.size() && lines[i].number <= last_line; ++i) {
    if (std::optional<std::uint32_t> position = decimal_comma_position(lines[i].text)) {
      std::string_view rest = lines[i].text.substr(*position - 1);
      std::size_t end = 0;
      while (end < rest.size() && !(rest[end] == ' ' || rest[end] == '\t')) ++end;
      findings.push_back({CheckSeverity::warning, "decimal_comma", lines[i].number, *position, 0,
                          "\"" + std::string(rest.substr(0, std::min<std::size_t>(end, 20))) +
                              "\" looks like a number with a decimal comma",
                          "the reader takes a comma as a separator, so this reads as two numbers: write decimal points"});
    }
  }
}

void add_table_warnings(const CoefficientTable& table, std::vector<CheckFinding>& findings, const Layout& layout) {
  auto line_of = [&](std::size_t row) -> std::uint32_t {
    return row >= 1 && row <= layout.rows.size() ? layout.rows[row - 1].first_line : 0;
  };
  const float rock_period = table.rock_row_period();
  if (rock_period != 0.0f) {
    CheckFinding finding{CheckSeverity::warning, "rock_row_not_pga", line_of(kRockRow), 0, kRockRow,
                         "row 22 has period " + number_text(rock_period) +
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
    if (find_period_row(table, table.row(a).T) != a) continue;
    std::vector<std::size_t> others;
    for (std::size_t b = a + 1; b <= kRowCount; ++b) {
      if (table.row(b).T == table.row(a).T) others.push_back(b);
    }
    if (others.empty()) continue;
    std::string rows;
    for (std::size_t b : others) rows += (rows.empty() ? "" : ", ") + std::to_string(b);
    findings.push_back({CheckSeverity::warning, "duplicate_period", line_of(others.front()), 0, others.front(),
                        "period " + period_name(table.row(a).T) + " is in row " + std::to_string(a) + " and again in row" +
                            (others.size() > 1 ? "s " : " ") + rows,
                        "only the first row with a period is ever used"});
  }
  for (float T : kGridPeriods) {
    if (find_period_row(table, T)) continue;
    findings.push_back({CheckSeverity::warning, "missing_grid_period", 0, 0, 0,
                        "no row has period " + period_name(T) + ", which the fixed grid's tables ask for",
                        "the table program writes '*' fields for that period"});
  }
  const CoefficientRow& rock = table.row(kRockRow);
  for (std::size_t r = 1; r <= kRowCount; ++r) {
    const CoefficientRow& row = table.row(r);
    const std::string where = "row " + std::to_string(r) + " (period " + number_text(row.T) + ")";
    if (row.SigLnAF > row.SigLnY || row.SigLnAF > rock.SigLnY) {
      const bool own = row.SigLnAF > row.SigLnY;
      findings.push_back({CheckSeverity::warning, "site_sigma_exceeds_sigma", line_of(r), 0, r,
                          where + ": SigLnAF " + number_text(row.SigLnAF) + " exceeds " +
                              (own ? "its own SigLnY " + number_text(row.SigLnY)
                                   : "row 22's SigLnY " + number_text(rock.SigLnY)),
                          "the model would take the square root of a negative number for this row: the table program "
                          "stops with error 22"});
    }
    const std::pair<const char*, float> deviations[] = {
        {"SigLnY", row.SigLnY}, {"TauLnY", row.TauLnY}, {"SigLnAF", row.SigLnAF}, {"SigC", row.SigC}};
    for (const auto& [name, value] : deviations) {
      if (!(value < 0)) continue;
      findings.push_back({CheckSeverity::warning, "negative_standard_deviation", line_of(r), 0, r,
                          where + ": " + name + " is " + number_text(value) + ", a negative standard deviation", ""});
    }
  }
}

// Where the value of a row's column stands: the line and the 1-based
// position of its number, walking the row's lines as count_values does.
std::pair<std::uint32_t, std::uint32_t> place_of_value(const std::vector<TextLine>& lines, const RowLayout& row,
                                                       std::size_t column) {
  std::size_t seen = 0;
  for (const auto& [number, count] : row.line_counts) {
    if (seen + count <= column) {
      seen += count;
      continue;
    }
    const std::string_view line = lines[number - 1].text;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && is_separator(line[i])) ++i;
      const std::size_t start = i;
      while (i < line.size() && !is_separator(line[i]) && line[i] != '/') ++i;
      const std::size_t values = count_values(line.substr(start, i - start)).count;
      if (seen + values > column) return {number, static_cast<std::uint32_t>(start + 1)};
      seen += values;
    }
    return {number, 0};
  }
  return {row.first_line, 0};
}

// A number beyond the 32-bit range reads as an infinity, and every result
// of its row is then NaN or infinite: a fault, though the reader takes it.
void add_overflow_faults(const CoefficientTable& table, const std::vector<TextLine>& lines, const Layout& layout,
                         std::vector<CheckFinding>& findings) {
  for (std::size_t r = 1; r <= kRowCount && r <= layout.rows.size(); ++r) {
    for (std::size_t c = 0; c < kColumnCount; ++c) {
      const float value = table.row(r).*kColumns[c];
      if (std::isfinite(value)) continue;
      const auto [line, position] = place_of_value(lines, layout.rows[r - 1], c);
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
    std::snprintf(departure, sizeof departure, "%+.2f", d.departure);
    findings.push_back(
        {CheckSeverity::warning, "period_departure", d.row <= layout.rows.size() ? layout.rows[d.row - 1].first_line : 0,
         0, d.row,
         "row " + std::to_string(d.row) + " (period " + number_text(d.T) + "): ln Y departs by " + departure +
             " from the line in log period through rows " + std::to_string(d.before) + " and " + std::to_string(d.after) +
             " at Mw " + number_text(s.Mw) + ", Rrup " + number_text(s.Rrup) + " km, Vs30 " + number_text(s.Vs30) +
             " m/s (more than " + number_text(static_cast<float>(kLargestDepartureAcrossPeriods)) + ")",
         "a spectrum is smooth in period: look for a typing error in this row's coefficients"});
  }
}

}  // namespace

std::size_t CoefficientCheck::fault_count() const {
  return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(),
                                                [](const CheckFinding& f) { return f.severity == CheckSeverity::fault; }));
}

std::size_t CoefficientCheck::warning_count() const { return findings.size() - fault_count(); }

CoefficientCheck check_coefficients(std::string_view bytes) {
  CoefficientCheck check;
  const std::vector<TextLine> lines = split_lines(bytes);
  const Layout layout = lay_out_rows(lines);
  Expected<CoefficientTable, CoefficientFileError> table = read_coefficients(bytes);
  if (!table) check.findings.push_back(reader_finding(table.error(), bytes, lines));
  std::vector<CheckFinding> warnings;
  add_line_warnings(lines, layout, !table && table.error().error_number == 94, warnings);
  if (table) {
    add_overflow_faults(*table, lines, layout, check.findings);
    add_table_warnings(*table, warnings, layout);
    add_period_warnings(*table, layout, warnings);
    for (std::size_t r = 1; r <= kRowCount; ++r) {
      std::uint32_t line = r <= layout.rows.size() ? layout.rows[r - 1].first_line : 0;
      check.rows.push_back({r, line, table->row(r).T, row_kind(table->row(r).T)});
    }
    check.table = std::move(*table);
  }
  std::stable_sort(warnings.begin(), warnings.end(), [](const CheckFinding& a, const CheckFinding& b) {
    auto key = [](const CheckFinding& f) { return f.line == 0 ? UINT32_MAX : f.line; };
    return key(a) < key(b);
  });
  check.findings.insert(check.findings.end(), warnings.begin(), warnings.end());
  return check;
}

}  // namespace vesk
