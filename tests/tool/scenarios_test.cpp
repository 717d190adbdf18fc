// `vesk scenarios` on the grid of the table program's report, and on a
// large generated file with one and with eight threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/records.h"
#include "support/tool_run.h"
#include "tool/number_text.h"
#include "vesk/field_writers.h"
#include "vesk/grid.h"
#include "vesk/intensity_measure.h"
#include "vesk/model.h"
#include "vesk/sweeps.h"

using namespace vesk;

namespace {

// Runs the vesk program's scenarios command on CSV files and holds its output against the library
// called directly, a stored report, and itself on another number of threads. Tests build the input
// text from Scenario values or from a fixed-seed generator, put it in a temporary folder with the
// coefficient table, and run the program there. Results are read back as floats and compared for
// equality, so both the input and output text must carry every bit. The large files check that the
// thread count changes neither the bytes written nor the place where an error stops them.
float read_float(const std::string& text) {
  // from_chars leaves its target alone on failure, so text that is not a number reads as 0.
  float value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

TEST(ScenariosTool, TheGridGivesTheReportsDigitsAndTheLibrarysBits) {
  std::string input = "mw,rrup,rjb,frv,fnm,ztor,dip,vs30,z25,period\n";
  std::vector<Scenario> grid;
  // The sweep's text goes to the first callback and is dropped; the second collects the scenarios
  // and writes the same values as CSV rows.
  sweep_grid([](const Scenario&, std::string_view) {},
             [&](const Scenario& s) {
               grid.push_back(s);
               // This order must match the header above, since the program would otherwise take a
               // value for the wrong column.
               for (float value : {s.Mw, s.Rrup, s.Rjb, s.Frv, s.Fnm, s.Ztor, s.Dip, s.Vs30, s.Z25, s.T}) {
                 tool::append_real(input, value);
                 input += ',';
               }
               // Each value was followed by a comma, so the last one is turned into the line's
               // end.
               input.back() = '\n';
             });
  ASSERT_EQ(grid.size(), 160u);

  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
  write_file(folder.file("grid.csv"), input);
  ProgramRun run = run_tool(VESK_TOOL, folder.path(), {"scenarios", "grid.csv"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");

  std::vector<std::string> records;
  for (const std::string& record : split_records(fixture_file("shipped_report.out"))) {
    // A result record is 70 characters long: 20 of leading columns, then five results of 10 each.
    // The length picks these out from the report's other records.
    if (record.size() == 70) records.push_back(record);
  }
  ASSERT_EQ(records.size(), 160u);
  std::vector<std::string> output = lines_of(run.standard_output);
  ASSERT_EQ(output.size(), 161u);
  EXPECT_EQ(output[0], "mw,rrup,rjb,frv,fnm,ztor,dip,vs30,z25,period,imt,y,sigma,tau,sigt,sigarb,interpolated");
  auto table = read_coefficients(shipped_file("VESK_COEFS.TXT"));
  ASSERT_TRUE(table);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    std::vector<std::string> fields = fields_of(output[i + 1]);
    ASSERT_EQ(fields.size(), 17u) << output[i + 1];
    // The grid's periods are all rows of the table, so no result may be marked as interpolated.
    EXPECT_EQ(fields[16], "0");
    EXPECT_EQ(fields[10], intensity_measure_name(grid[i].T));
    auto expected = evaluate(*table, grid[i]);
    ASSERT_TRUE(expected);
    // The same order as the output columns y, sigma, tau, sigt and sigarb, which fill fields 11 to
    // 15.
    const float library[5] = {expected->Y, expected->Sigma, expected->Tau, expected->SigT, expected->SigArb};
    for (std::size_t k = 0; k < 5; ++k) {
      float value = read_float(fields[11 + k]);
      // The value is put back into the report's ten-character form and compared with characters 20
      // to 29 for the first result, 60 to 69 for the last. This checks the rounded digits; the
      // next check asks for the exact float.
      EXPECT_EQ(format_exponent_field(value, 10, 3), records[i].substr(20 + 10 * k, 10))
          << "scenario " << i << " result " << k;
      EXPECT_EQ(value, library[k]) << "scenario " << i << " result " << k;
    }
  }
}

// Scenarios spread over the shipped table's periods and beyond its
// validity ranges, from a fixed seed.
std::string generated_scenarios(std::size_t rows, std::size_t bad_row) {
  static constexpr float kTablePeriods[] = {0.01f, 0.02f, 0.2f, 0.5f, 1.0f, 3.0f, 10.0f, 0.0f, -1.0f, -2.0f};
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto uniform = [&state](float low, float high) {
    // Unsigned arithmetic wraps at 64 bits, which gives the same sequence on every platform. The
    // top 24 bits are kept because a float holds any such integer exactly, and dividing by 2^24
    // gives a fraction from 0 to just below 1.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return low + (high - low) * static_cast<float>(state >> 40) / static_cast<float>(1ull << 24);
  };
  std::string text = "id,mw,rrup,rjb,frv,fnm,ztor,dip,vs30,z25,period,site\n";
  for (std::size_t i = 0; i < rows; ++i) {
    // Drawn before the other values because it bounds two of them: Rjb may not exceed it, nor may
    // Ztor, which also stops at 15.
    float Rrup = uniform(0.0f, 320.0f);
    float Frv = uniform(0, 1) < 0.3f ? 1.0f : 0.0f;
    // A braced list is evaluated from left to right, so the draws happen in a fixed order. The
    // second flag is drawn only when Frv is 0, so the two are never both 1; about 0.7 * 0.3, or 21
    // in 100 rows, have it set.
    float values[] = {uniform(4.0f, 8.6f),
                      Rrup,
                      uniform(0.0f, Rrup),
                      Frv,
                      Frv == 0 && uniform(0, 1) < 0.3f ? 1.0f : 0.0f,
                      uniform(0.0f, std::min(15.0f, Rrup)),
                      uniform(10.0f, 90.0f),
                      uniform(150.0f, 1500.0f),
                      uniform(0.0f, 8.0f)};
    text += std::to_string(i);
    for (float value : values) {
      text += ',';
      tool::append_real(text, value);
    }
    text += ',';
    tool::append_real(text, kTablePeriods[i % std::size(kTablePeriods)]);
    // The bad row also carries a quoted site holding a comma and doubled quotes, which a reader
    // must not split into more columns.
    text += i == bad_row ? ",\"one, \"\"two\"\"\"\n" : ",s\n";
    // The inner search finds the comma after the period, the outer one the comma before it, and
    // the x goes in just behind that. In row 150000 the period 0.01 becomes x0.01.
    if (i == bad_row) text.insert(text.rfind(',', text.rfind(",\"one") - 1) + 1, "x");
  }
  return text;
}

TEST(ScenariosTool, OneAndEightThreadsWriteTheSameBytes) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
  // No row has the number SIZE_MAX, so every period stays readable.
  write_file(folder.file("large.csv"), generated_scenarios(300000, SIZE_MAX));
  ProgramRun one =
      run_tool(VESK_TOOL, folder.path(), {"scenarios", "large.csv", "--threads", "1", "--epsilon", "1,-1"});
  ProgramRun eight =
      run_tool(VESK_TOOL, folder.path(), {"scenarios", "large.csv", "--threads", "8", "--epsilon", "1,-1"});
  ASSERT_EQ(one.exit_status, 0) << one.standard_error;
  ASSERT_EQ(eight.exit_status, 0) << eight.standard_error;
  EXPECT_EQ(std::count(one.standard_output.begin(), one.standard_output.end(), '\n'), 300001);
  // Compared inside EXPECT_TRUE, so a failure prints a short message and not two outputs of 300001
  // lines.
  EXPECT_TRUE(one.standard_output == eight.standard_output) << "the outputs differ";
  EXPECT_EQ(one.standard_error, eight.standard_error);
  EXPECT_NE(one.standard_error.find("warning: large.csv, line "), std::string::npos) << one.standard_error;

  ProgramRun json_one =
      run_tool(VESK_TOOL, folder.path(), {"scenarios", "large.csv", "--threads", "1", "--format", "json"});
  ProgramRun json_eight =
      run_tool(VESK_TOOL, folder.path(), {"scenarios", "large.csv", "--threads", "8", "--format", "json"});
  EXPECT_EQ(json_one.exit_status, 0);
  EXPECT_TRUE(json_one.standard_output == json_eight.standard_output) << "the JSON outputs differ";
}

// Periods between the table's, from a fixed seed: the tool's digits read
// back to the library's bits, the rows it marks are those no row of the
// table carries, and the note is the same on any number of threads.
TEST(ScenariosTool, InterpolatedPeriodsGiveTheLibrarysBitsAndMarks) {
  auto table = read_coefficients(shipped_file("VESK_COEFS.TXT"));
  ASSERT_TRUE(table);
  std::uint64_t state = 24;
  auto uniform = [&state](double low, double high) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The top 53 bits, as many as a double holds exactly.
    return low + (high - low) * static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
  };
  std::string input = "mw,rrup,rjb,vs30,period\n";
  std::vector<Scenario> scenarios;
  for (std::size_t i = 0; i < 20000; ++i) {
    // The input has five columns; the rest must take the same defaults in the program as here, or
    // the results would differ.
    Scenario s = default_scenario();
    s.Mw = static_cast<float>(uniform(4, 8));
    s.Rrup = static_cast<float>(uniform(0, 250));
    s.Rjb = s.Rrup;
    s.Vs30 = static_cast<float>(uniform(180, 1200));
    // Every third row takes a period from the table: 21 is a multiple of 3, so these are rows 1,
    // 4, 7 and so on up to 19. The others are spread evenly in the logarithm, so 0.01 to 0.1 gets
    // about as many as 1 to 10.
    s.T = i % 3 == 0 ? table->row(1 + i % 21).T : static_cast<float>(std::exp(uniform(std::log(0.01), std::log(10.0))));
    for (float value : {s.Mw, s.Rrup, s.Rjb, s.Vs30, s.T}) {
      tool::append_real(input, value);
      input += ',';
    }
    input.back() = '\n';
    scenarios.push_back(s);
  }
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
  write_file(folder.file("between.csv"), input);
  ProgramRun one = run_tool(VESK_TOOL, folder.path(), {"scenarios", "between.csv", "--threads", "1"});
  ProgramRun eight = run_tool(VESK_TOOL, folder.path(), {"scenarios", "between.csv", "--threads", "8"});
  ASSERT_EQ(one.exit_status, 0) << one.standard_error;
  EXPECT_TRUE(one.standard_output == eight.standard_output) << "the outputs differ";
  EXPECT_EQ(one.standard_error, eight.standard_error);
  EXPECT_NE(one.standard_error.find("vesk scenarios: note: results at "), std::string::npos) << one.standard_error;
  const std::vector<std::string> output = lines_of(one.standard_output);
  ASSERT_EQ(output.size(), scenarios.size() + 1);
  std::size_t interpolated = 0;
  for (std::size_t i = 0; i < scenarios.size(); ++i) {
    const std::vector<std::string> fields = fields_of(output[i + 1]);
    // Five input columns, the measure's name, five results from field 6 on, and the interpolation
    // mark in field 11.
    ASSERT_EQ(fields.size(), 12u) << output[i + 1];
    auto expected = evaluate(*table, scenarios[i]);
    ASSERT_TRUE(expected) << i;
    const float library[5] = {expected->Y, expected->Sigma, expected->Tau, expected->SigT, expected->SigArb};
    for (std::size_t k = 0; k < 5; ++k)
      ASSERT_EQ(read_float(fields[6 + k]), library[k]) << "row " << i << " result " << k;
    const bool between = !find_period_row(*table, scenarios[i].T);
    EXPECT_EQ(fields[11], between ? "1" : "0") << i;
    interpolated += between;
  }
  // The count in the note must equal the number of rows whose period the library does not find in
  // the table.
  EXPECT_NE(one.standard_error.find("(" + std::to_string(interpolated) + " rows;"), std::string::npos)
      << one.standard_error;
}

TEST(ScenariosTool, AnErrorDeepInALargeFileEndsTheOutputAfterTheRowBeforeIt) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
  write_file(folder.file("large.csv"), generated_scenarios(200000, 150000));
  ProgramRun one = run_tool(VESK_TOOL, folder.path(), {"scenarios", "large.csv", "--threads", "1"});
  ProgramRun eight = run_tool(VESK_TOOL, folder.path(), {"scenarios", "large.csv", "--threads", "8"});
  EXPECT_EQ(one.exit_status, 1);
  EXPECT_EQ(eight.exit_status, 1);
  EXPECT_TRUE(one.standard_output == eight.standard_output) << "the outputs differ";
  EXPECT_NE(one.standard_error.find("large.csv, line 150002, column period: found \"x0.01\": not a number"),
            std::string::npos)
      << one.standard_error;
  EXPECT_EQ(eight.standard_error, one.standard_error);
  std::vector<std::string> output = lines_of(one.standard_output);
  // The header and rows 0 to 149999. With eight threads, too, no row after the bad one may be
  // written, and the last good one must be whole, down to its newline.
  ASSERT_EQ(output.size(), 150001u);
  EXPECT_EQ(output.back().substr(0, 7), "149999,");
  EXPECT_EQ(one.standard_output.back(), '\n');
}

}  // namespace
