// How the tests run the program: a run refused a file as held by another
// program, which no test holds, is made again on the folder as it was; a
// file the test holds itself, or any other failure, is the answer at once.
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/program_run.h"

namespace {

// Stands in for the program: each run counts itself in $CALLS, leaves a
// mark in the report, the coefficient file and a file of its own, and ends
// with exit status 4 and the report $REPORT while it is one of the first
// $REFUSALS runs.
constexpr const char* kRefusedProgram = R"(#!/bin/sh
printf 'run\n' >> "$CALLS"
count=0
while read -r line; do count=$((count + 1)); done < "$CALLS"
printf 'written by a run\r\n' >> VESK_TABLES.OUT
printf 'written by a run\r\n' >> VESK_COEFS.TXT
printf '' > "made by run $count"
if [ "$count" -le "$REFUSALS" ]; then
  printf '%s' "$REPORT"
  exit 4
fi
exit 0
)";

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(ProgramRun, ARunRefusedAHeldFileIsMadeAgainOnTheFolderAsItWas) {
  const std::string held = "The file is in use by another program, FILE=VESK_COEFS.TXT, UNIT=10.\r\n";
  const std::string held_without_messages = "Cannot open error file \"VESK_TABLES.MSG\", error # 160";
  struct Case {
    std::string report;
    int refusals;
    bool lock_held_by_test;
    int runs;
    int exit_status;
  };
  const Case cases[] = {
      {held, 0, false, 1, 0},  // not refused
      {held, 1, false, 2, 0},
      {"\r\n\r\nERROR: Selected period is not supported\r\n\r\n" + held, 1, false, 2, 0},  // after a notice
      {held_without_messages, 2, false, 3, 0},
      {held, 3, false, 3, 4},  // still refused at the third run: that run is the answer
      {held, 1, true, 1, 4},   // the test holds the file: the refusal is the answer
      {"Cannot open error file \"VESK_TABLES.MSG\", error # 137", 1, false, 1, 4},  // another failure
  };
  TempFolder programs;
  const std::string program = programs.file("refused");
  write_file(program, kRefusedProgram);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  for (const Case& c : cases) {
    const std::string what =
        c.report + ", refusals " + std::to_string(c.refusals) + (c.lock_held_by_test ? ", held by the test" : "");
    TempFolder side;
    TempFolder folder;
    write_file(folder.file("VESK_COEFS.TXT"), "coefficients\r\n");
    write_file(folder.file("VESK_TABLES.OUT"), "an older report\r\n");
    RunOptions options;
    options.program = program;
    options.environment = {"CALLS=" + side.file("calls"), "REFUSALS=" + std::to_string(c.refusals),
                           "REPORT=" + c.report};
    options.lock_held_by_test = c.lock_held_by_test;
    ProgramRun run = run_program(folder.path(), options);

    EXPECT_EQ(run.exit_status, c.exit_status) << what;
    std::string calls;
    for (int r = 0; r < c.runs; ++r) calls += "run\n";
    EXPECT_EQ(read_file(side.file("calls")), calls) << what;
    // Only the last run's marks are left.
    EXPECT_EQ(read_file(folder.file("VESK_TABLES.OUT")), "an older report\r\nwritten by a run\r\n") << what;
    EXPECT_EQ(read_file(folder.file("VESK_COEFS.TXT")), "coefficients\r\nwritten by a run\r\n") << what;
    EXPECT_EQ(names_in(folder.path()),
              (std::set<std::string>{"VESK_COEFS.TXT", "VESK_TABLES.OUT", "made by run " + std::to_string(c.runs)}))
        << what;
  }
}

}  // namespace
