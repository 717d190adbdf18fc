// `vesk tables` against the table program on the same coefficient files:
// the same report bytes when the table program completes; otherwise status
// 1, the reader's place and words on standard error, and the old report
// left whole.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "support/coefficient_files.h"
#include "support/program_run.h"
#include "support/tool_run.h"
#include "vesk/coefficients.h"

using namespace vesk;

namespace {

// Runs `vesk tables` and the table program on the same coefficient text, each in its own temporary
// folder, and lets the table program's exit status decide what is expected of the tool. Each case
// holds the text and a phrase its standard error must contain; an empty phrase demands silence,
// but only where the table program succeeds. The cases are built by editing the shipped file's
// bytes or the example table's values. Two further tests run the tool alone to check its file
// options and a report path it cannot write.
struct TablesCase {
  const char* name;
  std::string coefficients;
  std::string error_has;  // in vesk's standard error
};

// GoogleTest finds this by argument-dependent lookup, so a failure prints the case's name and not
// the whole coefficient text.
void PrintTo(const TablesCase& c, std::ostream* os) { *os << c.name; }

// Each call changes a fresh example table, so cases cannot affect one another. The parameter is a
// plain function pointer: only lambdas without captures convert to it.
std::string with_table(void (*change)(CoefficientTable&)) {
  CoefficientTable table = example_table();
  change(table);
  return coefficient_file_text(table);
}

std::vector<TablesCase> cases() {
  const float infinity = std::numeric_limits<float>::infinity();
  (void)infinity;
  std::string malformed = shipped_file("VESK_COEFS.TXT");
  // The first search finds the line that starts with 0.030, the second the first 0.2000 after it.
  // Old and new text are both 8 characters, so the columns after the bad number do not move. If
  // either search found nothing, replace would throw.
  malformed.replace(malformed.find(" 0.2000 ", malformed.find("\r\n 0.030")), 8, " 0.2x00 ");
  std::string lf_only;
  for (char c : shipped_file("VESK_COEFS.TXT")) {
    if (c != '\r') lf_only += c;
  }
  return {
      {"ShippedFile", shipped_file("VESK_COEFS.TXT"), ""},
      {"ExampleTable", coefficient_file_text(example_table()), ""},
      {"MissingPeriod", with_table([](CoefficientTable& t) { t.rows[example_row_index(0.2f)].T = 0.22f; }),
       "warning: the coefficient table has no row for period 0.2; its periods are 0.01, 0.02, 0.05, 0.1, 0.15, 0.22,"},
      {"InfiniteAndNaNResults", with_table([](CoefficientTable& t) {
         t.rows[example_row_index(1.0f)].c0 = std::numeric_limits<float>::infinity();
         // Opposite infinities in one row add up to NaN, while the row for 1.0 holds a single
         // infinity.
         t.rows[example_row_index(3.0f)].c0 = std::numeric_limits<float>::infinity();
         t.rows[example_row_index(3.0f)].c1 = -std::numeric_limits<float>::infinity();
       }),
       ""},
      {"NegativeSquareRoot", with_table([](CoefficientTable& t) { t.rows[example_row_index(3.0f)].SigLnAF = 0.75f; }),
       "the model asked for the square root of a negative number"},
      {"MalformedNumber", malformed, "VESK_COEFS.TXT, line 8, position "},
      {"LineFeedsOnly", lf_only, "VESK_COEFS.TXT, line 3: The file ended before all its data was read"},
      {"Empty", "", "VESK_COEFS.TXT, line 2: The file ended before all its data was read"},
  };
}

class Tables : public ::testing::TestWithParam<TablesCase> {};

TEST_P(Tables, AgreeWithTheTableProgram) {
  const TablesCase& c = GetParam();
  TempFolder table_program;
  write_file(table_program.file("VESK_COEFS.TXT"), c.coefficients);
  ProgramRun expected = run_program(table_program.path());

  TempFolder tool;
  write_file(tool.file("VESK_COEFS.TXT"), c.coefficients);
  const std::string old_report = "an older report\r\n";
  // An older report is put in place first, so the test can tell a report left whole from one
  // removed, emptied or half written.
  write_file(tool.file("VESK_TABLES.OUT"), old_report);
  ProgramRun run = run_tool(VESK_TOOL, tool.path(), {"tables"});
  EXPECT_EQ(run.standard_output, "");
  // Checked whichever way the table program ends, since a run that succeeds may still have to
  // warn.
  if (!c.error_has.empty()) {
    EXPECT_NE(run.standard_error.find(c.error_has), std::string::npos) << run.standard_error;
  }

  if (expected.exit_status == 0) {
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole reports.
    EXPECT_TRUE(read_file(tool.file("VESK_TABLES.OUT")) == read_file(table_program.file("VESK_TABLES.OUT")))
        << "the reports differ";
    if (c.error_has.empty()) {
      EXPECT_EQ(run.standard_error, "");
    }
  } else {
    EXPECT_EQ(expected.exit_status, 4);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(read_file(tool.file("VESK_TABLES.OUT")), old_report);
    // The same text is read again in process to get the exact error the tool must print. If it
    // reads without error, the refusal came after reading and only the case's own phrase is
    // checked.
    Expected<CoefficientTable, CoefficientFileError> read = read_coefficients(c.coefficients);
    if (!read) {
      CoefficientFileError error = read.error();
      error.file = "VESK_COEFS.TXT";
      EXPECT_NE(run.standard_error.find("vesk tables: " + describe(error)), std::string::npos) << run.standard_error;
    }
  }
  // Nothing but the coefficients and the report is left in the folder.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(tool.path())) ++files;
  EXPECT_EQ(files, 2u);
}

INSTANTIATE_TEST_SUITE_P(Tool, Tables, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<TablesCase>& info) { return std::string(info.param.name); });

TEST(TablesTool, WritesTheReportToAnyFileOrStandardOutput) {
  TempFolder folder;
  write_file(folder.file("my coefficients.txt"), shipped_file("VESK_COEFS.TXT"));
  ProgramRun to_file =
      run_tool(VESK_TOOL, folder.path(), {"tables", "--coefs", "my coefficients.txt", "--out", "report.txt"});
  EXPECT_EQ(to_file.exit_status, 0);
  EXPECT_TRUE(read_file(folder.file("report.txt")) == fixture_file("shipped_report.out"));
  // A dash as the output name sends the report to standard output.
  ProgramRun to_output = run_tool(VESK_TOOL, folder.path(), {"tables", "--coefs", "my coefficients.txt", "--out", "-"});
  EXPECT_EQ(to_output.exit_status, 0);
  EXPECT_TRUE(to_output.standard_output == fixture_file("shipped_report.out"));
}

TEST(TablesTool, AReportThatCannotBeWrittenIsAFault) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
  ProgramRun run = run_tool(VESK_TOOL, folder.path(), {"tables", "--out", "no/such/folder/report.txt"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.standard_error.find("no/such/folder/report.txt"), std::string::npos) << run.standard_error;
}

}  // namespace
