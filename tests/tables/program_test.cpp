// The built program, run in a folder of its own on coefficient files.
#include <gtest/gtest.h>

#include <string>

#include "support/coefficient_files.h"
#include "support/program_run.h"
#include "support/records.h"

using namespace vesk;

namespace {

const std::string kNotice = "\r\n\r\nERROR: Selected period is not supported\r\n";
const std::string kStars(10, '*');

ProgramRun run_on(const TempFolder& folder, const std::string& coefficients) {
  write_file(folder.file("VESK_COEFS.TXT"), coefficients);
  return run_program(folder.path());
}

TEST(Program, ShippedFileGivesTheWholeReport) {
  TempFolder folder;
  ProgramRun run = run_on(folder, shipped_file("VESK_COEFS.TXT"));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error, "");

  std::string report = read_file(folder.file("VESK_TABLES.OUT"));
  EXPECT_EQ(report.size(), 14580u);
  EXPECT_EQ(report.substr(0, 2), "\r\n");
  EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
  std::vector<std::string> records = split_records(report);
  ASSERT_EQ(records.size(), 240u);

  EXPECT_EQ(records[1], "T= 0.010 Mw=5.0 Flt=SS Frv=0.0 Fnm=0.0 Ztor= 5.0 Dip=90.0 Vs30= 760.0 Z25= 2.0");
  EXPECT_EQ(records[3], " Rrup      Rjb       Y(g)      Sigma     Tau       SigT      SigArb");
  EXPECT_EQ(records[4].substr(0, 20), " 5.000E+00 0.000E+00");
  EXPECT_EQ(records[5].substr(0, 20), " 1.000E+01 8.700E+00");
  EXPECT_EQ(records[10].substr(0, 20), " 2.000E+02 1.999E+02");
  EXPECT_EQ(records[228], "T=-1.000 Mw=7.0 Flt=RV Frv=1.0 Fnm=0.0 Ztor= 0.0 Dip=45.0 Vs30= 760.0 Z25= 2.0");

  // Tables of 7 and then 9 data records; fixed record lengths throughout.
  std::size_t r = 0;
  for (int table = 0; table < 20; ++table) {
    EXPECT_EQ(records[r], "");
    EXPECT_EQ(records[r + 1].size(), 78u);
    EXPECT_EQ(records[r + 2], "");
    EXPECT_EQ(records[r + 3], records[3]);
    std::size_t pairs = table % 2 == 0 ? 7 : 9;
    for (std::size_t p = 0; p < pairs; ++p) {
      const std::string& data = records[r + 4 + p];
      EXPECT_EQ(data.size(), 70u) << "table " << table << " pair " << p;
      EXPECT_EQ(data.find('*'), std::string::npos) << data;
    }
    r += 4 + pairs;
  }
}

// The shipped file's whole report, all seven columns. The copy was checked
// field by field against a separate evaluation of the model's formulas in
// another language (every field agreed after rounding to four digits), and
// by hand on a few records: Tau is the row's TauLnY, SigT is
// sqrt(Sigma^2 + Tau^2), and the medians fall with distance. The model's own
// digits are pinned by the worked examples in the model tests.
TEST(Program, ShippedFileGivesTheCheckedReport) {
  TempFolder folder;
  ASSERT_EQ(run_on(folder, shipped_file("VESK_COEFS.TXT")).exit_status, 0);
  EXPECT_TRUE(read_file(folder.file("VESK_TABLES.OUT")) == fixture_file("shipped_report.out"))
      << "the report differs from tests/fixtures/shipped_report.out";
}

TEST(Program, OverwritesALongerReportWhole) {
  TempFolder folder;
  write_file(folder.file("VESK_TABLES.OUT"), std::string(50000, 'x'));
  ProgramRun run = run_on(folder, shipped_file("VESK_COEFS.TXT"));
  EXPECT_EQ(run.exit_status, 0);
  std::string report = read_file(folder.file("VESK_TABLES.OUT"));
  EXPECT_EQ(report.size(), 14580u);
  EXPECT_EQ(report.find('x'), std::string::npos);
}

TEST(Program, MissingPeriodGivesNoticesAndStarredResults) {
  CoefficientTable table = example_table();
  table.rows[example_row_index(0.2f)].T = 0.21f;
  TempFolder folder;
  ProgramRun run = run_on(folder, coefficient_file_text(table));
  EXPECT_EQ(run.exit_status, 0);

  // 16 scenarios of period 0.2 in each of the two fault blocks, then the
  // line break that closes the console.
  std::string expected;
  for (int i = 0; i < 32; ++i) expected += kNotice;
  expected += "\r\n";
  EXPECT_EQ(run.standard_output, expected);
  EXPECT_EQ(run.standard_error, "");

  std::vector<std::string> records = split_records(read_file(folder.file("VESK_TABLES.OUT")));
  ASSERT_EQ(records.size(), 240u);
  int starred = 0;
  for (const std::string& record : records) {
    if (record.size() != 70) continue;
    bool missing = record.substr(20) == kStars + kStars + kStars + kStars + kStars;
    starred += missing;
    if (!missing) {
      EXPECT_EQ(record.find('*'), std::string::npos) << record;
    }
  }
  EXPECT_EQ(starred, 32);
  EXPECT_EQ(records[25].substr(0, 8), "T= 0.200");
  EXPECT_EQ(records[28], " 5.000E+00 0.000E+00" + kStars + kStars + kStars + kStars + kStars);
}

TEST(Program, FailureAfterNoticesStartsItsReportOnANewLine) {
  // Period 0.2 missing, and the first evaluation of period 1.0 fails: the
  // console was written, so it is closed with a line break before the report.
  CoefficientTable table = example_table();
  table.rows[example_row_index(0.2f)].T = 0.21f;
  table.rows[example_row_index(1.0f)].SigLnAF = 2;
  TempFolder folder;
  write_file(folder.file("VESK_TABLES.MSG"), shipped_file("VESK_TABLES.MSG"));
  ProgramRun run = run_on(folder, coefficient_file_text(table));
  EXPECT_EQ(run.exit_status, 4);
  std::string expected;
  for (int i = 0; i < 16; ++i) expected += kNotice;  // the 0.2 scenarios of the first block
  expected +=
      "\r\nThe model asked for the square root of a negative number: in the coefficient\r\n"
      " file, SigLnAF of the selected row must not exceed its SigLnY or the SigLnY of\r\n"
      " row 22.\r\n";
  EXPECT_EQ(run.standard_output, expected);
}

TEST(Program, MissingCoefficientFileEndsTheRunWithEndOfFile) {
  TempFolder folder;
  ProgramRun run = run_program(folder.path());
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(run.standard_output, "Cannot open error file \"VESK_TABLES.MSG\", error # 94");
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(read_file(folder.file("VESK_COEFS.TXT")), "");
  EXPECT_EQ(read_file(folder.file("VESK_TABLES.OUT")),
            "\r\nT= 0.010 Mw=5.0 Flt=SS Frv=0.0 Fnm=0.0 Ztor= 5.0 Dip=90.0 Vs30= 760.0 Z25= 2.0\r\n\r\n"
            " Rrup      Rjb       Y(g)      Sigma     Tau       SigT      SigArb\r\n");
}

TEST(Program, NegativeSquareRootEndsTheRunKeepingEarlierRecords) {
  const CoefficientTable table = example_table();
  TempFolder clean;
  ASSERT_EQ(run_on(clean, coefficient_file_text(table)).exit_status, 0);
  const std::vector<std::string> records = split_records(read_file(clean.file("VESK_TABLES.OUT")));

  struct Case {
    const char* what;
    float SigLnY;
    float SigLnAF;
  };
  // Row 22's SigLnY is a little above 0.5.
  for (Case c : {Case{"above its own SigLnY", 0.5f, 0.55f}, Case{"above row 22's SigLnY only", 0.7f, 0.6f}}) {
    CoefficientTable faulty = table;
    faulty.rows[example_row_index(1.0f)].SigLnY = c.SigLnY;
    faulty.rows[example_row_index(1.0f)].SigLnAF = c.SigLnAF;
    TempFolder folder;
    write_file(folder.file("VESK_TABLES.MSG"), shipped_file("VESK_TABLES.MSG"));
    ProgramRun run = run_on(folder, coefficient_file_text(faulty));
    EXPECT_EQ(run.exit_status, 4) << c.what;
    EXPECT_EQ(run.standard_output,
              "The model asked for the square root of a negative number: in the coefficient\r\n"
              " file, SigLnAF of the selected row must not exceed its SigLnY or the SigLnY of\r\n"
              " row 22.\r\n")
        << c.what;
    // The periods 0.01 and 0.2 of the first block are done, and the head of
    // the first table of period 1.0 is written before its first evaluation.
    EXPECT_EQ(read_file(folder.file("VESK_TABLES.OUT")), report_before(records, 32)) << c.what;
  }
}

}  // namespace
