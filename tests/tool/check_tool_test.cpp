// `vesk check` on files with warnings and faults: what it prints, in both
// formats, and its exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/coefficient_files.h"
#include "support/program_run.h"
#include "support/tool_run.h"

using namespace vesk;

// Runs the built tool in a temporary folder for each test and compares its standard output,
// standard error and exit status with expected text. The first tests give the check a table with
// two rows swapped, a file of three lines and a name with no file; the next parses JSON output and
// compares its numbers as floats. The last test edits one line of the shipped table in three ways,
// then sets what the check says beside how the model answers a scenario for two of them. Input
// files must be written before a run, because the arguments name them relative to the folder.
TEST(CheckTool, AWarningGivesStatusOneWithItsPlaceAndHint) {
  TempFolder folder;
  CoefficientTable table = example_table();
  std::swap(table.rows[0], table.rows[21]);
  write_file(folder.file("sorted.txt"), coefficient_file_text(table));

  ProgramRun run = run_tool(VESK_TOOL, folder.path(), {"check", "sorted.txt"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.standard_error.find("vesk check: sorted.txt, line 27: warning: row 22 has period 0.01, not 0"),
            std::string::npos)
      << run.standard_error;
  EXPECT_NE(run.standard_error.find("\n    hint: the row with period 0 is row 1"), std::string::npos);
  EXPECT_NE(run.standard_error.find("vesk check: sorted.txt: 1 warning\n"), std::string::npos);
  // A warning does not hold back the rows, and the kind follows the period rather than the
  // position: period 0 is PGA even in row 1, and 0.01 is spectral in row 22.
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
  // An ASSERT, because the next line indexes element 21 and means nothing on a shorter array.
  ASSERT_EQ(report["rows"].size(), 24u);
  // The parser yields a double, and 0.01 as a double is not equal to 0.01f. Narrowing it first
  // gives the 32-bit value back, so an exact comparison holds.
  EXPECT_EQ(static_cast<float>(report["rows"][21]["period"].get<double>()), 0.01f);
}

TEST(CheckTool, AFaultGivesStatusOneAndNoRows) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), "only\r\nthree\r\nlines\r\n");
  // With no file named, the check reads VESK_COEFS.TXT in the folder it runs in.
  ProgramRun run = run_tool(VESK_TOOL, folder.path(), {"check"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.standard_output, "row,line,period,kind,unit\n");
  EXPECT_NE(run.standard_error.find("VESK_COEFS.TXT, line 5: fault: The file ended before all its data was read"),
            std::string::npos)
      << run.standard_error;
  EXPECT_NE(run.standard_error.find("hint: the file has 3 lines"), std::string::npos);
  EXPECT_NE(run.standard_error.find("VESK_COEFS.TXT: 1 fault\n"), std::string::npos);

  ProgramRun missing = run_tool(VESK_TOOL, folder.path(), {"check", "none.txt"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_NE(missing.standard_error.find("cannot open none.txt: No such file or directory"), std::string::npos);
}

TEST(CheckTool, JsonOutputsParseAndReadBackToTheSameFloats) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
  ProgramRun spectrum =
      run_tool(VESK_TOOL, folder.path(), {"spectrum", "--mw", "6.5", "--rrup", "12.3", "--format", "json"});
  ASSERT_EQ(spectrum.exit_status, 0) << spectrum.standard_error;
  nlohmann::json points = nlohmann::json::parse(spectrum.standard_output);
  ASSERT_EQ(points.size(), 24u);
  EXPECT_EQ(points[21]["kind"], "PGA");
  EXPECT_EQ(points[22]["unit"], "cm/s");
  EXPECT_EQ(static_cast<float>(points[0]["rrup"].get<double>()), 12.3f);

  // The CSV field doubles its inner quotes, so the name read is a "b"; JSON then escapes those
  // quotes in its own way, and parsing must give the same name back.
  ProgramRun lines = run_tool(VESK_TOOL, folder.path(), {"scenarios", "--format", "json"},
                              "name,mw,rrup,rjb,vs30,period\n\"a \"\"b\"\"\",6.5,12.3,12.3,760,1\n");
  ASSERT_EQ(lines.exit_status, 0) << lines.standard_error;
  // One input row makes one JSON object, so the whole output parses as a single document. A second
  // row would add a second object and the parse would throw.
  nlohmann::json row = nlohmann::json::parse(lines.standard_output);
  EXPECT_EQ(row["name"], "a \"b\"");
  EXPECT_EQ(static_cast<float>(row["rrup"].get<double>()), 12.3f);
}

namespace {

// The shipped file with some values of row 8 (0.2 s, line 13) replaced:
// column number (from 1) and its new text.
std::string shipped_with_row_8(std::initializer_list<std::pair<int, std::string>> changes) {
  std::string text = shipped_file("VESK_COEFS.TXT");
  std::size_t start = 0;
  for (int line = 1; line < 13; ++line) start = text.find("\r\n", start) + 2;
  const std::size_t end = text.find("\r\n", start);
  std::vector<std::string> fields;
  for (std::size_t at = start; at < end;) {
    at = text.find_first_not_of(' ', at);
    // The next blank after the last field lies on a later line, so the end of this line caps the
    // search.
    std::size_t stop = std::min(text.find(' ', at), end);
    fields.push_back(text.substr(at, stop - at));
    at = stop;
  }
  // Columns count from 1 and the vector from 0, so column 24 is element 23. A column beyond the
  // row throws instead of being dropped.
  for (const auto& [column, value] : changes) fields.at(static_cast<std::size_t>(column - 1)) = value;
  std::string line;
  // Fields are joined by single blanks, so the original column alignment is lost; the result suits
  // a reader that splits on blanks.
  for (const std::string& field : fields) line += (line.empty() ? "" : " ") + field;
  return text.replace(start, end - start, line);
}

}  // namespace

// Row 8's Rho at 1.2: the check names Sigma's root and a scenario it
// refuses, and vesk refuses that scenario with alpha and Rho. SigLnAF at
// 2e-25 against a SigLnY of 1e-25, or at 1e20: the roots' arguments round
// to -0 and to minus infinity, which the model does not refuse; the check
// is quiet, and the NaN results are refused by vesk scenarios unless
// --allow-nonfinite, which writes them "nan" and null.
TEST(CheckTool, TheModelsOwnFaultsToldTruly) {
  TempFolder folder;
  write_file(folder.file("rho.txt"), shipped_with_row_8({{24, "1.200"}}));
  // Squared, these give 1e-50 and 4e-50, both below the smallest 32-bit float of about 1.4e-45, so
  // their difference of -3e-50 rounds to -0.
  write_file(folder.file("zero.txt"), shipped_with_row_8({{20, "1E-25"}, {22, "2E-25"}}));
  // 1e20 squared is 1e40, beyond the largest 32-bit float of about 3.4e38.
  write_file(folder.file("infinity.txt"), shipped_with_row_8({{22, "1E20"}}));

  ProgramRun rho = run_tool(VESK_TOOL, folder.path(), {"check", "rho.txt"});
  EXPECT_EQ(rho.exit_status, 1);
  // The band's ends are the roots of 0.16 alpha^2 + 0.4425 alpha + 0.3025, from SigLnPgaB 0.4,
  // SigLnYB 0.461, SigLnAF 0.3 and Rho 1.2: about -1.531 and -1.235.
  EXPECT_NE(rho.standard_error.find("rho.txt, line 13: warning: row 8 (period 0.2): Sigma's root can meet a negative "
                                    "argument: with Rho 1.2 its argument is negative for alpha between -1.531 and "
                                    "-1.235, and this row's site terms give alpha from -1.28 to 0, reaching that band "
                                    "at Vs30 from 150 to 164 m/s\n    hint: for instance Mw 7, Rrup 1, Rjb 1, Frv 0, "
                                    "Fnm 0, Ztor 0, Dip 90, Vs30 150, Z25 2: the table program stops with error 22"),
            std::string::npos)
      << rho.standard_error;
  EXPECT_NE(rho.standard_error.find("row 8 (period 0.2): Rho 1.2 lies outside [-1, 1]"), std::string::npos);

  const std::string refused_scenario = "mw,rrup,rjb,vs30,period\n7,5,5,150,0.2\n";
  ProgramRun refused =
      run_tool(VESK_TOOL, folder.path(), {"scenarios", "--quiet", "--coefs", "rho.txt"}, refused_scenario);
  EXPECT_EQ(refused.exit_status, 1);
  // The text is compared whole, so --quiet must keep the note on default columns out of it. By its
  // numbers the argument is about 0.2125 + 0.09 + 0.2456 - 0.5483, or -0.0002: alpha -1.239 lies
  // just inside the band that the check reported.
  EXPECT_EQ(refused.standard_error,
            "vesk scenarios: standard input, line 2: the model asked for the square root of a negative number: "
            "Sigma's argument SigLnYB^2 + SigLnAF^2 + alpha^2 SigLnPgaB^2 + 2 alpha Rho SigLnYB SigLnPgaB is "
            "-0.0002076, with alpha -1.239 and Rho 1.2 (SigLnYB 0.461, SigLnPgaB 0.4, SigLnAF 0.3): a Rho outside "
            "[-1, 1] lets the cross term outweigh the rest\n");

  const std::string scenario = "mw,rrup,rjb,vs30,period\n6.5,20,18,400,0.2\n";
  for (const char* file : {"zero.txt", "infinity.txt"}) {
    ProgramRun check = run_tool(VESK_TOOL, folder.path(), {"check", file});
    EXPECT_EQ(check.exit_status, 0) << file << ": " << check.standard_error;
  }
  ProgramRun nan = run_tool(VESK_TOOL, folder.path(), {"scenarios", "--quiet", "--coefs", "infinity.txt"}, scenario);
  EXPECT_EQ(nan.exit_status, 1);
  EXPECT_EQ(nan.standard_error,
            "vesk scenarios: standard input, line 2: Sigma is nan for row 8 of the coefficient table "
            "(period 0.2): a coefficient out of the 32-bit range, or a scenario far beyond the "
            "model's (--allow-nonfinite writes it)\n");
  ProgramRun csv =
      run_tool(VESK_TOOL, folder.path(), {"scenarios", "--coefs", "infinity.txt", "--allow-nonfinite"}, scenario);
  ASSERT_EQ(csv.exit_status, 0) << csv.standard_error;
  // Only sigma and the two columns that build on it, sigt and sigarb, are nan; y and tau stay
  // finite.
  EXPECT_EQ(csv.standard_output,
            "mw,rrup,rjb,vs30,period,imt,y,sigma,tau,sigt,sigarb,interpolated\n"
            "6.5,20,18,400,0.2,SA(0.2),0.35712627,nan,0.3,nan,nan,0\n");
  ProgramRun json =
      run_tool(VESK_TOOL, folder.path(),
               {"scenarios", "--coefs", "infinity.txt", "--format", "json", "--allow-nonfinite"}, scenario);
  ASSERT_EQ(json.exit_status, 0) << json.standard_error;
  // JSON has no way to write NaN as a number, so the same three values become null.
  EXPECT_NE(
      json.standard_output.find("\"sigma\":null,\"tau\":0.3,\"sigt\":null,\"sigarb\":null,\"interpolated\":false}"),
      std::string::npos)
      << json.standard_output;
}
