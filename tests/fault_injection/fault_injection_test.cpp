// Every file operation of a whole run, failed one at a time: each fault
// ends the run with its own error number and exit status 4, after the
// records written before it have reached VESK_TABLES.OUT, with one report.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/coefficient_files.h"
#include "support/program_run.h"
#include "support/records.h"

using namespace vesk;

namespace {

constexpr int kEvaluations = 160;

constexpr int kNoReportFile = -2;
constexpr int kEmptyReport = -1;

struct Expectation {
  std::string operation;
  int n;
  int error;
  int evaluations_done;  // data records that reached the report, or one of the marks above
};

// Per run: the report's open, buffer, cut, seek, one write and close; per
// evaluation, the coefficient file's open, buffer, one read and close.
std::vector<Expectation> every_operation() {
  std::vector<Expectation> all = {
      {"open", 1, 137, kNoReportFile}, {"buffer", 1, 80, kEmptyReport}, {"cut", 1, 95, kEmptyReport},
      {"seek", 1, 122, kEmptyReport},  {"write", 1, 125, kEmptyReport}, {"close", kEvaluations + 1, 123, kEvaluations},
  };
  for (int e = 1; e <= kEvaluations; ++e) {
    all.push_back({"open", e + 1, 137, e - 1});
    all.push_back({"buffer", e + 1, 80, e - 1});
    all.push_back({"read", e, 124, e - 1});
    all.push_back({"close", e, 123, e - 1});
  }
  return all;
}

TEST(FaultInjection, EveryFileOperationFailedInTurn) {
  const std::string coefficients = coefficient_file_text(example_table());

  TempFolder clean;
  write_file(clean.file("VESK_COEFS.TXT"), coefficients);
  ProgramRun run = run_program(clean.path(), {.program = VESK_FAULTY_PROGRAM});
  ASSERT_EQ(run.exit_status, 0);
  ASSERT_EQ(run.standard_output, "");
  const std::string full_report = read_file(clean.file("VESK_TABLES.OUT"));
  const std::vector<std::string> records = split_records(full_report);
  ASSERT_EQ(records.size(), 240u);

  for (const Expectation& e : every_operation()) {
    std::string plan = e.operation + ":" + std::to_string(e.n);
    TempFolder folder;
    write_file(folder.file("VESK_COEFS.TXT"), coefficients);
    run = run_program(folder.path(), {.program = VESK_FAULTY_PROGRAM, .environment = {"VESK_INJECT_FAULT=" + plan}});
    EXPECT_EQ(run.exit_status, 4) << plan;
    EXPECT_EQ(run.standard_output, "Cannot open error file \"VESK_TABLES.MSG\", error # " + std::to_string(e.error))
        << plan;
    EXPECT_EQ(run.standard_error, "") << plan;
    if (e.evaluations_done == kNoReportFile) {
      EXPECT_FALSE(std::filesystem::exists(folder.file("VESK_TABLES.OUT"))) << plan;
    } else {
      std::string expected = e.evaluations_done == kEmptyReport ? "" : report_before(records, e.evaluations_done);
      EXPECT_EQ(read_file(folder.file("VESK_TABLES.OUT")), expected) << plan;
    }
    EXPECT_EQ(read_file(folder.file("VESK_COEFS.TXT")), coefficients) << plan;
  }
}

TEST(FaultInjection, CleanRunMatchesTheProgram) {
  const std::string coefficients = coefficient_file_text(example_table());
  TempFolder a;
  TempFolder b;
  write_file(a.file("VESK_COEFS.TXT"), coefficients);
  write_file(b.file("VESK_COEFS.TXT"), coefficients);
  ASSERT_EQ(run_program(a.path()).exit_status, 0);
  ASSERT_EQ(run_program(b.path(), {.program = VESK_FAULTY_PROGRAM}).exit_status, 0);
  EXPECT_EQ(read_file(a.file("VESK_TABLES.OUT")), read_file(b.file("VESK_TABLES.OUT")));
}

}  // namespace
