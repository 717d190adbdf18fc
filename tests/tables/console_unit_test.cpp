// The console as a unit: a notice of a missing period that the console does
// not take ends the run as a failed write, naming the console.
#include <gtest/gtest.h>

#include <string>

#include "support/coefficient_files.h"
#include "support/program_run.h"
#include "support/records.h"

using namespace vesk;

namespace {

// Period 0.2 missing: the first notice comes with the 17th evaluation.
constexpr int kEvaluationsBeforeNotice = 16;

std::string table_without_period_0_2() {
  CoefficientTable table = example_table();
  table.rows[example_row_index(0.2f)].T = 0.21f;
  return coefficient_file_text(table);
}

std::string full_report(const std::string& coefficients) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), coefficients);
  run_program(folder.path());
  return read_file(folder.file("VESK_TABLES.OUT"));
}

TEST(ConsoleUnit, FullStandardOutputEndsTheRunAtTheFirstNotice) {
  const std::string coefficients = table_without_period_0_2();
  const std::vector<std::string> records = split_records(full_report(coefficients));

  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), coefficients);
  ProgramRun run = run_program(folder.path(), {.standard_output_device = "/dev/full"});
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(read_file(folder.file("VESK_TABLES.OUT")), report_before(records, kEvaluationsBeforeNotice));
}

TEST(ConsoleUnit, FullStandardOutputPassesARunThatWritesNothingThere) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), coefficient_file_text(example_table()));
  ProgramRun run = run_program(folder.path(), {.standard_output_device = "/dev/full"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(split_records(read_file(folder.file("VESK_TABLES.OUT"))).size(), 240u);
}

// Each line of the first notice refused in turn: the report names the
// console's record, after the closing line break when the console has
// taken anything.
TEST(ConsoleUnit, RefusedLineIsReportedAsAWriteFailureOfTheConsole) {
  const std::string coefficients = table_without_period_0_2();
  const std::vector<std::string> records = split_records(full_report(coefficients));
  struct Case {
    int line;
    std::string console_before_report;
  };
  const Case cases[] = {{1, ""}, {2, "\r\n\r\n"}, {3, "\r\n\r\nERROR: Selected period is not supported\r\n"}};
  for (const Case& c : cases) {
    TempFolder folder;
    write_file(folder.file("VESK_COEFS.TXT"), coefficients);
    write_file(folder.file("VESK_TABLES.MSG"), shipped_file("VESK_TABLES.MSG"));
    ProgramRun run = run_program(
        folder.path(),
        {.program = VESK_FAULTY_PROGRAM, .environment = {"VESK_INJECT_FAULT=console:" + std::to_string(c.line)}});
    EXPECT_EQ(run.exit_status, 4) << c.line;
    EXPECT_EQ(run.standard_output, c.console_before_report +
                                       "The file could not be written (the disk may be full), FILE=STDOUT, UNIT=*\r\n"
                                       " RECORD=" +
                                       std::to_string(c.line) + " POSITION=0.\r\n")
        << c.line;
    EXPECT_EQ(read_file(folder.file("VESK_TABLES.OUT")), report_before(records, kEvaluationsBeforeNotice)) << c.line;
  }
}

}  // namespace
