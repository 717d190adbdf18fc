// The coefficient-file check: one small file per fault and warning, with
// the finding it must give.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "support/coefficient_files.h"
#include "vesk/check.h"

using namespace vesk;

namespace {

// One input file and what the check must say of it. The texts are substrings, so an empty one
// matches anything. With an empty rule, the line and the texts are not looked at, and only the
// count of findings and the table are.
struct CheckCase {
  const char* name;
  std::string file;
  std::string_view rule;     // of the finding looked for; empty: a clean file
  std::uint32_t line;        // its line
  std::string message_has;   // in its message
  std::string hint_has;      // in its hint
  std::size_t findings = 1;  // in all
};

// GoogleTest finds this by its name and prints the case's name on failure in place of its
// contents.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// For faults in the values: the file is written from a changed table, so its layout stays well
// formed. Faults in the text itself are made with with_line or cut_after_numbers.
std::string table_text(const std::function<void(CoefficientTable&)>& change) {
  CoefficientTable table = example_table();
  change(table);
  return coefficient_file_text(table);
}

std::size_t line_start(const std::string& text, std::size_t nth) {
  std::size_t start = 0;
  for (std::size_t i = 1; i < nth; ++i) start = text.find("\r\n", start) + 2;
  return start;
}

// The text up to the blank after the `count`th number of the `nth` line.
std::string cut_after_numbers(const std::string& text, std::size_t nth, std::size_t count) {
  std::size_t at = line_start(text, nth);
  for (std::size_t i = 0; i < count; ++i) at = text.find(' ', at + 1);
  return text.substr(0, at);
}

// The position of the blank after the `count`th number of a line.
std::size_t nth_blank(const std::string& line, std::size_t count) {
  // Counts as cut_after_numbers does. Putting ",," at blank 12 leaves column 13 empty, with 11 of
  // the 24 columns after it, the number the expected message gives.
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) at = line.find(' ', at + 1);
  return at;
}

// The text with the `nth` line (from 1) changed.
std::string with_line(std::string text, std::size_t nth, const std::function<void(std::string&)>& change) {
  std::size_t start = 0;
  for (std::size_t i = 1; i < nth; ++i) start = text.find("\r\n", start) + 2;
  std::size_t end = text.find("\r\n", start);
  std::string line = text.substr(start, end - start);
  change(line);
  return text.replace(start, end - start, line);
}

std::vector<CheckCase> cases() {
  const std::string good = coefficient_file_text(example_table());
  std::string lf_only;
  for (char c : good) {
    if (c != '\r') lf_only += c;
  }
  auto replace_first = [](std::string& line, const std::string& from, const std::string& to) {
    // If the text looked for is not in the line, replace throws, so a case that no longer fits the
    // example table fails instead of testing an unchanged file.
    line.replace(line.find(from), from.size(), to);
  };
  return {
      {"Clean", good, "", 0, "", "", 0},
      {"LineFeedsOnly", lf_only, "reader_fault", 3, "The file ended before all its data was read",
       "lines must end in CR LF"},
      {"EndsEarly", cut_after_numbers(good, 10, 6), "reader_fault", 11, "The file ended",
       "the file ended in row 5 before column 7 (c5)"},
      {"FewerThanFiveLines", "one\r\ntwo\r\nthree\r\n", "reader_fault", 5, "The file ended", "the file has 3 lines"},
      {"BadSeparator", with_line(good, 8, [&](std::string& l) { replace_first(l, " 0.5 ", " 0.5x "); }), "reader_fault",
       8, "followed by a character", "found 'x'"},
      {"NotANumber", with_line(good, 9, [&](std::string& l) { replace_first(l, " 0.5 ", " abc "); }), "reader_fault", 9,
       "not a well-formed number", "found 'a'"},
      {"ZeroRepeat", with_line(good, 6, [&](std::string& l) { replace_first(l, " 0.5 ", " 0*0.5 "); }), "reader_fault",
       6, "repeat", "r of 1 or more"},
      {"RowsSortedByPeriod", table_text([](CoefficientTable& t) { std::swap(t.rows[0], t.rows[21]); }),
       "rock_row_not_pga", 27, "row 22 has period 0.01, not 0", "the row with period 0 is row 1"},
      {"PeriodTwice", table_text([](CoefficientTable& t) { t.rows[1].T = 0.01f; }), "duplicate_period", 7,
       "period 0.01 is in row 1 and again in row 2", "only the first row"},
      {"GridPeriodMissing", table_text([](CoefficientTable& t) { t.rows[example_row_index(3.0f)].T = 3.5f; }),
       "missing_grid_period", 0, "no row has period 3,", "'*'"},
      {"ExtraNumberOnALine", with_line(good, 12, [](std::string& l) { l += " 7"; }), "number_count", 12,
       "this line of row 7 holds 25 numbers where the rows around it hold 24", "exactly 24 numbers a row"},
      {"DecimalComma", with_line(good, 10, [&](std::string& l) { replace_first(l, " 5 ", " 5,0 "); }), "decimal_comma",
       10, "\"5,0\" looks like a number with a decimal comma", "two numbers", 2},
      {"SiteSigmaAboveItsSigma", table_text([](CoefficientTable& t) { t.rows[4].SigLnAF = 0.625f; }),
       "negative_square_root", 10,
       "row 5 (period 0.15): SigLnYB's root meets a negative argument: SigLnY^2 - "
       "SigLnAF^2 is -0.139 with SigLnY 0.50166667 and SigLnAF 0.625",
       "error 22 at every scenario that takes this row"},
      {"SiteSigmaAboveRockSigma", table_text([](CoefficientTable& t) { t.rows[23].SigLnAF = 0.509f; }),
       "negative_square_root", 29, "row 24 (period -2): SigLnPgaB's root meets a negative argument", "error 22"},
      // The argument rounds to -0, whose root is -0; to minus infinity,
      // whose root is a NaN: neither stops the model.
      {"SiteSigmaArgumentOfNegativeZero", table_text([](CoefficientTable& t) {
         // Exactly, the argument is 1e-50 - 4e-50 = -3e-50, far below the smallest 32-bit
         // magnitude of about 1.4e-45, so only its sign survives rounding. In the next case 1e20
         // squared is 1e40, above the largest 32-bit value of about 3.4e38.
         t.rows[4].SigLnY = 1e-25f;
         t.rows[4].SigLnAF = 2e-25f;
       }),
       "", 0, "", "", 0},
      {"SiteSigmaArgumentOfMinusInfinity", table_text([](CoefficientTable& t) { t.rows[4].SigLnAF = 1e20f; }), "", 0,
       "", "", 0},
      {"RhoAboveOne", table_text([](CoefficientTable& t) { t.rows[5].Rho = 1.5f; }), "negative_square_root", 11,
       "row 6 (period 0.2): Sigma's root can meet a negative argument: with Rho 1.5 its argument is negative for "
       "alpha between",
       "for instance Mw ", 2},
      {"RhoOfOneAndMinusOne", table_text([](CoefficientTable& t) {
         // Both ends of [-1, 1] belong to the range, and two rows test them in one file.
         t.rows[5].Rho = 1;
         t.rows[6].Rho = -1;
       }),
       "", 0, "", "", 0},
      {"RhoBelowMinusOne", table_text([](CoefficientTable& t) { t.rows[5].Rho = -1.5f; }), "rho_out_of_range", 11,
       "row 6 (period 0.2): Rho -1.5 lies outside [-1, 1]", "correlation coefficient"},
      {"EmptyValueBetweenCommas", with_line(good, 8, [](std::string& l) { l.replace(nth_blank(l, 12), 1, ",,"); }),
       "empty_value", 8, "column 13 (c11) of row 3 and reads it as 0, so the 11 columns after it shift by one place",
       "remove the extra comma"},
      {"EmptyValueFirstInARow", with_line(good, 9, [](std::string& l) { l.insert(0, " , "); }), "empty_value", 9,
       "column 1 (T) of row 4", "a comma before a row's first number", 2},
      {"EmptyValueAcrossALineEnd",
       with_line(good, 10, [](std::string& l) { l.replace(nth_blank(l, 23), 1, " ,\r\n, "); }), "empty_value", 11,
       "column 24 (Rho) of row 5 and reads it as 0, so the row's last number is left over", "", 2},
      {"CommaAtALineEndSeparatesOnly",
       with_line(good, 10, [](std::string& l) { l.replace(nth_blank(l, 23), 1, ",\r\n"); }), "number_count", 10,
       "holds 23 numbers", ""},
      {"NegativeDeviation", table_text([](CoefficientTable& t) { t.rows[3].TauLnY = -0.25f; }),
       "negative_standard_deviation", 9, "row 4 (period 0.1): TauLnY is -0.25, a negative standard deviation", ""},
  };
}

class Check : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Check, GivesItsFinding) {
  const CheckCase& c = GetParam();
  CoefficientCheck check = check_coefficients(c.file);
  // All the findings as text, shown by the assertions below so that a failure tells what the check
  // did report.
  std::string all;
  for (const CheckFinding& f : check.findings)
    all += std::string(f.rule) + " line " + std::to_string(f.line) + ": " + f.message + " / " + f.hint + "\n";
  EXPECT_EQ(check.findings.size(), c.findings) << all;
  // Each clean case must keep the example's 24 rows with the PGA row as row 22, since these
  // assertions are shared by them all.
  if (c.rule.empty()) {
    EXPECT_TRUE(check.table.has_value());
    // Fatal, because rows[21] is read next.
    ASSERT_EQ(check.rows.size(), 24u);
    EXPECT_EQ(check.rows[21].kind, RowKind::pga);
    EXPECT_EQ(check.rows[21].line, 27u);
    return;
  }
  // Looked up by rule and not by position, as some files give a second finding that may come
  // first. The first one with the rule is the one compared.
  auto found = std::find_if(check.findings.begin(), check.findings.end(),
                            [&](const CheckFinding& f) { return f.rule == c.rule; });
  // Fatal as well: the lines below dereference the result.
  ASSERT_NE(found, check.findings.end()) << all;
  // A reader_fault is the only rule here expected as a fault. The others are warnings, and with
  // them the check must still return a table, as the last assertion requires.
  EXPECT_EQ(found->severity, c.rule == "reader_fault" ? CheckSeverity::fault : CheckSeverity::warning);
  EXPECT_EQ(found->line, c.line) << all;
  EXPECT_NE(found->message.find(c.message_has), std::string::npos) << all;
  EXPECT_NE(found->hint.find(c.hint_has), std::string::npos) << all;
  EXPECT_EQ(check.table.has_value(), c.rule != "reader_fault");
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Core, Check, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

}  // namespace
