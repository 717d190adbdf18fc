// The library against the table program: the same bits for the same
// scenario and table, the same error numbers, records and positions.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/internal.h"
#include "support/coefficient_files.h"
#include "support/program_fixtures.h"
#include "support/program_run.h"
#include "support/records.h"
#include "vesk/grid.h"
#include "vesk/report.h"
#include "vesk/vesk.h"

namespace {

// The sweep hands its scenarios to the second callback one by one, and they are kept in that
// order. The comparison with the program's report relies on it: scenario i is held against data
// record i. The first callback's calls are ignored.
std::vector<vesk::Scenario> grid_scenarios() {
  std::vector<vesk::Scenario> scenarios;
  vesk::sweep_grid([](const vesk::Scenario&, std::string_view) {},
                   [&](const vesk::Scenario& s) { scenarios.push_back(s); });
  return scenarios;
}

// A data record is told from the report's other records by its length alone, exactly 70
// characters. A change to the record's width, or a heading that happens to be 70 long, would shift
// or empty the list that the fixture test indexes by scenario.
std::vector<std::string> data_records(const std::string& report) {
  std::vector<std::string> data;
  for (const std::string& record : split_records(report)) {
    if (record.size() == 70) data.push_back(record);
  }
  return data;
}

// "... error # 113" as the table program ends a report it has no texts for.
int reported_error_number(const std::string& output) {
  // The last mark counts, since the error ends the report. The 8 is the length of "error # ", so
  // stoi starts at the number and stops at the first character that is no digit. Without a mark
  // the result is -1; a mark with no number after it makes stoi throw.
  std::size_t mark = output.rfind("error # ");
  return mark == std::string::npos ? -1 : std::stoi(output.substr(mark + 8));
}

// Takes the run of digits right after the first occurrence of the label: "RECORD=12, " with the
// label "RECORD=" gives "12". The result is empty when the label is absent or no digit follows it,
// so callers compare it as text with std::to_string of the library's number.
std::string field_after(const std::string& output, const std::string& label) {
  std::size_t at = output.find(label);
  if (at == std::string::npos) return "";
  at += label.size();
  std::size_t end = at;
  while (end < output.size() && std::isdigit(static_cast<unsigned char>(output[end]))) ++end;
  return output.substr(at, end - at);
}

// One coefficient text, run twice, because the number and the place of an error come from
// different outputs of the program. The report kept here is the one of the run without the message
// file.
struct TableRun {
  ProgramRun plain;          // without message file: the error number
  ProgramRun with_messages;  // the record and position
  std::string report;
};

// Each run gets a folder of its own, so that the message file of the second cannot be found by the
// first, whose output must show the bare error number. The coefficients are the same in both.
TableRun run_table_program(const std::string& coefficients) {
  TableRun run;
  TempFolder plain;
  write_file(plain.file("VESK_COEFS.TXT"), coefficients);
  run.plain = run_program(plain.path());
  run.report = read_file(plain.file("VESK_TABLES.OUT"));
  TempFolder messages;
  write_file(messages.file("VESK_COEFS.TXT"), coefficients);
  write_file(messages.file("VESK_TABLES.MSG"), shipped_file("VESK_TABLES.MSG"));
  run.with_messages = run_program(messages.path());
  return run;
}

// For each fixture the library reads the same text as the program. If the reader refuses it, the
// two errors are compared and the fixture is done. Otherwise the grid is walked in step with the
// printed records: a scenario either matches its record, is matched by a record of NaNs, or ends
// the walk where the program stopped.
TEST(LibraryApi, AgreesWithTheTableProgramOnEveryFixture) {
  const std::vector<vesk::Scenario> grid = grid_scenarios();
  ASSERT_EQ(grid.size(), 160u);
  for (const ProgramFixture& fixture : program_fixtures()) {
    SCOPED_TRACE(fixture.what);
    const TableRun run = run_table_program(fixture.coefficients);
    auto table = vesk::read_coefficients(fixture.coefficients);
    if (!table) {
      // A fault of the file: the program reports it at the first evaluation.
      EXPECT_EQ(run.plain.exit_status, 4);
      EXPECT_EQ(table.error().error_number, reported_error_number(run.plain.standard_output));
      EXPECT_EQ(std::to_string(table.error().record), field_after(run.with_messages.standard_output, "RECORD="));
      EXPECT_EQ(std::to_string(table.error().position), field_after(run.with_messages.standard_output, "POSITION="));
      // Only the first 20 characters of the message are compared, and they must stand at the very
      // start of the program's output.
      EXPECT_EQ(run.with_messages.standard_output.substr(0, 20), table.error().message.substr(0, 20));
      continue;
    }
    const std::vector<std::string> printed = data_records(run.report);
    std::size_t evaluated = 0;
    for (const vesk::Scenario& s : grid) {
      // The exact rule makes a period that has no row of its own an error, which is what the
      // program's NaN record stands for below.
      auto result = vesk::evaluate(*table, s, vesk::PeriodRule::exact);
      // A negative root ends the program with status 4, so no record is expected for this scenario
      // or for those after it. The break leaves evaluated at the number of records printed before
      // it.
      if (!result && result.error().kind == vesk::EvaluationError::Kind::negative_square_root) {
        EXPECT_EQ(run.plain.exit_status, 4);
        EXPECT_EQ(reported_error_number(run.plain.standard_output), result.error().error_number());
        break;
      }
      // Guards the index into printed below: a report with too few records fails here instead of
      // being read past its end.
      ASSERT_LT(evaluated, printed.size());
      const float nan = std::nanf("");
      const vesk::ModelResult shown =
          result ? *result : vesk::ModelResult{nan, nan, nan, nan, nan};  // the program's mark for no value
      if (!result) {
        EXPECT_EQ(result.error().kind, vesk::EvaluationError::Kind::period_not_in_table);
      }
      EXPECT_EQ(printed[evaluated], vesk::data_record(s.Rrup, s.Rjb, shown)) << "scenario " << evaluated;
      ++evaluated;
    }
    // Catches records too many: after an early stop, too, the program must have printed exactly
    // the scenarios before the failing one.
    EXPECT_EQ(evaluated, printed.size());
    // Status 0 is asked for only when the whole grid went through. After a break evaluated is
    // below 160, and status 4 has been checked already.
    if (evaluated == grid.size()) {
      EXPECT_EQ(run.plain.exit_status, 0);
    }
  }
}

// Faults of the file as the program reports them, and as the library does.
TEST(LibraryApi, ReaderFaultsCarryTheProgramsNumberRecordAndPosition) {
  const std::string good = coefficient_file_text(example_table());
  const std::size_t second_row = good.find("\r\n", good.find("\r\n", good.find("(header line 5)")) + 2) + 2;
  struct Case {
    const char* what;
    std::string coefficients;
  };
  // The letter overwrites one character, so the text keeps its length. The bad separator and the
  // zero repeat count are inserted in front of the second row and push it right by 5 and 4
  // characters. The expected numbers and places are not written here: they come from running the
  // program on the same text.
  const Case cases[] = {
      {"empty file", ""},
      {"four lines", "1\r\n2\r\n3\r\n4\r\n"},
      {"line feeds only", "1\n2\n3\n4\n5\n6\n"},
      {"a letter for a number", good.substr(0, second_row) + "x" + good.substr(second_row + 1)},
      {"a bad separator", good.substr(0, second_row) + "1.5x " + good.substr(second_row)},
      {"a repeat count of zero", good.substr(0, second_row) + "0*1 " + good.substr(second_row)},
      {"a short file", good.substr(0, good.size() / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto table = vesk::read_coefficients(c.coefficients);
    ASSERT_FALSE(table);
    const TableRun run = run_table_program(c.coefficients);
    ASSERT_EQ(run.plain.exit_status, 4);
    // An empty field would mean that the program named no record, and then there would be nothing
    // to compare with.
    ASSERT_NE(field_after(run.with_messages.standard_output, "RECORD="), "");
    EXPECT_EQ(table.error().error_number, reported_error_number(run.plain.standard_output));
    EXPECT_EQ(std::to_string(table.error().record), field_after(run.with_messages.standard_output, "RECORD="));
    EXPECT_EQ(std::to_string(table.error().position), field_after(run.with_messages.standard_output, "POSITION="));
    EXPECT_FALSE(table.error().message.empty());
  }
}

// Draws a scenario that evaluate is expected to accept. Ztor is drawn without regard to Rrup, so
// Rrup may lie below it, a case that check_scenario refuses; the test using these scenarios calls
// evaluate without that check.
vesk::Scenario random_scenario(std::mt19937_64& random, const vesk::CoefficientTable& table) {
  auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
  vesk::Scenario s;
  s.Mw = uniform(3.0f, 8.5f);
  s.Rrup = uniform(0.0f, 300.0f);
  // Rrup must be drawn first: it is the upper bound here, which keeps Rjb from exceeding it.
  s.Rjb = uniform(0.0f, s.Rrup);
  s.Frv = random() % 2 == 0 ? 1.0f : 0.0f;
  // Fnm can be 1 only where Frv is 0, so the two flags never stand together. With Frv 1 the second
  // draw is skipped, so the number of values taken from the generator differs between scenarios.
  s.Fnm = s.Frv == 0.0f && random() % 2 == 0 ? 1.0f : 0.0f;
  s.Ztor = uniform(0.0f, 25.0f);
  s.Dip = uniform(10.0f, 90.0f);
  s.Vs30 = uniform(150.0f, 1500.0f);
  s.Z25 = uniform(0.0f, 6.0f);
  // A period taken from the table itself has a row, which the spectrum comparison needs to find
  // its point.
  s.T = table.rows[random() % vesk::kRowCount].T;
  return s;
}

// Compares bit patterns, not values: 0.0 and -0.0 differ here though == calls them equal, and two
// NaNs of the same pattern agree though == says they do not.
bool same_bits(const vesk::ModelResult& a, const vesk::ModelResult& b) {
  const float x[] = {a.Y, a.Sigma, a.Tau, a.SigT, a.SigArb};
  const float y[] = {b.Y, b.Sigma, b.Tau, b.SigT, b.SigArb};
  for (int i = 0; i < 5; ++i) {
    if (std::bit_cast<std::uint32_t>(x[i]) != std::bit_cast<std::uint32_t>(y[i])) return false;
  }
  return true;
}

TEST(LibraryApi, SingleBatchAndSpectrumGiveTheSameBits) {
  auto table = vesk::read_coefficient_file(shipped_file_path("VESK_COEFS.TXT"));
  ASSERT_TRUE(table) << vesk::describe(table.error());
  // The fixed seed repeats the same scenarios from run to run with one standard library. Another
  // library may turn the same generator output into other floats, so no expected value may be tied
  // to them.
  std::mt19937_64 random(20261222);
  std::vector<vesk::Scenario> scenarios;
  for (int i = 0; i < 100000; ++i) scenarios.push_back(random_scenario(random, *table));

  std::vector<vesk::ModelResult> batch(scenarios.size());
  // The batch returns its failure, if there is one, so false is success here, the reverse of the
  // single evaluation below.
  ASSERT_FALSE(vesk::evaluate(*table, scenarios, batch));
  std::size_t spectrum_checked = 0;
  for (std::size_t i = 0; i < scenarios.size(); ++i) {
    auto single = vesk::evaluate(*table, scenarios[i]);
    ASSERT_TRUE(single);
    ASSERT_TRUE(same_bits(*single, batch[i])) << i;
    if (i % 10 != 0) continue;
    auto spectrum = vesk::evaluate_spectrum(*table, scenarios[i]);
    ASSERT_TRUE(spectrum);
    // Rows are numbered from 1 while the spectrum is indexed from 0, hence row - 1 on the next
    // line. The lookup is dereferenced unchecked because T was copied from a row of this table.
    const std::size_t row = *vesk::find_period_row(*table, scenarios[i].T);
    const vesk::SpectrumPoint& point = (*spectrum)[row - 1];
    ASSERT_EQ(point.row, row);
    ASSERT_FALSE(point.error);
    ASSERT_TRUE(same_bits(*single, point.result)) << i;
    ++spectrum_checked;
  }
  // Every tenth of the 100000 scenarios, from 0 to 99990, makes 10000 spectra.
  EXPECT_EQ(spectrum_checked, 10000u);
}

TEST(LibraryApi, ErrorValuesInPlaceOfResults) {
  auto table = vesk::read_coefficients(coefficient_file_text(example_table()));
  ASSERT_TRUE(table);
  // The period is 0.2, so the cases below that edit the row of example_row_index(0.2f) change the
  // row this scenario selects.
  const vesk::Scenario good{7, 10, 8, 1, 0, 0.5f, 45, 400, 2, 0.2f};
  ASSERT_TRUE(vesk::evaluate(*table, good));

  vesk::Scenario nan_rrup = good;
  nan_rrup.Rrup = std::nanf("");
  auto r = vesk::evaluate(*table, nan_rrup);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, vesk::EvaluationError::Kind::input_not_finite);
  EXPECT_EQ(r.error().input, "Rrup");

  vesk::Scenario infinite_period = good;
  infinite_period.T = INFINITY;
  EXPECT_EQ(vesk::evaluate(*table, infinite_period).error().input, "T");
  // A spectrum does not look at T.
  EXPECT_TRUE(vesk::evaluate_spectrum(*table, infinite_period));

  vesk::Scenario missing = good;
  missing.T = 0.21f;
  EXPECT_EQ(vesk::evaluate(*table, missing, vesk::PeriodRule::exact).error().kind,
            vesk::EvaluationError::Kind::period_not_in_table);
  vesk::Scenario beyond = good;
  beyond.T = 20.0f;
  EXPECT_EQ(vesk::evaluate(*table, beyond).error().kind, vesk::EvaluationError::Kind::period_outside_table);

  // The edit goes into a copy, since the unchanged table is used again further down. With SigLnAF
  // 0.9 the argument is 0.50208336^2 - 0.9^2 = 0.2521 - 0.81 = -0.5579, the number in the message.
  vesk::CoefficientTable negative = *table;
  negative.rows[example_row_index(0.2f)].SigLnAF = 0.9f;
  auto root = vesk::evaluate(negative, good);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().error_number(), 22);
  EXPECT_EQ(root.error().negative_root.root, vesk::NegativeRoot::Root::SigLnYB);
  EXPECT_EQ(root.error().message(),
            "the model asked for the square root of a negative number: SigLnYB's argument SigLnY^2 - SigLnAF^2 is "
            "-0.5579, with the selected row's SigLnY 0.50208336 and SigLnAF 0.9");
  vesk::CoefficientTable below_rock = *table;
  // SigLnY is raised so that the selected row's own root passes: 0.6^2 - 0.55^2 = 0.0575. Only the
  // root with row 22 is then negative: 0.50875^2 - 0.55^2 = 0.2588 - 0.3025 = -0.0437.
  below_rock.rows[example_row_index(0.2f)].SigLnY = 0.6f;
  below_rock.rows[example_row_index(0.2f)].SigLnAF = 0.55f;  // above row 22's 0.50875
  EXPECT_EQ(vesk::evaluate(below_rock, good).error().message(),
            "the model asked for the square root of a negative number: SigLnPgaB's argument SigLnY22^2 - SigLnAF^2 is "
            "-0.04367, with row 22's SigLnY 0.50875 and the selected row's SigLnAF 0.55");
  // A negative root spoils only the point of its own row: the spectrum as a whole succeeds and the
  // row of period 1.0 keeps its result.
  auto spectrum = vesk::evaluate_spectrum(negative, good);
  ASSERT_TRUE(spectrum);
  EXPECT_TRUE((*spectrum)[example_row_index(0.2f)].error);
  EXPECT_FALSE((*spectrum)[example_row_index(1.0f)].error);

  // A batch stops at its first failure; what came before is set.
  std::vector<vesk::Scenario> scenarios = {good, good, missing, good};
  std::vector<vesk::ModelResult> results(scenarios.size());
  // The exact rule is what makes the third scenario, with period 0.21, fail.
  auto failure = vesk::evaluate(*table, scenarios, results, {vesk::Kernel::automatic, vesk::PeriodRule::exact});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->index, 2u);
  EXPECT_TRUE(same_bits(results[1], *vesk::evaluate(*table, good)));
  std::vector<vesk::ModelResult> too_few(1);
  EXPECT_EQ(vesk::evaluate(*table, scenarios, too_few)->error.kind, vesk::EvaluationError::Kind::sizes_differ);
}

// A default-constructed Scenario (Vs30 0) and every Vs30 not above 0 are
// refused, alone, in a spectrum and in a batch, where the failure is the
// first in order whatever its kind.
TEST(LibraryApi, Vs30NotAboveZeroIsRefused) {
  auto table = vesk::read_coefficients(coefficient_file_text(example_table()));
  ASSERT_TRUE(table);
  const vesk::Scenario good{7, 10, 8, 1, 0, 0.5f, 45, 400, 2, 0.2f};
  vesk::Scenario zero = good;
  zero.Vs30 = 0;
  vesk::Scenario negative = good;
  negative.Vs30 = -760;
  for (const vesk::Scenario& s : {vesk::Scenario{}, zero, negative}) {
    auto r = vesk::evaluate(*table, s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, vesk::EvaluationError::Kind::vs30_not_positive);
    EXPECT_EQ(r.error().input, "Vs30");
    // Unlike a negative root, which is noted at its point, a bad Vs30 refuses the whole spectrum.
    EXPECT_FALSE(vesk::evaluate_spectrum(*table, s));
  }
  vesk::Scenario nan_mw = good;
  nan_mw.Mw = std::nanf("");
  struct Case {
    std::vector<vesk::Scenario> scenarios;
    std::size_t index;
    vesk::EvaluationError::Kind kind;
  };
  // The last two cases hold the same two bad scenarios in opposite order. The index stays 1 and
  // the kind changes with the order, so a batch that checked one rule for all scenarios before the
  // next rule would fail one of them.
  const Case cases[] = {
      {{good, good, zero, good}, 2, vesk::EvaluationError::Kind::vs30_not_positive},
      {{good, nan_mw, zero}, 1, vesk::EvaluationError::Kind::input_not_finite},
      {{good, zero, nan_mw}, 1, vesk::EvaluationError::Kind::vs30_not_positive},
  };
  for (const Case& c : cases) {
    for (vesk::Kernel kernel : {vesk::Kernel::automatic, vesk::Kernel::scalar}) {
      std::vector<vesk::ModelResult> results(c.scenarios.size());
      auto failure = vesk::evaluate(*table, c.scenarios, results, {kernel});
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->index, c.index);
      EXPECT_EQ(failure->error.kind, c.kind);
      // Scenario 0 is good in each case, so its result must be there despite the later failure.
      EXPECT_TRUE(same_bits(results[0], *vesk::evaluate(*table, good)));
    }
  }
}

TEST(LibraryApi, ReadsAFileAsItReadsItsBytes) {
  const std::string bytes = read_file(shipped_file_path("VESK_COEFS.TXT"));
  auto from_file = vesk::read_coefficient_file(shipped_file_path("VESK_COEFS.TXT"));
  auto from_bytes = vesk::read_coefficients(bytes);
  ASSERT_TRUE(from_file && from_bytes);
  // row() counts from 1 to kRowCount, while the rows member is indexed from 0.
  for (std::size_t r = 1; r <= vesk::kRowCount; ++r) {
    for (auto column : vesk::kColumns) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(from_file->row(r).*column),
                std::bit_cast<std::uint32_t>(from_bytes->row(r).*column));
    }
  }
  EXPECT_EQ(from_file->rock_row_period(), 0.0f);
  EXPECT_EQ(vesk::row_kind(from_file->row(22).T), vesk::RowKind::pga);
  EXPECT_EQ(vesk::row_kind(-1.0f), vesk::RowKind::pgv);

  TempFolder folder;
  auto missing = vesk::read_coefficient_file(folder.file("none.txt"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error_number, 137);
  EXPECT_FALSE(std::filesystem::exists(folder.file("none.txt")));  // never created
  EXPECT_NE(vesk::describe(missing.error()).find("none.txt"), std::string::npos);
  // A folder in place of a file gives the same number as a file that does not exist.
  EXPECT_EQ(vesk::read_coefficient_file(folder.path()).error().error_number, 137);

  write_file(folder.file("short.txt"), bytes.substr(0, 1000));
  auto short_file = vesk::read_coefficient_file(folder.file("short.txt"));
  ASSERT_FALSE(short_file);
  EXPECT_EQ(short_file.error().error_number, 94);
  // The message is the bare text for the number; the path is looked for in what describe returns,
  // as above.
  EXPECT_EQ(short_file.error().message, std::string(vesk::builtin_message(94)));
}

// A source that goes on without a whole table ends at the bound, with
// error number 0; one that ends just there, or a table followed by more,
// reads as it always did.
TEST(LibraryApi, ReadingStopsPastTheByteLimit) {
  // One byte past the limit, and nothing in it that could complete a table.
  const std::string endless(vesk::kCoefficientByteLimit + 1, 'x');
  auto past = vesk::read_coefficients(endless);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().error_number, 0);
  EXPECT_NE(past.error().message.find("more than 64 MiB read without a whole table"), std::string::npos);

  // Exactly the limit: the source ends before the bound is passed, so the fault is an ordinary one
  // of the file, with a number other than 0.
  auto at_limit = vesk::read_coefficients(std::string_view(endless).substr(0, vesk::kCoefficientByteLimit));
  ASSERT_FALSE(at_limit);
  EXPECT_NE(at_limit.error().error_number, 0);

  const std::string bytes = read_file(shipped_file_path("VESK_COEFS.TXT"));
  // The whole text is longer than the limit, yet it reads, because the table is complete long
  // before the bound.
  EXPECT_TRUE(vesk::read_coefficients(bytes + endless));

  // A device that never ends: without the bound this call would not return.
  auto device = vesk::read_coefficient_file("/dev/zero");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().error_number, 0);
  EXPECT_NE(vesk::describe(device.error()).find("/dev/zero"), std::string::npos);
}

// The words of the library's errors are the shipped message file's.
TEST(LibraryApi, MessagesAreTheShippedTexts) {
  auto catalog = vesk::parse_message_file(shipped_file("VESK_TABLES.MSG"));
  ASSERT_TRUE(catalog);
  // Goes from the shipped file to the built-in texts, so each number in the file must have the
  // same words in the library. Number 1 stands for one without a text, which gives an empty
  // string.
  for (const auto& [number, text] : catalog->texts) EXPECT_EQ(vesk::builtin_message(number), text) << number;
  EXPECT_EQ(vesk::builtin_message(1), "");
}

}  // namespace

namespace {

// Each rule of the scenario check at its edge: the edge itself is taken,
// and the first value past it is refused with the rule's words.
TEST(LibraryApi, TheScenarioCheckTakesEachRulesEdge) {
  struct Case {
    const char* what;
    void (*change)(vesk::Scenario&);
    const char* input;  // "" when the scenario is taken
  };
  // std::nextafter gives the neighbouring float, and 1e-45f rounds to the smallest float above 0,
  // so these cases lie one step from the edge. Where a change would break a second rule as well,
  // the other members are moved along, so that the case tests the rule it names.
  const Case cases[] = {
      {"Rrup 0 and Rjb 0: a site on the rupture's top edge at the surface",
       [](vesk::Scenario& s) {
         s.Rrup = 0;
         s.Rjb = 0;
         // Ztor has to come down too: the starting scenario has 0.5, and Rrup 0 would lie below
         // it.
         s.Ztor = 0;
       },
       ""},
      {"Rrup and Rjb of negative zero",
       [](vesk::Scenario& s) {
         s.Rrup = -0.0f;
         s.Rjb = -0.0f;
         s.Ztor = 0;
       },
       ""},
      {"Rrup equal to Ztor: a site right above the rupture's top",
       [](vesk::Scenario& s) {
         s.Rrup = s.Ztor;
         // The starting Rjb of 8 would exceed the new Rrup of 0.5 and be refused for that instead.
         s.Rjb = 0;
       },
       ""},
      {"Rrup below Ztor",
       [](vesk::Scenario& s) {
         s.Rrup = std::nextafter(s.Ztor, 0.0f);
         s.Rjb = 0;
       },
       "Rrup"},
      {"Rjb equal to Rrup", [](vesk::Scenario& s) { s.Rjb = s.Rrup; }, ""},
      {"Dip 90", [](vesk::Scenario& s) { s.Dip = 90; }, ""},
      {"Ztor 0 and Z25 0",
       [](vesk::Scenario& s) {
         s.Ztor = 0;
         s.Z25 = 0;
       },
       ""},
      {"the least Vs30 above 0", [](vesk::Scenario& s) { s.Vs30 = 1e-45f; }, ""},
      {"Rrup below 0", [](vesk::Scenario& s) { s.Rrup = s.Rjb = -1e-45f; }, "Rrup"},
      {"Rjb below 0", [](vesk::Scenario& s) { s.Rjb = -1e-45f; }, "Rjb"},
      {"Rjb above Rrup", [](vesk::Scenario& s) { s.Rjb = std::nextafter(s.Rrup, 1e9f); }, "Rjb"},
      {"Vs30 0", [](vesk::Scenario& s) { s.Vs30 = 0; }, "Vs30"},
      {"Dip 0", [](vesk::Scenario& s) { s.Dip = 0; }, "Dip"},
      {"Dip above 90", [](vesk::Scenario& s) { s.Dip = std::nextafter(90.0f, 91.0f); }, "Dip"},
      {"Ztor below 0", [](vesk::Scenario& s) { s.Ztor = -1e-45f; }, "Ztor"},
      {"Z25 below 0", [](vesk::Scenario& s) { s.Z25 = -1e-45f; }, "Z25"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that no change carries over to the next.
    vesk::Scenario s{7, 10, 8, 1, 0, 0.5f, 45, 400, 2, 0.2f};
    c.change(s);
    std::optional<vesk::ScenarioProblem> problem = vesk::check_scenario(s);
    // No problem is turned into "", so one comparison serves both outcomes, and a refusal must
    // also name the right member.
    EXPECT_EQ(problem ? problem->input : "", c.input) << c.what;
  }
  // The model takes the edge: Rrup 0 and Rjb 0 give finite results.
  auto table = vesk::read_coefficients(shipped_file("VESK_COEFS.TXT"));
  ASSERT_TRUE(table);
  auto r = vesk::evaluate(*table, vesk::Scenario{6, 0, 0, 0, 0, 0, 90, 760, 2, 1.0f});
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::isfinite(r->Y) && std::isfinite(r->SigT));
}

}  // namespace
