// Every build of the program (compilers, optimisation levels, sanitizers)
// gives the same bytes: report file, console output and exit status.
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/coefficient_files.h"
#include "support/program_run.h"

using namespace vesk;

namespace {

std::vector<std::string> other_programs() {
  std::vector<std::string> programs;
  const char* list = std::getenv("VESK_OTHER_PROGRAMS");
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

struct Fixture {
  const char* what;
  std::string coefficients;
  bool messages;
  int exit_status;
  bool starred;  // the report shows values it cannot give
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> all;
  all.push_back({"shipped file", shipped_file("VESK_COEFS.TXT"), false, 0, false});

  CoefficientTable table = example_table();
  all.push_back({"made-up coefficients", coefficient_file_text(table), false, 0, false});

  CoefficientTable missing = table;
  missing.rows[example_row_index(0.2f)].T = 0.21f;
  all.push_back({"missing period", coefficient_file_text(missing), true, 0, true});

  CoefficientTable extreme = table;
  const float inf = std::numeric_limits<float>::infinity();
  extreme.rows[example_row_index(0.01f)].c0 = inf;        // infinite medians
  extreme.rows[example_row_index(3.0f)].c2 = inf;         // inf - inf: NaN medians at M7
  extreme.rows[example_row_index(3.0f)].c3 = -inf;
  extreme.rows[example_row_index(1.0f)].SigC = 3e38f;     // an infinite SigArb
  extreme.rows[example_row_index(-1.0f)].c0 = -200.0f;    // medians far below the smallest float
  all.push_back({"infinite, NaN and vanishing results", coefficient_file_text(extreme), false, 0, true});

  CoefficientTable negative = table;
  negative.rows[example_row_index(3.0f)].SigLnAF = 0.9f;
  all.push_back({"square root of a negative number", coefficient_file_text(negative), true, 4, false});

  std::string malformed = coefficient_file_text(table);
  malformed.replace(malformed.find("\r\n-1 ") + 3, 1, "x");
  all.push_back({"malformed number", malformed, true, 4, false});
  return all;
}

ProgramRun run_in_new_folder(const std::string& program, const Fixture& fixture, std::string& report) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), fixture.coefficients);
  if (fixture.messages) write_file(folder.file("VESK_TABLES.MSG"), shipped_file("VESK_TABLES.MSG"));
  ProgramRun run = run_program(folder.path(), {.program = program});
  report = read_file(folder.file("VESK_TABLES.OUT"));
  return run;
}

TEST(CrossBuild, EveryBuildGivesTheSameBytes) {
  std::vector<std::string> programs = other_programs();
  ASSERT_FALSE(programs.empty()) << "VESK_OTHER_PROGRAMS names no program";
  for (const Fixture& fixture : fixtures()) {
    std::string expected_report;
    ProgramRun expected = run_in_new_folder(VESK_PROGRAM, fixture, expected_report);
    EXPECT_EQ(expected.standard_error, "") << fixture.what;
    EXPECT_EQ(expected.exit_status, fixture.exit_status) << fixture.what;
    EXPECT_EQ(expected_report.find("**********") != std::string::npos, fixture.starred) << fixture.what;
    for (const std::string& program : programs) {
      std::string report;
      ProgramRun run = run_in_new_folder(program, fixture, report);
      EXPECT_EQ(run.exit_status, expected.exit_status) << fixture.what << ": " << program;
      EXPECT_EQ(run.standard_output, expected.standard_output) << fixture.what << ": " << program;
      EXPECT_EQ(run.standard_error, "") << fixture.what << ": " << program;
      EXPECT_TRUE(report == expected_report) << fixture.what << ": " << program << " differs in its report";
    }
  }
}

}  // namespace
