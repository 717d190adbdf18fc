// Every build of the program (compilers, optimisation levels, sanitizers)
// gives the same bytes: report file, console output and exit status.
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_fixtures.h"
#include "support/program_run.h"

namespace {

// Splits the variable at its colons: "a:b" gives a and b. A colon at the very end adds no name,
// and an unset or empty variable gives an empty list.
std::vector<std::string> other_programs() {
  std::vector<std::string> programs;
  const char* list = std::getenv("VESK_OTHER_PROGRAMS");
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  std::string text = list == nullptr ? "" : list;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    programs.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return programs;
}

// Each run gets a folder of its own, so a report left by one program cannot be read as the output
// of another.
ProgramRun run_in_new_folder(const std::string& program, const ProgramFixture& fixture, std::string& report) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), fixture.coefficients);
  if (fixture.messages) write_file(folder.file("VESK_TABLES.MSG"), shipped_file("VESK_TABLES.MSG"));
  ProgramRun run = run_program(folder.path(), {.program = program});
  // Read while the folder object is still in scope.
  report = read_file(folder.file("VESK_TABLES.OUT"));
  return run;
}

TEST(CrossBuild, EveryBuildGivesTheSameBytes) {
  std::vector<std::string> programs = other_programs();
  // With no other program the inner loop would compare nothing and the test would pass.
  ASSERT_FALSE(programs.empty()) << "VESK_OTHER_PROGRAMS names no program";
  for (const ProgramFixture& fixture : program_fixtures()) {
    std::string expected_report;
    ProgramRun expected = run_in_new_folder(VESK_PROGRAM, fixture, expected_report);
    EXPECT_EQ(expected.standard_error, "") << fixture.what;
    EXPECT_EQ(expected.exit_status, fixture.exit_status) << fixture.what;
    // Checked in both directions: stars must appear where the fixture expects them and nowhere
    // else.
    EXPECT_EQ(expected_report.find("**********") != std::string::npos, fixture.starred) << fixture.what;
    for (const std::string& program : programs) {
      std::string report;
      ProgramRun run = run_in_new_folder(program, fixture, report);
      EXPECT_EQ(run.exit_status, expected.exit_status) << fixture.what << ": " << program;
      EXPECT_EQ(run.standard_output, expected.standard_output) << fixture.what << ": " << program;
      EXPECT_EQ(run.standard_error, "") << fixture.what << ": " << program;
      // A plain comparison keeps both whole reports out of the failure message.
      EXPECT_TRUE(report == expected_report) << fixture.what << ": " << program << " differs in its report";
    }
  }
}

}  // namespace
