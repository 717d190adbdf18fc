// A coefficient file rewritten between two evaluations of a run: every
// evaluation from the change on sees the new contents, whether they read
// in one chunk of the unit buffer or several, and a change that makes the
// file faulty ends the run with that fault, reported as a run on the faulty
// file from the start reports it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/coefficient_files.h"
#include "support/program_run.h"
#include "support/records.h"

using namespace vesk;

namespace {

struct Finished {  // a run and the report it left
  ProgramRun outcome;
  std::string report;
};

// Rewrites VESK_COEFS.TXT with `text` after evaluation `after`.
struct Rewrite {
  int after;
  std::string text;
};

Finished run_in(const std::string& program, const std::string& coefficients, std::vector<std::string> environment = {},
                const std::vector<Rewrite>& rewrites = {}) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), coefficients);
  write_file(folder.file("VESK_TABLES.MSG"), shipped_file("VESK_TABLES.MSG"));
  std::string changes;
  for (const Rewrite& rewrite : rewrites) {
    const std::string name = folder.file("changed" + std::to_string(rewrite.after) + ".txt");
    write_file(name, rewrite.text);
    changes += (changes.empty() ? "VESK_CHANGE_FILE=" : ";") + std::to_string(rewrite.after) + ":" + name;
  }
  if (!changes.empty()) environment.push_back(changes);
  RunOptions options;
  options.program = program;
  options.environment = environment;
  Finished run{run_program(folder.path(), options), ""};
  run.report = read_file(folder.file("VESK_TABLES.OUT"));
  return run;
}

Finished run_changing(const std::string& before, int after, const std::string& changed) {
  return run_in(VESK_CHANGING_FILE_PROGRAM, before, {}, {Rewrite{after, changed}});
}

// The records of `before` up to data record `after`, then those of `changed`.
std::string spliced(const std::string& before, int after, const std::string& changed) {
  std::vector<std::string> a = split_records(before);
  std::vector<std::string> b = split_records(changed);
  EXPECT_EQ(a.size(), b.size());
  std::string bytes;
  int data = 0;
  for (std::size_t r = 0; r < a.size() && r < b.size(); ++r) {
    bool is_data = a[r].size() == 70;
    bytes += (is_data && data >= after ? b[r] : a[r]) + "\r\n";
    data += is_data;
  }
  return bytes;
}

// The same table written three ways: read in one chunk; with no line end
// after its last row, so that the reader also asks for the end of the file;
// behind a first header line longer than the unit buffer, so that its data
// comes in a later chunk than the first.
struct Form {
  const char* what;
  std::function<std::string(std::string)> write;
};

const std::vector<Form>& forms() {
  static const std::vector<Form> all = {
      {"one chunk", [](std::string text) { return text; }},
      {"no line end after the last row", [](std::string text) { return text.substr(0, text.size() - 2); }},
      {"a header line past the buffer", [](std::string text) { return std::string(70000, 'h') + text; }},
  };
  return all;
}

std::string other_coefficients() {
  CoefficientTable table = example_table();
  for (CoefficientRow& row : table.rows) row.c0 += 0.25f;
  return coefficient_file_text(table);
}

// One value changed, the file's length kept: c0 of the first row (period
// 0.01), which the first scenario of each fault block uses.
std::string one_digit_changed() {
  std::string text = coefficient_file_text(example_table());
  text.replace(text.find(" -1.5 "), 6, " -2.5 ");
  return text;
}

TEST(ChangingFile, LaterEvaluationsSeeTheNewCoefficients) {
  const std::string original = coefficient_file_text(example_table());
  const std::string original_report = run_in(VESK_PROGRAM, original).report;
  struct Change {
    const char* what;
    std::string text;
    int after;
  };
  const std::vector<Change> changes = {
      {"other coefficients after the first evaluation", other_coefficients(), 1},
      {"other coefficients between the fault blocks", other_coefficients(), 80},
      {"other coefficients before the last evaluation", other_coefficients(), 159},
      {"one digit, same length, between the fault blocks", one_digit_changed(), 80},
  };
  ASSERT_EQ(one_digit_changed().size(), original.size());
  for (const Form& form : forms()) {
    const Finished unchanged = run_in(VESK_PROGRAM, form.write(original));
    ASSERT_EQ(unchanged.outcome.exit_status, 0) << form.what;
    EXPECT_TRUE(unchanged.report == original_report) << form.what;
    for (const Change& change : changes) {
      const Finished clean = run_in(VESK_PROGRAM, form.write(change.text));
      ASSERT_EQ(clean.outcome.exit_status, 0) << form.what << ", " << change.what;
      ASSERT_NE(clean.report, unchanged.report) << form.what << ", " << change.what;

      const Finished run = run_changing(form.write(original), change.after, form.write(change.text));
      EXPECT_EQ(run.outcome.exit_status, 0) << form.what << ", " << change.what;
      EXPECT_EQ(run.outcome.standard_output, "") << form.what << ", " << change.what;
      EXPECT_TRUE(run.report == spliced(unchanged.report, change.after, clean.report))
          << form.what << ", " << change.what;
    }
  }
}

// A file changed to other coefficients that need a second chunk, then
// back: the read of the changed file holds nothing, so the file as it was
// at first is read afresh, not taken for the table last read.
TEST(ChangingFile, AFileChangedAndChangedBackIsReadAfresh) {
  const std::string original = coefficient_file_text(example_table());
  const std::string two_chunks = std::string(70000, 'h') + other_coefficients();
  const std::string original_report = run_in(VESK_PROGRAM, original).report;
  const std::string other_report = run_in(VESK_PROGRAM, two_chunks).report;
  ASSERT_NE(original_report, other_report);
  const Finished run =
      run_in(VESK_CHANGING_FILE_PROGRAM, original, {}, {Rewrite{40, two_chunks}, Rewrite{120, original}});
  EXPECT_EQ(run.outcome.exit_status, 0);
  EXPECT_TRUE(run.report == spliced(spliced(original_report, 40, other_report), 120, original_report));
}

// A change that makes the file faulty: the run ends at the next
// evaluation with the fault, its error number, record and position, as a
// run on the faulty file from the start reports it, keeping the records
// written before.
TEST(ChangingFile, AFaultyChangeEndsTheRunWithItsFault) {
  const std::string original = coefficient_file_text(example_table());
  std::string malformed = original;
  malformed.replace(malformed.find("\r\n-1 ") + 3, 1, "x");
  CoefficientTable negative = example_table();
  negative.rows[example_row_index(0.01f)].SigLnAF = 0.9f;  // next used by evaluation 81
  std::string cut_short = original.substr(0, original.find("\r\n0.100000001 ") + 2);

  struct Change {
    const char* what;
    std::string text;
    int after;
    std::string report_text;  // what the run on the faulty file shows
  };
  const std::vector<Change> changes = {
      {"a malformed number", malformed, 80,
       "A value in the file is not a well-formed number, or has more than 30 characters\r\n before or after its exponent letter, FILE=VESK_COEFS.TXT, UNIT=10 RECORD=28\r\n POSITION=2.\r\n"},
      {"rows missing", cut_short, 3,
       "The file ended before all its data was read: the coefficient file needs 5\r\n header lines and then 24 rows of 24 numbers, FILE=VESK_COEFS.TXT, UNIT=10\r\n RECORD=9 POSITION=0.\r\n"},
      {"SigLnAF above SigLnY", coefficient_file_text(negative), 80,
       "The model asked for the square root of a negative number: in the coefficient\r\n file, SigLnAF of the selected row must not exceed its SigLnY or the SigLnY of\r\n row 22.\r\n"},
  };
  for (const Form& form : forms()) {
    const std::vector<std::string> records = split_records(run_in(VESK_PROGRAM, form.write(original)).report);
    for (const Change& change : changes) {
      const Finished from_start = run_in(VESK_PROGRAM, form.write(change.text));
      EXPECT_EQ(from_start.outcome.exit_status, 4) << form.what << ", " << change.what;
      EXPECT_EQ(from_start.outcome.standard_output, change.report_text) << form.what << ", " << change.what;

      const Finished run = run_changing(form.write(original), change.after, form.write(change.text));
      EXPECT_EQ(run.outcome.exit_status, 4) << form.what << ", " << change.what;
      EXPECT_EQ(run.outcome.standard_output, change.report_text) << form.what << ", " << change.what;
      EXPECT_EQ(run.outcome.standard_error, "") << form.what << ", " << change.what;
      EXPECT_EQ(run.report, report_before(records, change.after)) << form.what << ", " << change.what;
    }
  }
}

// Every evaluation makes the reads a full read of its file makes, whether
// or not the table of the read before is taken again: one for a table in
// one chunk, and a second one for the end of a file whose last row has no
// line end or for the rest of a file whose data starts past the buffer.
// Failing the first read of evaluation k + 1, or the last read of
// evaluation k, ends the run there.
TEST(ChangingFile, EveryEvaluationMakesTheReadsOfAFullRead) {
  const std::string original = coefficient_file_text(example_table());
  struct Reads {
    const char* form;
    int per_evaluation;
    int last_read_record;  // the line the reader stands on at its last read
  };
  const std::vector<Reads> reads = {
      {"one chunk", 1, 1}, {"no line end after the last row", 2, 29}, {"a header line past the buffer", 2, 1}};
  const std::string text = "The file could not be read, FILE=VESK_COEFS.TXT, UNIT=10 RECORD=";
  for (const Form& form : forms()) {
    const Reads* expected = nullptr;
    for (const Reads& r : reads) {
      if (std::string(r.form) == form.what) expected = &r;
    }
    ASSERT_NE(expected, nullptr) << form.what;
    const std::vector<std::string> records = split_records(run_in(VESK_PROGRAM, form.write(original)).report);
    for (int k : {1, 80, 159}) {
      struct Failed {
        int read;
        int evaluations_done;
        int record;
      };
      for (Failed f : {Failed{expected->per_evaluation * k + 1, k, 1},
                       Failed{expected->per_evaluation * k, k - 1, expected->last_read_record}}) {
        const std::string plan = "VESK_INJECT_FAULT=read:" + std::to_string(f.read);
        const Finished run = run_in(VESK_FAULTY_PROGRAM, form.write(original), {plan});
        EXPECT_EQ(run.outcome.exit_status, 4) << form.what << ", " << plan;
        EXPECT_EQ(run.outcome.standard_output, text + std::to_string(f.record) + " POSITION=0.\r\n")
            << form.what << ", " << plan;
        EXPECT_EQ(run.report, report_before(records, f.evaluations_done)) << form.what << ", " << plan;
      }
    }
  }
}

// Data that lies beyond the first chunk of the unit buffer is read afresh
// for every evaluation and gives the same report.
TEST(ChangingFile, ShippedTableBehindALongHeaderGivesTheCheckedReport) {
  const Finished run = run_in(VESK_PROGRAM, std::string(200000, 'h') + shipped_file("VESK_COEFS.TXT"));
  EXPECT_EQ(run.outcome.exit_status, 0);
  EXPECT_EQ(run.outcome.standard_output, "");
  EXPECT_TRUE(run.report == fixture_file("shipped_report.out")) << "the report differs from the checked one";
}

}  // namespace
