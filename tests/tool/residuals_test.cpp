// `vesk residuals` on flatfiles: a synthetic flatfile's summary and
// per-recording terms are the library's to the bit, for one reading and for
// the several that the exact median takes, for any number of threads;
// missing values leave out that recording for that measure alone; refused
// flatfiles name the line and the column and write nothing.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/records.h"
#include "support/synthetic_flatfile.h"
#include "support/synthetic_recordings.h"
#include "support/tool_run.h"
#include "tool/number_text.h"
#include "vesk/coefficients.h"
#include "vesk/residuals.h"

namespace {

using vesk::ResidualAccumulator;
using vesk::TotalSigma;

// Runs the built tool on flatfiles written to a temporary folder and compares what it prints with
// numbers from the library, with other runs of the tool, or with an expected error message.
// Library numbers come from passing the same recordings through a ResidualAccumulator; tool
// numbers are read back from the CSV rows on standard output and from the --records file. The
// fixture holds the folder, and each of its runs overwrites f.csv there, so a run's files have to
// be read before the next run that writes them.
const vesk::CoefficientTable& shipped_table() {
  static const vesk::CoefficientTable table = *vesk::read_coefficient_file(VESK_DATA_DIR "/VESK_COEFS.TXT");
  return table;
}

// Adds every recording once, then offers the whole list again for as long as next_pass asks for
// another pass. The passes must be finished before the summary or the terms are read. Later passes
// use the same recordings in the same order as the first, and a true result from add or revisit
// fails the test.
ResidualAccumulator accumulate(const std::vector<SyntheticRecording>& recordings, TotalSigma total) {
  ResidualAccumulator residuals(total);
  for (const auto& rec : recordings) EXPECT_FALSE(residuals.add(rec.event, rec.observed, rec.model));
  while (residuals.next_pass())
    for (const auto& rec : recordings) EXPECT_FALSE(residuals.revisit(rec.event, rec.observed, rec.model));
  return residuals;
}

// The summary row's numbers after imt, as the library gives them.
std::vector<double> summary_values(const vesk::ResidualSummary& s) {
  // Dereferences the fit without a check, so callers first assert that it is there. The order
  // below is the column order of the printed row, shifted by one for imt. A missing standard error
  // of tau becomes NaN, which expect_summary_row looks for as the text "nan".
  const vesk::ResidualFit& fit = *s.fit;
  return {static_cast<double>(s.records),
          static_cast<double>(s.events),
          s.bias,
          fit.c,
          fit.c_standard_error,
          fit.tau,
          fit.tau_standard_error.value_or(std::nan("")),
          fit.phi,
          fit.phi_standard_error,
          s.model_tau,
          s.model_phi,
          s.likelihood,
          s.log_likelihood_score};
}

// A row is imt and the 13 numbers of summary_values, so number i sits in column i + 1. The length
// check ends only this helper, not the calling test, but it keeps the indexing below within the
// row.
void expect_summary_row(const std::vector<std::string>& row, const std::string& imt, const vesk::ResidualSummary& s) {
  ASSERT_EQ(row.size(), 14u);
  EXPECT_EQ(row[0], imt);
  const std::vector<double> expected = summary_values(s);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // NaN is unequal to itself, so it is compared as text. Other numbers must be equal exactly,
    // with no tolerance, which holds only if the tool prints enough digits for a double to read
    // back unchanged.
    if (std::isnan(expected[i])) EXPECT_EQ(row[i + 1], "nan") << i;
    else EXPECT_EQ(read_double(row[i + 1]), expected[i]) << "column " << i + 1 << ": " << row[i + 1];
  }
}

class ResidualsTool : public ::testing::Test {
 protected:
  // The tool is given bare file names and the folder, so the coefficient file has to lie there
  // before any run. The tests that pass --coefs VESK_COEFS.TXT mean this copy.
  void SetUp() override { write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT")); }

  // The arguments are taken by value, so putting the command and the file name in front leaves the
  // caller's list as it was. Other files in the folder, such as r.csv, stay between calls of one
  // test.
  ProgramRun residuals(const std::string& flatfile, std::vector<std::string> arguments) {
    write_file(folder.file("f.csv"), flatfile);
    arguments.insert(arguments.begin(), {"residuals", "f.csv"});
    return run_tool(VESK_TOOL, folder.path(), arguments);
  }

  // GoogleTest makes a new fixture object for each test, so no test sees the files of another.
  TempFolder folder;
};

TEST_F(ResidualsTool, SummaryAndTermsOfASyntheticFlatfileAreTheLibrarys) {
  // The period 1.0f goes with the SA(1.0) column named below: the library reads the recordings
  // directly while the tool reads them through that column, and both must look up the same
  // coefficients.
  const auto recordings = synthetic_recordings(shipped_table(), {0.2, 0.3, 0.5, 40, 1, 8, 1.0f}, 3);
  for (TotalSigma total : {TotalSigma::sigt, TotalSigma::sigarb}) {
    const std::string sigma = total == TotalSigma::sigt ? "sigt" : "sigarb";
    SCOPED_TRACE(sigma);
    ProgramRun run =
        residuals(synthetic_flatfile(recordings, {{"SA(1.0)", 1}}), {"--sigma", sigma, "--records", "r.csv"});
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    const ResidualAccumulator library = accumulate(recordings, total);
    const auto summary = library.summary();
    // expect_summary_row dereferences the fit, so a missing one must end the test here.
    ASSERT_TRUE(summary && summary->fit);
    const auto rows = rows_of(run.standard_output);
    ASSERT_EQ(rows.size(), 2u);
    expect_summary_row(rows[1], "SA(1.0)", *summary);

    const auto records = rows_of(read_file(folder.file("r.csv")));
    // One measure and no missing values: a header and one row for each recording.
    ASSERT_EQ(records.size(), recordings.size() + 1);
    EXPECT_EQ(records[0][0], "event");
    for (std::size_t i = 0; i < recordings.size(); ++i) {
      const auto& row = records[i + 1];
      ASSERT_EQ(row.size(), 20u);
      EXPECT_EQ(row[0], "ev" + std::to_string(recordings[i].event));
      EXPECT_EQ(row[1], std::to_string(i + 2));
      EXPECT_EQ(row[11], "SA(1.0)");
      const auto terms = library.terms(recordings[i].event, recordings[i].observed, recordings[i].model);
      ASSERT_TRUE(terms);
      // The six terms fill the last columns, 14 to 19, of the 20; their order here must be that of
      // the columns.
      const std::vector<double> expected = {terms->total,
                                            terms->between,
                                            terms->within,
                                            terms->normalised_total,
                                            terms->normalised_between,
                                            terms->normalised_within};
      for (std::size_t t = 0; t < expected.size(); ++t) EXPECT_EQ(read_double(row[14 + t]), expected[t]) << i;
    }
  }
}

TEST_F(ResidualsTool, PastTheKeptRecordingsTheMedianTakesMoreReadingsWithTheSameBytesForAnyThreads) {
  const auto recordings = synthetic_recordings(shipped_table(), {0.1, 0.3, 0.5, 2500, 20, 40, 0.2f}, 9);
  // Without more recordings than the median keeps, one reading would be enough and the test would
  // pass without reaching the further readings it is about.
  ASSERT_GT(recordings.size(), vesk::StreamedMedian::kKept);
  const std::string flatfile = synthetic_flatfile(recordings, {{"SA(0.2)", 1}});
  ProgramRun one = residuals(flatfile, {"--threads", "1"});
  ProgramRun four = residuals(flatfile, {"--threads", "4"});
  ASSERT_EQ(one.exit_status, 0) << one.standard_error;
  ASSERT_EQ(four.exit_status, 0) << four.standard_error;
  // Compared as text, so even a last digit that depended on how the work was split among threads
  // would show. One of the two outputs is then enough for the comparison with the library.
  EXPECT_EQ(one.standard_output, four.standard_output);
  // No --sigma was given to the runs above, so this also fixes sigt as the tool's default.
  const auto summary = accumulate(recordings, TotalSigma::sigt).summary();
  ASSERT_TRUE(summary && summary->fit);
  const auto rows = rows_of(one.standard_output);
  ASSERT_EQ(rows.size(), 2u);
  expect_summary_row(rows[1], "SA(0.2)", *summary);

  // Standard input serves one reading only: refused, nothing written.
  ProgramRun piped = run_tool(VESK_TOOL, folder.path(), {"residuals", "-"}, flatfile);
  // Status 1, not the 2 of a usage error: these arguments are accepted for a short flatfile, and
  // only the number of recordings makes a second reading necessary.
  EXPECT_EQ(piped.exit_status, 1);
  EXPECT_EQ(piped.standard_output, "");
  EXPECT_NE(piped.standard_error.find("give it as a file, not standard input"), std::string::npos)
      << piped.standard_error;
}

// A small flatfile of two measures whose first event has no PGA at all, so
// that the PGA recordings meet the events in another order than the file.
const std::string kHeader = "event,mw,rrup,rjb,vs30,PGA,SA(1.0)\n";
// Events a, b, c and d have 1, 2, 3 and 2 recordings, 8 rows in all, and the row counts expected
// below are built from that. Each row ends in its own newline, so a file is the header with rows
// appended.
const std::vector<std::string> kRows = {"a,6.5,10,8,400,0.3,0.2\n",    "b,6.5,30,28,600,0.1,0.08\n",
                                        "b,6.5,12,10,450,0.22,0.1\n",  "c,7.0,20,20,760,0.25,0.1\n",
                                        "c,7.0,50,50,300,0.07,0.05\n", "c,7.0,80,79,350,0.03,0.02\n",
                                        "d,5.5,15,14,500,0.05,0.01\n", "d,5.5,25,24,500,0.03,0.007\n"};

// Row 0 is written out again with its PGA replaced, and the loop starts at 1 to avoid a second
// copy. Its other fields must stay those of kRows[0], or the SA(1.0) row would no longer match the
// run on the full file.
std::string rows_with_first_pga(const std::string& pga) {
  std::string text = kHeader + "a,6.5,10,8,400," + pga + ",0.2\n";
  for (std::size_t i = 1; i < kRows.size(); ++i) text += kRows[i];
  return text;
}

TEST_F(ResidualsTool, AMissingValueLeavesOutThatRecordingForThatMeasureAlone) {
  // Two reference files: one with every row, one without the first. A marker in the first row's
  // PGA has to give the PGA row of the second and the SA(1.0) row of the first.
  std::string all = kHeader, without_first = kHeader;
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    all += kRows[i];
    if (i != 0) without_first += kRows[i];
  }
  ProgramRun full = residuals(all, {});
  ProgramRun dropped = residuals(without_first, {});
  ASSERT_EQ(full.exit_status, 0) << full.standard_error;
  ASSERT_EQ(dropped.exit_status, 0) << dropped.standard_error;
  const auto full_rows = rows_of(full.standard_output), dropped_rows = rows_of(dropped.standard_output);
  ASSERT_EQ(full_rows.size(), 3u);
  ASSERT_EQ(dropped_rows.size(), 3u);
  // The spellings that count as missing: an empty field, -999 also with decimals and blanks around
  // it, and nan in either case.
  for (const std::string marker : {"", "-999", "nan", "NaN", " -999.0 "}) {
    SCOPED_TRACE("\"" + marker + "\"");
    ProgramRun run = residuals(rows_with_first_pga(marker), {"--records", "r.csv"});
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    const auto rows = rows_of(run.standard_output);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], dropped_rows[1]);  // PGA as if the row were not there
    EXPECT_EQ(rows[2], full_rows[2]);     // SA(1.0) as with every row
    // A header and two measures of 8 recordings, less the one PGA that is missing: 1 + 16 - 1 = 16
    // rows.
    EXPECT_EQ(rows_of(read_file(folder.file("r.csv"))).size(), 1 + 2 * kRows.size() - 1);
  }
  // --imt picks a measure; the order is that of --imt.
  ProgramRun picked = residuals(all, {"--imt", "SA(1),pga"});
  // The names are also matched loosely: SA(1) finds the column SA(1.0) and pga finds PGA. The rows
  // come out in the order asked for, so they are swapped against the full run.
  ASSERT_EQ(picked.exit_status, 0) << picked.standard_error;
  const auto picked_rows = rows_of(picked.standard_output);
  ASSERT_EQ(picked_rows.size(), 3u);
  EXPECT_EQ(picked_rows[1], full_rows[2]);
  EXPECT_EQ(picked_rows[2], full_rows[1]);
}

// The shipped table with c0 raised by 0.2 in every row: a second
// coefficient file that predicts higher motions.
std::string raised_coefficients() {
  // Works on the text line by line and replaces one number in each row, so that everything else,
  // the "\r\n" line ends included, stays as shipped.
  const std::string shipped = shipped_file("VESK_COEFS.TXT");
  std::string raised;
  std::size_t begin = 0;
  for (int line = 0; begin < shipped.size(); ++line) {
    std::size_t end = shipped.find("\r\n", begin);
    if (end == std::string::npos) end = shipped.size();
    std::string text = shipped.substr(begin, end - begin);
    // The first five lines, 0 to 4, are the heading and are copied unchanged, as are empty lines.
    if (line >= 5 && !text.empty()) {
      const std::size_t first = text.find_first_not_of(' ');
      // Finds the second column, c0: skip the leading blanks, go to the blank after the first
      // number, then to the next character that is not blank. In " 0.010 1.2345 0.5" first is 1,
      // second is 7 and after is 13. A further column must follow, since substr throws if after is
      // npos.
      const std::size_t second = text.find_first_not_of(' ', text.find(' ', first));
      const std::size_t after = text.find(' ', second);
      char digits[32];
      std::snprintf(digits, sizeof digits, "%.4f", std::stod(text.substr(second, after - second)) + 0.2);
      text = text.substr(0, second) + digits + text.substr(after);
    }
    // A last line without a line end gets none here either. The step of 2 passes over "\r\n";
    // after such a last line it goes beyond the end of the text, which ends the loop.
    raised += text + (end < shipped.size() ? "\r\n" : "");
    begin = end + 2;
  }
  return raised;
}

TEST_F(ResidualsTool, SeveralCoefficientFilesSideBySideWithTheirLikelihoodWeights) {
  write_file(folder.file("B.TXT"), raised_coefficients());
  std::string text = kHeader;
  for (const std::string& row : kRows) text += row;
  ProgramRun first = residuals(text, {});
  ProgramRun second = residuals(text, {"--coefs", "B.TXT"});
  // The order of the --coefs options is the order of the files' rows within each measure, and of
  // names below.
  ProgramRun both = residuals(text, {"--coefs", "VESK_COEFS.TXT", "--coefs", "B.TXT", "--records", "r.csv"});
  ASSERT_EQ(first.exit_status, 0) << first.standard_error;
  ASSERT_EQ(second.exit_status, 0) << second.standard_error;
  ASSERT_EQ(both.exit_status, 0) << both.standard_error;
  // This deduces an initializer_list, which has no index operator; hence alone.begin() + k further
  // down.
  const auto alone = {rows_of(first.standard_output), rows_of(second.standard_output)};
  const auto rows = rows_of(both.standard_output);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].front(), "coefs");
  EXPECT_EQ(rows[0].back(), "weight");
  // LLH over both measures' recordings, then w_k = 2^-LLH_k / sum_j 2^-LLH_j.
  std::vector<double> pooled;
  for (const auto& summary : alone) {
    ASSERT_EQ(summary.size(), 3u);
    double sum = 0, records = 0;
    for (std::size_t m = 1; m < 3; ++m) {
      // Column 1 is the number of records and column 13 the score per record, so the product
      // undoes the mean. Dividing by the records of both measures pools them with every recording
      // weighing the same: 10 records at 2 and 30 at 4 give 140 / 40 = 3.5, not 3.
      sum += read_double(summary[m][1]) * read_double(summary[m][13]);
      records += read_double(summary[m][1]);
    }
    pooled.push_back(sum / records);
  }
  // With equal scores both weights would be 0.5, and weights given to the wrong file would go
  // unnoticed.
  EXPECT_NE(pooled[0], pooled[1]);
  // For example, scores of 2 and 3 give 0.25 and 0.125, so weights of 2/3 and 1/3: the lower score
  // gets the larger weight.
  const double total = std::exp2(-pooled[0]) + std::exp2(-pooled[1]);
  const std::vector<std::string> names = {"VESK_COEFS.TXT", "B.TXT"};
  for (std::size_t m = 0; m < 2; ++m) {
    for (std::size_t k = 0; k < 2; ++k) {
      // Rows go by measure first and by file within it: after the header, measure 1 of file 0 is
      // row 3.
      const auto& row = rows[1 + 2 * m + k];
      ASSERT_EQ(row.size(), 16u);
      EXPECT_EQ(row[0], names[k]);
      // Without coefs in front and weight at the end, the 16 columns are the 14 of a run with that
      // file alone, compared as text.
      EXPECT_EQ(std::vector<std::string>(row.begin() + 1, row.end() - 1), (alone.begin() + k)->at(1 + m));
      EXPECT_NEAR(read_double(row.back()), std::exp2(-pooled[k]) / total, 1e-15);
    }
  }
  const auto records = rows_of(read_file(folder.file("r.csv")));
  // A header, then 2 files times 2 measures times 8 recordings: 33 rows.
  ASSERT_EQ(records.size(), 1 + 2 * 2 * kRows.size());
  EXPECT_EQ(records[0][0], "coefs");
  EXPECT_EQ(records[1][0], "VESK_COEFS.TXT");
  EXPECT_EQ(records.back()[0], "B.TXT");
}

// Past the kept recordings the files share the further readings, each
// file taking those its own measures need: each file's rows are those it
// has alone.
TEST_F(ResidualsTool, SeveralCoefficientFilesShareTheFurtherReadingsWithTheRowsOfEachAlone) {
  write_file(folder.file("B.TXT"), raised_coefficients());
  const auto recordings = synthetic_recordings(shipped_table(), {0.1, 0.3, 0.5, 2500, 20, 40, 0.2f}, 4);
  // As above, the test says something only if the recordings do not all fit in what the median
  // keeps.
  ASSERT_GT(recordings.size(), vesk::StreamedMedian::kKept);
  const std::string flatfile = synthetic_flatfile(recordings, {{"SA(0.2)", 1}, {"PGA", 0.7}});
  const std::vector<std::string> names = {"VESK_COEFS.TXT", "B.TXT"};
  std::vector<std::vector<std::vector<std::string>>> alone;
  // Each file is first run by itself; its rows are the reference for the run with both, which also
  // uses three threads while these leave the number to the tool.
  for (const std::string& name : names) {
    ProgramRun run = residuals(flatfile, {"--coefs", name});
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    alone.push_back(rows_of(run.standard_output));
  }
  ProgramRun both = residuals(flatfile, {"--coefs", names[0], "--coefs", names[1], "--threads", "3"});
  ASSERT_EQ(both.exit_status, 0) << both.standard_error;
  const auto rows = rows_of(both.standard_output);
  // A header, then two measures with one row for each of the two files.
  ASSERT_EQ(rows.size(), 5u);
  for (std::size_t m = 0; m < 2; ++m) {
    for (std::size_t k = 0; k < 2; ++k) {
      const auto& row = rows[1 + 2 * m + k];
      EXPECT_EQ(row[0], names[k]);
      EXPECT_EQ(std::vector<std::string>(row.begin() + 1, row.end() - 1), alone[k].at(1 + m));
    }
  }
}

TEST_F(ResidualsTool, FieldColumnNamesAndAnEventColumnByAnotherName) {
  std::string plain = kHeader,
              named = "EQID,Earthquake Magnitude,ClstD (km),Joyner-Boore Dist. (km),Vs30 (m/s),PGA,SA(1.0)\n";
  for (const std::string& row : kRows) {
    plain += row;
    named += row;
  }
  ProgramRun expected = residuals(plain, {});
  // The column is EQID and the option says eqid, so the name is matched without regard to case.
  // The other inputs need no option: their long names are recognised as they stand.
  ProgramRun run = residuals(named, {"--event-column", "eqid"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_output, expected.standard_output);
}

// The NGA-West2-shaped fixture in the plain form: the rake angles 90 and 45
// reverse, -90 and -120 normal, 0, 180 and -30 (the bound, excluded)
// strike-slip; Z2.5 in km; the columns the mapping passes over left out.
const std::string kPlainOfNgaWest2Fixture =
    "event,mw,rrup,rjb,vs30,ztor,dip,frv,fnm,z25,PGA,PGV,SA(0.01),SA(1.0),SA(10.0)\n"
    "12,6.5,12.3,8.1,410.5,2.5,40,1,0,1.5,0.31,25.2,0.315,0.12,0.004\n"
    "12,6.5,35.7,33.2,620,2.5,40,1,0,2.25,0.11,-999,0.112,0.05,-999\n"
    "40,5.8,20.1,19.5,300,4,55,0,1,0.75,0.08,6.1,0.081,0.02,-999\n"
    "40,5.8,48,47.2,255,4,55,0,1,0.5,0.03,-999,0.031,-999,-999\n"
    "77,7.1,5.2,5.2,760,0,90,0,0,1.25,0.45,60,0.46,0.3,0.02\n"
    "77,7.1,60.4,60.4,1100,0,90,0,0,3,0.05,9,0.051,0.06,0.006\n"
    "81,6.2,15,14.1,450,1,70,0,0,1.5,0.18,14,0.183,0.07,-999\n";

TEST_F(ResidualsTool, TheNgaWest2FlatfilesNamesReadAsThePlainForm) {
  // The fixture and the plain text hold the same recordings in the same order, one in the
  // flatfile's own column names and units, the other already converted.
  const std::string ngaw2 = read_file(VESK_FIXTURE_DIR "/ngaw2_flatfile.csv");
  ProgramRun plain = residuals(kPlainOfNgaWest2Fixture, {"--records", "plain.csv"});
  ProgramRun mapped = residuals(ngaw2, {"--columns", "ngaw2", "--records", "mapped.csv"});
  ASSERT_EQ(plain.exit_status, 0) << plain.standard_error;
  ASSERT_EQ(mapped.exit_status, 0) << mapped.standard_error;
  // A header and five measures: PGA, PGV, SA(0.01), SA(1.0) and SA(10.0).
  EXPECT_EQ(rows_of(mapped.standard_output).size(), 6u);
  EXPECT_EQ(mapped.standard_output, plain.standard_output);
  // The records files hold the converted inputs and the terms of each recording, so a slip in one
  // row shows here even where it would hardly move the summary.
  EXPECT_EQ(read_file(folder.file("mapped.csv")), read_file(folder.file("plain.csv")));
  EXPECT_EQ(mapped.standard_error.find("defaults"), std::string::npos) << mapped.standard_error;

  // The same mapping by --column alone, one measure of it.
  std::vector<std::string> own = {"--imt", "SA(1.0)", "--records", "own.csv"};
  // Each entry is KEY=COLUMN and goes in as two arguments, the option and its value. The key "z25
  // (m)" carries a unit because this column is in metres, where the plain form has kilometres.
  for (const char* entry : {"event=EQID", "mw=Earthquake Magnitude", "rrup=ClstD (km)", "rjb=Joyner-Boore Dist. (km)",
                            "vs30=Vs30 (m/s) selected for analysis", "ztor=Depth to Top Of Fault Rupture Model",
                            "dip=Dip (deg)", "rake=Rake Angle (deg)", "z25 (m)=Z2.5 (m)", "SA(1.0)=T1.000S"})
    own.insert(own.end(), {"--column", entry});
  ProgramRun by_entries = residuals(ngaw2, own);
  ProgramRun plain_one = residuals(kPlainOfNgaWest2Fixture, {"--imt", "SA(1.0)"});
  ASSERT_EQ(by_entries.exit_status, 0) << by_entries.standard_error;
  EXPECT_EQ(by_entries.standard_output, plain_one.standard_output);
}

// One refused run: the flatfile's text, the extra arguments, and what the tool must answer. The
// message is only a part of standard error, so a case may give just the words that matter to it.
struct Refused {
  const char* name;
  std::string flatfile;
  std::vector<std::string> arguments;
  int exit_status;
  std::string message;
};

// GoogleTest finds this by argument type and uses it to describe the parameter, which shows the
// case's name instead of a dump of the struct.
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

// ResidualsTool already brings the test base class, so only the parameter interface is added, not
// TestWithParam, which would bring a second one.
class RefusedFlatfiles : public ResidualsTool, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedFlatfiles, NameWhereAndWhatAndWriteNothing) {
  const Refused& c = GetParam();
  // An earlier result stands in the place of the records file, so that a refused run can be seen
  // to leave it as it was and not just to create none.
  write_file(folder.file("r.csv"), "old\n");
  std::vector<std::string> arguments = c.arguments;
  arguments.insert(arguments.end(), {"--records", "r.csv"});
  ProgramRun run = residuals(c.flatfile, arguments);
  EXPECT_EQ(run.exit_status, c.exit_status) << run.standard_error;
  EXPECT_EQ(run.standard_output, "");
  EXPECT_NE(run.standard_error.find(c.message), std::string::npos) << run.standard_error;
  EXPECT_EQ(read_file(folder.file("r.csv")), "old\n");
  // The whole folder is listed, so a partly written file left under any other name also fails the
  // test.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"VESK_COEFS.TXT", "f.csv", "r.csv"}));
}

INSTANTIATE_TEST_SUITE_P(
    ResidualsTool, RefusedFlatfiles,
    ::testing::Values(
        Refused{"NotANumber",
                kHeader + kRows[0] + "b,6.5,30,28,600,abc,0.08\n",
                {},
                1,
                "vesk residuals: f.csv, line 3, column PGA: found \"abc\": not a number"},
        Refused{"NotAboveZero",
                kHeader + "a,6.5,10,8,400,0.3,0\n",
                {},
                1,
                "f.csv, line 2, column SA(1.0): found \"0\": a recorded value must be a finite number above 0"},
        Refused{"NoEventId",
                kHeader + kRows[0] + " ,6.5,30,28,600,0.1,0.08\n",
                {},
                1,
                "f.csv, line 3, column event: no event id"},
        Refused{
            "BadScenario", kHeader + "a,6.5,10,8,xyz,0.3,0.2\n", {}, 1, "f.csv, line 2, column vs30: found \"xyz\""},
        Refused{
            "FieldsMissing", kHeader + "a,6.5,10,8,400,0.3\n", {}, 1, "f.csv, line 2: 6 fields where the header has 7"},
        Refused{"NoEventColumn",
                "id,mw,rrup,rjb,vs30,PGA\na,6,10,8,400,0.1\n",
                {},
                1,
                "f.csv, line 1 (the header): no column named event"},
        Refused{"NoMeasureColumn",
                "event,mw,rrup,rjb,vs30\na,6,10,8,400\n",
                {},
                1,
                "f.csv, line 1 (the header): no column of observed values"},
        Refused{"MeasureTwice",
                "event,mw,rrup,rjb,vs30,PGA,pga\na,6,10,8,400,0.1,0.1\n",
                {},
                1,
                "the columns PGA and pga are both PGA"},
        Refused{"ImtNotInTheFile", kHeader + kRows[0], {"--imt", "SA(2)"}, 1, "no column of SA(2.0) observed values"},
        Refused{"ImtTwice", kHeader + kRows[0], {"--imt", "PGA,0"}, 2, "PGA is given twice"},
        Refused{"MappedColumnMissing",
                "EQID,Earthquake Magnitude,ClstD (km),Joyner-Boore Dist. (km),PGA (g)\na,6,10,8,0.1\n",
                {"--columns", "ngaw2"},
                1,
                "f.csv, line 1 (the header): no column named Vs30 (m/s) selected for analysis (mapped to vs30)"},
        Refused{"OwnMappedColumnMissing",
                kHeader + kRows[0],
                {"--column", "event=event", "--column", "mw=Magnitude"},
                1,
                "no column named Magnitude (mapped to mw)"},
        Refused{"NoRakeAngle",
                "EQID,mw,rrup,rjb,vs30,Rake,PGA\na,6,10,8,400,-999,0.1\n",
                {"--column", "event=EQID", "--column", "mw=mw", "--column", "rrup=rrup", "--column", "rjb=rjb",
                 "--column", "vs30=vs30", "--column", "rake=Rake", "--column", "PGA=PGA"},
                1,
                "f.csv, line 2, column Rake: found \"-999\": no rake angle (-999)"},
        Refused{"RakeBesideFrv",
                kHeader + kRows[0],
                {"--column", "event=event", "--column", "rake=rrup", "--column", "frv=rjb"},
                1,
                "rake gives the faulting style: it is not mapped beside frv or fnm"},
        Refused{"MissingInputValue",
                kHeader + "a,6.5,10,8,-999,0.3,0.2\n",
                {},
                1,
                "f.csv, line 2, column vs30: found \"-999\": a missing value, and every recording needs its Vs30"},
        Refused{"UnknownKey", kHeader + kRows[0], {"--column", "moment=mw"}, 2, "the key is event, rake, an input's"},
        Refused{"KeyTwice",
                kHeader + kRows[0],
                {"--column", "mw=a", "--column", "Mw=b"},
                2,
                "mw and Mw map one input twice"},
        Refused{"EventColumnBesideAMapping",
                kHeader + kRows[0],
                {"--columns", "ngaw2", "--event-column", "EQID"},
                2,
                "the event id column is --column event=NAME"}));

TEST_F(ResidualsTool, SecondReadingsOfStandardInputAreUsageErrors) {
  // The same coefficients under a second name will do, as it is the number of files that counts
  // here, not their contents.
  write_file(folder.file("B.TXT"), shipped_file("VESK_COEFS.TXT"));
  // Either --records or a second coefficient file calls for another reading, however short the
  // flatfile: here it has a single recording.
  for (const auto& arguments :
       {std::vector<std::string>{"residuals", "-", "--records", "r.csv"},
        std::vector<std::string>{"residuals", "-", "--coefs", "VESK_COEFS.TXT", "--coefs", "B.TXT"}}) {
    ProgramRun run = run_tool(VESK_TOOL, folder.path(), arguments, kHeader + kRows[0]);
    // The arguments alone rule these runs out, hence 2, where a long flatfile on standard input
    // gave 1 for the same message.
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_NE(run.standard_error.find("give it as a file, not standard input"), std::string::npos)
        << run.standard_error;
  }
}

}  // namespace
