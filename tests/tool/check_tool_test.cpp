// `vesk check` on files with warnings and faults: what it prints, in both
// formats, and its exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/coefficient_files.h"
#include "support/program_run.h"
#include "support/tool_run.h"

using namespace vesk;

TEST(CheckTool, AWarningGivesStatusOneWithItsPlaceAndHint) {
  TempFolder folder;
  CoefficientTable table = example_table();
  std::swap(table.rows[0], table.rows[21]);
  write_file(folder.file("sorted.txt"), coefficient_file_text(table));

  ProgramRun run = run_tool(VESK_TOOL, folder.path(), {"check", "sorted.txt"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.standard_error.find("vesk check: sorted.txt, line 27: warning: row 22 has period 0.01, not 0"),
            std::string::npos) << run.standard_error;
  EXPECT_NE(run.standard_error.find("\n    hint: the row with period 0 is row 1"), std::string::npos);
  EXPECT_NE(run.standard_error.find("vesk check: sorted.txt: 1 warning\n"), std::string::npos);
  EXPECT_NE(run.standard_output.find("\n1,6,0,PGA,g\n"), std::string::npos) << run.standard_output;
  EXPECT_NE(run.standard_output.find("\n22,27,0.01,spectral,g\n"), std::string::npos);

  ProgramRun json = run_tool(VESK_TOOL, folder.path(), {"check", "sorted.txt", "--format", "json"});
  EXPECT_EQ(json.exit_status, 1);
  nlohmann::json report = nlohmann::json::parse(json.standard_output);
  EXPECT_EQ(report["file"], "sorted.txt");
  EXPECT_EQ(report["faults"], 0);
  EXPECT_EQ(report["warnings"], 1);
  EXPECT_EQ(report["findings"][0]["rule"], "rock_row_not_pga");
  EXPECT_EQ(report["findings"][0]["line"], 27);
  ASSERT_EQ(report["rows"].size(), 24u);
  EXPECT_EQ(static_cast<float>(report["rows"][21]["period"].get<double>()), 0.01f);
}

TEST(CheckTool, AFaultGivesStatusOneAndNoRows) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), "only\r\nthree\r\nlines\r\n");
  ProgramRun run = run_tool(VESK_TOOL, folder.path(), {"check"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.standard_output, "row,line,period,kind,unit\n");
  EXPECT_NE(run.standard_error.find("VESK_COEFS.TXT, line 5: fault: The file ended before all its data was read"),
            std::string::npos) << run.standard_error;
  EXPECT_NE(run.standard_error.find("hint: the file has 3 lines"), std::string::npos);
  EXPECT_NE(run.standard_error.find("VESK_COEFS.TXT: 1 fault\n"), std::string::npos);

  ProgramRun missing = run_tool(VESK_TOOL, folder.path(), {"check", "none.txt"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_NE(missing.standard_error.find("cannot open none.txt: No such file or directory"), std::string::npos);
}

TEST(CheckTool, JsonOutputsParseAndReadBackToTheSameFloats) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
  ProgramRun spectrum = run_tool(VESK_TOOL, folder.path(), {"spectrum", "--mw", "6.5", "--rrup", "12.3", "--format", "json"});
  ASSERT_EQ(spectrum.exit_status, 0) << spectrum.standard_error;
  nlohmann::json points = nlohmann::json::parse(spectrum.standard_output);
  ASSERT_EQ(points.size(), 24u);
  EXPECT_EQ(points[21]["kind"], "PGA");
  EXPECT_EQ(points[22]["unit"], "cm/s");
  EXPECT_EQ(static_cast<float>(points[0]["rrup"].get<double>()), 12.3f);

  ProgramRun lines = run_tool(VESK_TOOL, folder.path(), {"scenarios", "--format", "json"},
                              "name,mw,rrup,rjb,vs30,period\n\"a \"\"b\"\"\",6.5,12.3,12.3,760,1\n");
  ASSERT_EQ(lines.exit_status, 0) << lines.standard_error;
  nlohmann::json row = nlohmann::json::parse(lines.standard_output);
  EXPECT_EQ(row["name"], "a \"b\"");
  EXPECT_EQ(static_cast<float>(row["rrup"].get<double>()), 12.3f);
}
