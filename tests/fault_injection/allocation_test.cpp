// Memory refused at every allocation of a whole run in turn (and at every
// one after it, so that the failure path cannot lean on memory either):
// each ends the run with the no-memory report and exit status 4, after the
// records written before it have reached VESK_TABLES.OUT.
#include <gtest/gtest.h>

#include <string>

#include "support/coefficient_files.h"
#include "support/program_run.h"

namespace {

constexpr int kAllocationBound = 100000;  // far more than a run makes

TEST(AllocationFailure, EveryAllocationRefusedInTurnEndsWithTheReport) {
  const std::string coefficients = coefficient_file_text(example_table());
  TempFolder clean;
  write_file(clean.file("VESK_COEFS.TXT"), coefficients);
  ASSERT_EQ(run_program(clean.path(), {.program = VESK_FAULTY_PROGRAM}).exit_status, 0);
  const std::string full_report = read_file(clean.file("VESK_TABLES.OUT"));

  int refused_runs = 0;
  for (int n = 1; n <= kAllocationBound; ++n) {
    const std::string plan = "allocation:" + std::to_string(n);
    TempFolder folder;
    write_file(folder.file("VESK_COEFS.TXT"), coefficients);
    write_file(folder.file("VESK_TABLES.MSG"), shipped_file("VESK_TABLES.MSG"));
    ProgramRun run =
        run_program(folder.path(), {.program = VESK_FAULTY_PROGRAM, .environment = {"VESK_INJECT_FAULT=" + plan}});
    const std::string report = read_file(folder.file("VESK_TABLES.OUT"));
    if (run.exit_status == 0) {  // the run needs fewer allocations than n
      EXPECT_EQ(run.standard_output, "") << plan;
      EXPECT_EQ(report, full_report) << plan;
      break;
    }
    ++refused_runs;
    EXPECT_EQ(run.exit_status, 4) << plan;
    EXPECT_EQ(run.standard_output, "There is not enough memory for a file buffer.\r\n") << plan;
    EXPECT_EQ(run.standard_error, "") << plan;
    EXPECT_EQ(full_report.substr(0, report.size()), report) << plan;
    EXPECT_TRUE(report.empty() || report.ends_with("\r\n")) << plan;
  }
  // Every record of the report is built in memory of its own.
  EXPECT_GT(refused_runs, 240);
}

TEST(AllocationFailure, WithoutMessageFileTheNoticeNamesTheErrorNumber) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), coefficient_file_text(example_table()));
  ProgramRun run =
      run_program(folder.path(), {.program = VESK_FAULTY_PROGRAM, .environment = {"VESK_INJECT_FAULT=allocation:1"}});
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(run.standard_output, "Cannot open error file \"VESK_TABLES.MSG\", error # 80");
}

}  // namespace
