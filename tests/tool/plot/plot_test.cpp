// `vesk plot`, run as a user runs it: the numbers each figure draws against
// the library, the report read back, the pictures themselves, and bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/coefficient_files.h"
#include "support/program_run.h"
#include "support/records.h"
#include "support/synthetic_flatfile.h"
#include "support/synthetic_recordings.h"
#include "support/tool_run.h"
#include "vesk/grid.h"
#include "vesk/vesk.h"

// Runs the built tool in a scratch folder as a child process and checks what it leaves behind:
// exit status, standard error, the files in the folder, the CSV of plotted values and the pixels
// or text of the image. Expected values come from calling the library directly, or from running
// the matching `vesk` subcommand with the same options and parsing its table. Panel and curve
// titles are parsed back into period, magnitude, distance or site, so their wording is part of
// what the tests fix. A test writes its inputs first, runs the tool, then reads the results. Where
// several runs share a folder, outputs are deleted in between so that a closing look at the folder
// shows what a refused run left.
extern char** environ;

using namespace vesk;

namespace {

// The status stays -1 when the child could not be started or did not exit normally, for example
// when a signal ended it. That matches none of the statuses 0, 1 and 2 the tests expect, so such a
// run fails its check.
struct PlotRun {
  int exit_status = -1;
  std::string standard_error;
};

// Starts the tool with the folder as its working directory, waits for it and returns its status
// and standard error. Tests can therefore pass bare file names such as "A.TXT" and find the
// outputs in the same folder.
PlotRun run_plot(const TempFolder& folder, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {VESK_TOOL, "plot"});
  std::vector<char*> argv;
  // argv holds pointers into these strings, so the vector must not be changed between here and the
  // spawn.
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The capture file lies beside the folder rather than in it, and takes the folder's own name
  // plus ".err". Inside the folder it would turn up in files_in() while the child runs, and two
  // folders with different names in one parent do not share a capture file.
  const std::string err = folder.path() + "/../" + std::filesystem::path(folder.path()).filename().string() + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output is discarded, since the tests built on this function look at files and
  // standard error alone. The runs whose standard output matters go through run_tool() instead.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added, so standard error is opened before the
  // directory changes and its path is still resolved from the test's own directory. The program is
  // started after the change, so a relative VESK_TOOL would be looked up from the folder.
  posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
  pid_t pid = 0;
  PlotRun run;
  if (posix_spawn(&pid, VESK_TOOL, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // Waiting for the child comes before reading its standard error; otherwise the text could
    // still be incomplete, and the output files as well.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.standard_error = read_file(err);
  std::filesystem::remove(err);
  return run;
}

// Gives the bare names of the folder's direct entries. A set makes the comparison independent of
// the order in which the directory is walked, and comparing the whole set catches an unexpected
// file as well as an absent one.
std::set<std::string> files_in(const TempFolder& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// One line of a --data file.
struct DataRow {
  std::string panel, curve;
  double x = 0, y = 0;
  // Empty when the field in the CSV is empty, which is how a point without a band is told from one
  // whose bound happens to be 0.
  std::optional<double> low, high;
};

// Splits one CSV line, honouring quotes, so that a curve name with a comma in it stays one field.
// The line `"a, ""b""",1` gives the two fields `a, "b"` and `1`. The list starts with one empty
// field, so an empty line yields one field, not none.
std::vector<std::string> csv_fields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // A doubled quote inside a quoted field stands for one quote character. This test has to come
    // before the plain quote test, which would end the quoted part at the first of the two.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Accepts the text only if all of it is one number: a trailing unit, a leading blank or an empty
// string is reported with the text itself. The failure does not stop the test; a text that does
// not parse gives 0.
double number(const std::string& text) {
  double v = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
  return v;
}

// Reads the file written by --data, after checking its header word for word. Rows keep the file's
// order, which several tests rely on when they compare by index.
std::vector<DataRow> read_data(const std::string& path) {
  std::vector<DataRow> rows;
  std::string text = read_file(path);
  std::size_t start = text.find('\n') + 1;
  EXPECT_EQ(text.substr(0, start), "panel,curve,x,y,y_low,y_high\n");
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::vector<std::string> f = csv_fields(text.substr(start, end - start));
    start = end + 1;
    EXPECT_EQ(f.size(), 6u);
    // A row with the wrong number of fields has been reported just above. It is left out here
    // because the code below reads f[0] to f[5] without further checks.
    if (f.size() != 6) continue;
    DataRow row{f[0], f[1], number(f[2]), number(f[3]), std::nullopt, std::nullopt};
    if (!f[4].empty()) row.low = number(f[4]);
    if (!f[5].empty()) row.high = number(f[5]);
    rows.push_back(row);
  }
  return rows;
}

// Turns a panel title back into the library's period: -1 for PGV, 0 for PGA, otherwise the number
// between "T = " and " s". For "T = 0.6 s (interpolated)" the " s" is found at position 7, so 3
// characters from position 4 give "0.6". The title must begin with one of these three forms,
// though text may follow.
float period_of_panel(const std::string& panel) {
  if (panel.rfind("PGV", 0) == 0) return -1.0f;
  if (panel.rfind("PGA", 0) == 0) return 0.0f;
  return static_cast<float>(number(panel.substr(4, panel.find(" s") - 4)));
}

// Takes the number after "Mw " up to the next blank or comma, so "Mw 5 at the table program's
// distances" gives 5. When the number ends the title, as in "Mw 6.7", the search finds no end and
// the rest of the string is used.
float magnitude_of_curve(const std::string& curve) {
  std::size_t at = curve.find("Mw ") + 3;
  std::size_t end = curve.find_first_of(" ,", at);
  return static_cast<float>(number(curve.substr(at, end - at)));
}

// Builds the library's side of a plotted point. Vs30 400 and Ztor 1 repeat the options in
// kScenario, so the two must be changed together; what is not set here stays as default_scenario()
// gives it.
Scenario scenario_at(float Mw, float Rrup, float T) {
  Scenario s = default_scenario();
  s.Vs30 = 400;
  s.Ztor = 1;  // no deeper than the sweeps' nearest distance, 1 km
  s.Mw = Mw;
  s.Rrup = Rrup;
  // Rjb is derived from Rrup and Ztor, so Ztor has to be set before this line.
  s.Rjb = rjb_for_vertical_rupture(Rrup, s.Ztor);
  s.T = T;
  return s;
}

// A refused evaluation fails the test but still returns a default result, so that callers can go
// on to compare numbers without dereferencing an empty one.
ModelResult evaluated(const CoefficientTable& table, const Scenario& s) {
  auto r = evaluate(table, s);
  EXPECT_TRUE(r.has_value());
  return r ? *r : ModelResult{};
}

// The band is one SigT either side of the median in natural-log units, that is Y times exp(-SigT)
// and exp(SigT). For Y = 0.2 and SigT = 0.6 it runs from about 0.110 to 0.364. The assertion
// leaves this function alone when a bound is absent; the caller carries on.
void expect_band(const DataRow& row, const ModelResult& r) {
  ASSERT_TRUE(row.low && row.high) << row.curve;
  // Both values are widened to double before the exponential. The comparison is exact, so taking
  // it in 32-bit arithmetic would round differently, and the data file must carry enough digits to
  // give the same double back.
  EXPECT_EQ(*row.low, static_cast<double>(r.Y) * std::exp(-static_cast<double>(r.SigT)));
  EXPECT_EQ(*row.high, static_cast<double>(r.Y) * std::exp(static_cast<double>(r.SigT)));
}

// The second table for the comparisons: the example table with c6 of its 1 s row scaled by 0.7.
// The other rows are left alone, so a figure at 1 s compares differing rows and one at 0.2 s equal
// rows.
CoefficientTable altered_table() {
  CoefficientTable t = example_table();
  t.rows[example_row_index(1.0f)].c6 *= 0.7f;
  return t;
}

// One run of a figure kind together with the way to check its data file. The check is called once
// for each row and recomputes that row's value from its titles and abscissa.
struct KindCase {
  const char* kind;
  std::vector<std::string> arguments;
  // The exact number of rows expected, or 0 where the test does not fix a number and asks just
  // that there be some.
  std::size_t rows;
  std::function<void(const DataRow&)> check;
};

// A 40-degree reverse rupture, as a file and as the library takes it.
constexpr const char* kQuakeFile =
    R"({"lon": -118.5, "lat": 34.2, "ztor": 5, "strike": 120, "dip": 40, "length": 20, "width": 15, "mw": 6.7, "rake": 90})";
// The library's copy of the rupture in kQuakeFile. Tests hand the text to the tool and this object
// to the library, then compare exactly, so a number changed in one must be changed in the other.
const Rupture kQuake{
    .lon = -118.5, .lat = 34.2, .Ztor = 5, .strike = 120, .Dip = 40, .length = 20, .width = 15, .Mw = 6.7f, .rake = 90};

// The command-line counterpart of what scenario_at() sets, plus the coefficient file. The compare
// kind takes its coefficient files as plain arguments, so its case spells the site options out
// itself.
const std::vector<std::string> kScenario = {"--coefs", "A.TXT", "--vs30", "400", "--ztor", "1"};

std::vector<std::string> with_scenario(std::vector<std::string> arguments) {
  arguments.insert(arguments.end(), kScenario.begin(), kScenario.end());
  return arguments;
}

// The tables are captured by value because the checks are called after this function has returned
// and its locals are gone.
std::vector<KindCase> kind_cases() {
  const CoefficientTable a = example_table(), b = altered_table();
  return {
      // Markers at the table program's distances on Mw 5, which it
      // evaluates, and none on Mw 7.5, which it does not.
      {"trellis", with_scenario({"--mw", "5,7.5", "--period", "0.2,-1", "--points", "120"}), 2 * (2 * 120 + 7),
       [a](const DataRow& row) {
         const ModelResult r = evaluated(
             a, scenario_at(magnitude_of_curve(row.curve), static_cast<float>(row.x), period_of_panel(row.panel)));
         // The plotted y is narrowed to the library's 32-bit type before comparing, so the check
         // asks for the very same value and allows no tolerance.
         EXPECT_EQ(static_cast<float>(row.y), r.Y) << row.panel << " " << row.curve << " " << row.x;
         // The markers are the curves with "distances" in their name; the band is checked on the
         // other curves alone.
         if (row.curve.find("distances") == std::string::npos) {
           expect_band(row, r);
         }
       }},
      // Periods between the table's: the library's interpolation, and the
      // panels say so.
      {"trellis", with_scenario({"--mw", "6", "--period", "0.6,SA(0.33)", "--points", "20"}), 2 * 20,
       [a](const DataRow& row) {
         // The two periods are spelt differently, "0.6" and "SA(0.33)", and both panels must carry
         // the remark. period_of_panel() still reads the number, since it stops at the first " s".
         EXPECT_NE(row.panel.find(" s (interpolated)"), std::string::npos) << row.panel;
         const ModelResult r = evaluated(a, scenario_at(6.0f, static_cast<float>(row.x), period_of_panel(row.panel)));
         EXPECT_EQ(static_cast<float>(row.y), r.Y) << row.panel << " " << row.x;
         expect_band(row, r);
       }},
      {"sigma", with_scenario({"--mw", "6.5", "--period", "3", "--points", "100"}), 4 * 100,
       [a](const DataRow& row) {
         const ModelResult r = evaluated(a, scenario_at(6.5f, static_cast<float>(row.x), 3.0f));
         // Any name other than the first three falls through to SigArb here, so the check of the
         // four names just below is what stops a misnamed curve from being compared with the wrong
         // quantity. Four curves of 100 points give 400 rows.
         const float expected = row.curve == "Sigma"  ? r.Sigma
                                : row.curve == "Tau"  ? r.Tau
                                : row.curve == "SigT" ? r.SigT
                                                      : r.SigArb;
         EXPECT_TRUE(row.curve == "Sigma" || row.curve == "Tau" || row.curve == "SigT" || row.curve == "SigArb");
         EXPECT_EQ(static_cast<float>(row.y), expected) << row.curve << " " << row.x;
       }},
      {"spectrum", with_scenario({"--mw", "5,7", "--rrup", "10,30"}), 0,
       [a](const DataRow& row) {
         // Reads the distance between "Rrup " and the next blank in the curve's name. Here the
         // abscissa is the period, so magnitude and distance must both come from the title.
         const std::size_t at = row.curve.find("Rrup ") + 5;
         const float Rrup = static_cast<float>(number(row.curve.substr(at, row.curve.find(' ', at) - at)));
         const ModelResult r =
             evaluated(a, scenario_at(magnitude_of_curve(row.curve), Rrup, static_cast<float>(row.x)));
         EXPECT_EQ(static_cast<float>(row.y), r.Y) << row.curve << " " << row.x;
         // PGA is drawn at abscissa 0, which is also the period that stands for PGA in the
         // library, so the evaluation above needs no special case.
         if (row.curve.find("PGA") != std::string::npos) {
           EXPECT_EQ(row.x, 0.0);
         }
         // A row may come without a band, and then its median alone is checked.
         if (row.low) {
           expect_band(row, r);
         }
       }},
      // 50 distances, as `vesk trellis` takes by default.
      {"compare",
       {"A.TXT", "B.TXT", "--mw", "6", "--period", "1,0.2", "--vs30", "400", "--ztor", "1"},
       2 * (2 * 50) + 2 * 50,
       [a, b](const DataRow& row) {
         // Two panels with two curves of 50 points and two difference panels with one curve of 50
         // make 300 rows. The difference panels' titles also begin with the period, so
         // period_of_panel() serves both sorts.
         const Scenario s = scenario_at(6.0f, static_cast<float>(row.x), period_of_panel(row.panel));
         if (row.panel.find("difference") != std::string::npos) {
           // The second file minus the first, in natural logs, following the order on the command
           // line. Swapping the files would turn the sign.
           EXPECT_EQ(row.y, std::log(static_cast<double>(evaluated(b, s).Y)) -
                                std::log(static_cast<double>(evaluated(a, s).Y)));
         } else {
           // Curves are told apart by the file name they start with; anything that does not start
           // with "A.TXT" is compared with the altered table.
           const CoefficientTable& t = row.curve.rfind("A.TXT", 0) == 0 ? a : b;
           EXPECT_EQ(static_cast<float>(row.y), evaluated(t, s).Y) << row.curve;
         }
       }},
  };
}

// Puts the three shared inputs in the folder. Tests that list the folder afterwards name these
// files, so adding one here means extending those lists.
void write_inputs(const TempFolder& folder) {
  write_file(folder.file("A.TXT"), coefficient_file_text(example_table()));
  write_file(folder.file("B.TXT"), coefficient_file_text(altered_table()));
  write_file(folder.file("REPORT.OUT"), fixture_file("shipped_report.out"));
}

TEST(PlotData, EachKindListsTheLibrarysValues) {
  for (const KindCase& c : kind_cases()) {
    SCOPED_TRACE(c.kind);
    // A fresh folder for each case, so that a figure or data file from the case before cannot
    // stand in for one this run failed to write.
    TempFolder folder;
    write_inputs(folder);
    std::vector<std::string> arguments = {c.kind};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.insert(arguments.end(), {"-o", "figure.svg", "--data", "figure.csv"});
    PlotRun run = run_plot(folder, arguments);
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    std::vector<DataRow> rows = read_data(folder.file("figure.csv"));
    if (c.rows) {
      EXPECT_EQ(rows.size(), c.rows);
    }
    EXPECT_FALSE(rows.empty());
    for (const DataRow& row : rows) c.check(row);
  }
}

// A coefficient of infinity in the 1 s row: each kind that evaluates the
// model refuses its results as its subcommand does, naming the table's row,
// and draws without them with --allow-nonfinite; a value beyond physical
// meaning likewise with --allow-extreme. No file without the flag.
TEST(PlotData, EachKindRefusesWhatItsSubcommandRefusesUnlessAllowed) {
  TempFolder folder;
  CoefficientTable table = example_table();
  // Infinity in c0 of this one row is what the runs on INF.TXT meet at 1 s. The cases on A.TXT use
  // sound coefficients and go out of range through --vs30 6000 or --mw 10 instead.
  table.rows[example_row_index(1.0f)].c0 = std::numeric_limits<float>::infinity();
  write_file(folder.file("INF.TXT"), coefficient_file_text(table));
  write_file(folder.file("A.TXT"), coefficient_file_text(example_table()));
  write_file(folder.file("quake.json"), kQuakeFile);
  write_file(folder.file("ruptures.csv"), "site,mw,rrup,rjb,vs30,rate\nS1,6.5,10,8,760,0.01\n");
  struct Case {
    std::vector<std::string> arguments, allowed;
    std::string message;
  };
  // Kinds given the period 1 must name it in the message. The spectrum sweeps periods, so its
  // expected text stops at "at period" and leaves the number open.
  const std::vector<Case> cases = {
      {{"trellis", "--coefs", "INF.TXT", "--period", "1"}, {"--allow-nonfinite"}, "(period 1)"},
      {{"sigma", "--coefs", "INF.TXT", "--period", "1"}, {"--allow-nonfinite"}, "(period 1)"},
      {{"compare", "A.TXT", "INF.TXT", "--period", "1"}, {"--allow-nonfinite"}, "(period 1)"},
      {{"spectrum", "--coefs", "INF.TXT"}, {"--allow-nonfinite"}, "INF.TXT: Y is inf at period"},
      {{"map", "--coefs", "INF.TXT", "--rupture", "quake.json", "--grid", "-119:-118:4,34:34.5:3", "--period", "1"},
       {"--allow-nonfinite"},
       "(period 1)"},
      {{"hazard", "--coefs", "INF.TXT", "--ruptures", "ruptures.csv", "--imt", "0,1"},
       {"--allow-nonfinite"},
       "(period 1)"},
      {{"trellis", "--coefs", "A.TXT", "--vs30", "6000"}, {"--allow-extreme"}, "beyond any physical meaning"},
      {{"spectrum", "--coefs", "A.TXT", "--mw", "10"}, {"--allow-extreme"}, "beyond any physical meaning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.allowed.front());
    // The folder is shared by all the cases, and the allowed run of the previous case left f.svg
    // behind. Without this the check that a refused run writes nothing would find that file.
    std::filesystem::remove(folder.file("f.svg"));
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"-o", "f.svg", "--quiet"});
    PlotRun refused = run_plot(folder, arguments);
    EXPECT_EQ(refused.exit_status, 1) << refused.standard_error;
    EXPECT_NE(refused.standard_error.find(c.message), std::string::npos) << refused.standard_error;
    EXPECT_FALSE(std::filesystem::exists(folder.file("f.svg")));
    // The second run repeats the first with the flag alone added, so a change from refusal to
    // figure can be put down to the flag.
    arguments.insert(arguments.end(), c.allowed.begin(), c.allowed.end());
    PlotRun allowed = run_plot(folder, arguments);
    EXPECT_EQ(allowed.exit_status, 0) << allowed.standard_error;
    // With --quiet and the flag the run must say nothing at all, not even a warning about what it
    // left out.
    EXPECT_EQ(allowed.standard_error, "");
    EXPECT_TRUE(std::filesystem::exists(folder.file("f.svg")));
  }
}

// The refusal of a result that is not finite says what --allow-nonfinite
// does in a figure: it is drawn without it. A deaggregation, which needs
// the whole curve, refuses it with the flag too, and offers no flag.
TEST(PlotData, ARefusedNonFiniteResultSaysWhatTheFlagDoesToTheFigure) {
  TempFolder folder;
  CoefficientTable table = example_table();
  table.rows[example_row_index(1.0f)].c0 = std::numeric_limits<float>::infinity();
  write_file(folder.file("INF.TXT"), coefficient_file_text(table));
  write_file(folder.file("quake.json"), kQuakeFile);
  write_file(folder.file("ruptures.csv"), "site,mw,rrup,rjb,vs30,rate\nS1,6.5,10,8,760,0.01\n");
  const std::string drawn_without = " (--allow-nonfinite draws the figure without it)";
  // Puts the options the three hazard kinds share straight after the kind, ahead of the case's
  // own. {"uhs", "--uhs", "475"} becomes uhs, --coefs INF.TXT, --ruptures ruptures.csv, --imt 0,1,
  // --uhs 475.
  const auto hazard_kind = [](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin() + 1, {"--coefs", "INF.TXT", "--ruptures", "ruptures.csv", "--imt", "0,1"});
    return arguments;
  };
  struct Case {
    std::vector<std::string> arguments;
    std::string hint;  // after "a scenario far beyond the model's"
  };
  // Each hint is matched directly after the common phrase, so it also shows what does not stand in
  // between. The bare newline of the deagg case demands that the message end there without
  // offering a flag. The map's hint stops at "(Mw " and leaves the numbers after it open.
  std::vector<Case> cases = {
      {{"trellis", "--coefs", "INF.TXT", "--period", "1"}, drawn_without + " (Mw 5, Rrup 1 km)\n"},
      {{"spectrum", "--coefs", "INF.TXT"}, drawn_without + " (Mw 7, Rrup 10 km)\n"},
      {{"map", "--coefs", "INF.TXT", "--rupture", "quake.json", "--grid", "-119:-118:4,34:34.5:3", "--period", "1"},
       drawn_without + " (Mw "},
      {hazard_kind({"hazard"}), drawn_without + "\n"},
      {hazard_kind({"uhs", "--uhs", "475"}), drawn_without + "\n"},
      {hazard_kind({"deagg", "--deagg", "475"}), "\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    c.arguments.insert(c.arguments.end(), {"-o", "f.svg", "--quiet"});
    PlotRun refused = run_plot(folder, c.arguments);
    EXPECT_EQ(refused.exit_status, 1) << refused.standard_error;
    EXPECT_NE(refused.standard_error.find("a scenario far beyond the model's" + c.hint), std::string::npos)
        << refused.standard_error;
    // The wording "writes it" must not appear, since a figure leaves the value out rather than
    // writing it.
    EXPECT_EQ(refused.standard_error.find("writes it"), std::string::npos) << refused.standard_error;
  }
}

TEST(PlotData, TrellisMarksTheTableProgramsDistancesOnItsMagnitudesOnly) {
  TempFolder folder;
  write_inputs(folder);
  ASSERT_EQ(run_plot(folder, {"trellis", "--coefs", "A.TXT", "--mw", "5,6,7", "--period", "1", "-o", "t.png", "--data",
                              "t.csv"})
                .exit_status,
            0);
  std::vector<float> m5, m7;
  std::size_t m6 = 0;
  for (const DataRow& row : read_data(folder.file("t.csv"))) {
    if (row.curve == "Mw 5 at the table program's distances") m5.push_back(static_cast<float>(row.x));
    if (row.curve == "Mw 7 at the table program's distances") m7.push_back(static_cast<float>(row.x));
    // The blank after the 6 matters: it matches "Mw 6 at the table program's distances" but not a
    // curve named plainly "Mw 6", which is expected to be there.
    if (row.curve.rfind("Mw 6 ", 0) == 0) ++m6;
  }
  // Comparing whole vectors checks the number and the order of the markers as well as their
  // distances.
  EXPECT_EQ(m5, std::vector<float>(kRrupM5.begin(), kRrupM5.end()));
  EXPECT_EQ(m7, std::vector<float>(kRrupM7.begin(), kRrupM7.end()));
  EXPECT_EQ(m6, 0u) << "the table program has no Mw 6";
}

// Without bands the data file lists the medians alone; the values are the
// same either way.
TEST(PlotData, NoBandsDrawsTheMediansAlone) {
  for (const char* kind : {"trellis", "spectrum"}) {
    SCOPED_TRACE(kind);
    TempFolder folder;
    write_inputs(folder);
    ASSERT_EQ(run_plot(folder, {kind, "--coefs", "A.TXT", "-o", "b.svg", "--data", "b.csv"}).exit_status, 0);
    ASSERT_EQ(run_plot(folder, {kind, "--coefs", "A.TXT", "-o", "n.svg", "--data", "n.csv", "--no-bands"}).exit_status,
              0);
    const std::vector<DataRow> with = read_data(folder.file("b.csv")), without = read_data(folder.file("n.csv"));
    // The loop below indexes both lists together, so equal lengths are required first. This also
    // shows that --no-bands drops no points.
    ASSERT_EQ(with.size(), without.size());
    for (std::size_t i = 0; i < with.size(); ++i) {
      EXPECT_EQ(without[i].y, with[i].y);
      // Neither bound may be present: a row with one of the two would fail as well.
      EXPECT_FALSE(without[i].low || without[i].high) << without[i].curve;
    }
  }
}

// A profile across a rupture's strike: Rx the abscissa, and at each point
// the library's distances across strike and its model; the rupture gives
// the magnitude, so --mw is refused with it, leaving no file.
TEST(PlotData, AProfileListsTheModelAlongTheLineAcrossStrike) {
  TempFolder folder;
  write_inputs(folder);
  write_file(folder.file("quake.json"), kQuakeFile);
  const Rupture& quake = kQuake;
  PlotRun run =
      run_plot(folder, {"trellis", "--coefs", "A.TXT", "--rupture", "quake.json", "--profile", "-30:30", "--points",
                        "61", "--period", "1,PGA,0.6", "--vs30", "400", "-o", "p.png", "--data", "p.csv"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  const CoefficientTable table = example_table();
  const std::vector<DataRow> rows = read_data(folder.file("p.csv"));
  // Three periods of 61 points each, one panel after the other, give 183 rows.
  ASSERT_EQ(rows.size(), 3u * 61);
  // A period between the table's rows is interpolated, and its panel says so.
  EXPECT_EQ(rows.back().panel, "T = 0.6 s (interpolated)");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // From -30 to 30 km in 61 points the step is exactly 1 km, so the abscissa follows from the
    // index within the panel: row 0 is -30, row 60 is 30, and row 61 starts the second panel at
    // -30 again. Whole kilometres are exact in a double, hence the exact comparison below.
    const double Rx = -30.0 + static_cast<double>(i % 61);
    SCOPED_TRACE(rows[i].panel + ", Rx " + std::to_string(Rx));
    EXPECT_EQ(rows[i].curve, "Mw 6.7");
    EXPECT_EQ(rows[i].x, Rx);
    auto d = distances_across_strike(quake, Rx);
    ASSERT_TRUE(d);
    // The rupture and the distances supply the rest of the scenario; Vs30 and the period are set
    // afterwards to match the run's --vs30 and --period options.
    Scenario s = site_scenario(quake, *d);
    s.Vs30 = 400;
    s.T = period_of_panel(rows[i].panel);
    const ModelResult r = evaluated(table, s);
    EXPECT_EQ(static_cast<float>(rows[i].y), r.Y);
    expect_band(rows[i], r);
  }

  // The good run's outputs are removed so that the listing at the end of the test speaks for the
  // two refused runs.
  std::filesystem::remove(folder.file("p.png"));
  std::filesystem::remove(folder.file("p.csv"));
  PlotRun both = run_plot(folder, {"trellis", "--coefs", "A.TXT", "--rupture", "quake.json", "--profile", "-30:30",
                                   "--mw", "6", "-o", "p.png"});
  EXPECT_EQ(both.exit_status, 2);
  EXPECT_NE(both.standard_error.find("--mw excludes --rupture"), std::string::npos) << both.standard_error;
  PlotRun exact = run_plot(folder, {"trellis", "--coefs", "A.TXT", "--rupture", "quake.json", "--profile", "-30:30",
                                    "--period", "0.6", "--exact-periods", "-o", "p.png"});
  // The same period 0.6 was drawn by interpolation above. With --exact-periods the table has no
  // row to offer, which counts as a fault in the data, status 1, where the clash of options before
  // it was a usage error, status 2.
  EXPECT_EQ(exact.exit_status, 1);
  EXPECT_NE(exact.standard_error.find("no row for period 0.6"), std::string::npos) << exact.standard_error;
  EXPECT_EQ(files_in(folder), (std::set<std::string>{"A.TXT", "B.TXT", "REPORT.OUT", "quake.json"}));
}

TEST(PlotTables, ReadsEveryFieldOfTheShippedReport) {
  TempFolder folder;
  write_inputs(folder);
  PlotRun run = run_plot(folder, {"tables", "REPORT.OUT", "-o", "r.png", "--data", "r.csv"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  std::vector<DataRow> rows = read_data(folder.file("r.csv"));
  std::vector<std::string> data_records;
  std::vector<std::string> headers;
  for (const std::string& record : split_records(fixture_file("shipped_report.out"))) {
    // Data records are recognised by their length of 70 characters. The count of 160 checked below
    // guards this shortcut: another 70-character line in the fixture, or a lost one, would show
    // there.
    if (record.size() == 70) data_records.push_back(record);
    if (record.rfind("T=", 0) == 0) headers.push_back(record);
  }
  ASSERT_EQ(rows.size(), 160u);
  ASSERT_EQ(data_records.size(), 160u);
  // The figure lists the tables in the report's own order.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& record = data_records[i];
    // The plotted numbers are printed back in the report's own field, 10 wide with 3 decimals, and
    // compared as text. This asks whether each value survived the reading without needing a
    // tolerance for the digits the report does not hold. Distance is in characters 0 to 9, the
    // median in 20 to 29.
    EXPECT_EQ(format_exponent_field(static_cast<float>(rows[i].x), 10, 3), record.substr(0, 10)) << i;
    EXPECT_EQ(format_exponent_field(static_cast<float>(rows[i].y), 10, 3), record.substr(20, 10)) << i;
    // The slice starts at character 51 because number() accepts no leading blank.
    const float SigT = static_cast<float>(number(record.substr(51, 9)));
    ASSERT_TRUE(rows[i].low.has_value());
    // The bound is worked out from the SigT printed in the record, since the report is the
    // figure's sole source. The steps follow expect_band(): 32-bit values widened to double, then
    // the exponential.
    EXPECT_EQ(*rows[i].low, static_cast<double>(static_cast<float>(rows[i].y)) * std::exp(-static_cast<double>(SigT)));
  }
  EXPECT_EQ(rows.front().panel, "SS, T = 0.01 s");
  EXPECT_EQ(rows.back().panel, "RV, PGV");
  EXPECT_EQ(rows.back().curve, "Mw 7, Ztor 0 km, line " + std::to_string(240 - 9 - 2));
}

TEST(PlotTables, AFileThatIsNotAReportNamesTheLine) {
  std::string report = fixture_file("shipped_report.out");
  struct Case {
    std::string bytes, line;
  };
  std::string mangled = report;
  // Overwrites the fourth character of the match, turning " 1.000E+01" into " 1.x00E+01". The
  // record keeps its length, so the fault lies in a number and not in the layout.
  mangled[report.find(" 1.000E+01 8.700E+00") + 3] = 'x';  // line 6
  const std::vector<Case> cases = {
      {shipped_file("VESK_COEFS.TXT"), "line 1:"},
      {mangled, "line 6:"},
      {report.substr(0, report.find("T= 0.200")), "line 26:"},  // ends after the blank record of line 25
      {"", "line 1:"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    write_file(folder.file("X.OUT"), c.bytes);
    PlotRun run = run_plot(folder, {"tables", "X.OUT", "-o", "x.png", "--data", "x.csv"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.standard_error.find("X.OUT, " + c.line), std::string::npos) << run.standard_error;
    // Listing the folder covers the picture and the data file at once: neither may be left behind
    // by a failed read.
    EXPECT_EQ(files_in(folder), std::set<std::string>{"X.OUT"});
  }
}

// The pixels of a PNG file, as RGB.
struct Picture {
  // Width and height stay 0 when the file could not be read, so the size checks of a test fail for
  // a missing or broken picture.
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgb;
  // True when at least the given number of pixels lie within the tolerance of the colour in each
  // channel separately. Counting pixels rather than comparing images lets text and line edges
  // vary. With tolerance 0 the match is exact.
  bool has(int r, int g, int b, int tolerance, std::size_t at_least) const {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
      if (std::abs(rgb[i] - r) <= tolerance && std::abs(rgb[i + 1] - g) <= tolerance &&
          std::abs(rgb[i + 2] - b) <= tolerance)
        ++count;
    }
    return count >= at_least;
  }
};

// Decodes the file through libpng's simplified interface and returns an empty picture on failure.
// The size is copied out only after the pixels have been read, so a file that breaks off midway
// does not pass as a picture of the right size.
Picture read_png(const std::string& path) {
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  // The format has to be set before PNG_IMAGE_SIZE, which computes the buffer from it: three bytes
  // per pixel here.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> buffer(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without padding, which Picture::has() relies on when it
  // steps through the bytes in threes.
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) return p;
  p.width = image.width;
  p.height = image.height;
  p.rgb = std::move(buffer);
  return p;
}

TEST(PlotPictures, EachKindDrawsAxesCurvesAndBandsAtTheSizeAsked) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> titles;
    bool bands;
  };
  const std::vector<Case> cases = {
      {{"trellis", "--coefs", "A.TXT"}, {"Rrup (km)", "SA (g)", "PGV (cm/s)"}, true},
      {{"spectrum", "--coefs", "A.TXT"}, {"T (s)", "SA (g)"}, true},
      {{"sigma", "--coefs", "A.TXT"}, {"Rrup (km)", "Standard deviation of ln SA"}, false},
      {{"compare", "A.TXT", "B.TXT"}, {"Rrup (km)", "ln SA − ln SA(A.TXT)"}, false},
      {{"tables", "REPORT.OUT"}, {"Rrup (km)", "SA (g)", "PGV (cm/s)"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    TempFolder folder;
    write_inputs(folder);
    // Appends options to the case's own arguments and leaves the case unchanged, so the same case
    // serves the PNG run and both SVG runs.
    auto with = [&](std::vector<std::string> more) {
      std::vector<std::string> all = c.arguments;
      all.insert(all.end(), more.begin(), more.end());
      return all;
    };
    ASSERT_EQ(run_plot(folder, with({"-o", "f.png", "--width", "1000", "--height", "700"})).exit_status, 0);
    Picture picture = read_png(folder.file("f.png"));
    EXPECT_EQ(picture.width, 1000u);
    EXPECT_EQ(picture.height, 700u);
    // At least 100000 of the 700000 pixels must be pure white.
    EXPECT_TRUE(picture.has(255, 255, 255, 0, 100000)) << "a white page";
    EXPECT_TRUE(picture.has(0, 0, 0, 40, 2000)) << "axes and text";
    EXPECT_TRUE(picture.has(0, 70, 150, 30, 300)) << "the first curve";
    // The first curve's colour at 16 % over white.
    if (c.bands) {
      // Mixing 16 % of (0, 70, 150) with 84 % of white gives about (214, 225, 238): for green,
      // 0.84 * 255 + 0.16 * 70 = 225.4. The tolerance of 6 takes up the rounding.
      EXPECT_TRUE(picture.has(214, 225, 239, 6, 3000)) << "its band";
    }

    ASSERT_EQ(run_plot(folder, with({"-o", "f.svg"})).exit_status, 0);
    // A second run under another name. The two files must be identical, so nothing that changes
    // between runs, such as a time or the output's name, may get into the picture.
    ASSERT_EQ(run_plot(folder, with({"-o", "g.svg"})).exit_status, 0);
    const std::string svg = read_file(folder.file("f.svg"));
    EXPECT_EQ(svg, read_file(folder.file("g.svg"))) << "the same bytes from the same inputs";
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<text"), std::string::npos) << "letters as text, for an editor";
    for (const std::string& title : c.titles) EXPECT_NE(svg.find(title), std::string::npos) << title;
  }
}

// A refused figure leaves no file, in either format and with its data
// file: a fault in the data is status 1, a usage error 2, as across vesk.
// A map: each row of the grid a curve of the medians along longitude, each
// the library's at that site; then the rupture's outline. A grid too large
// for a figure is refused, leaving no file.
TEST(PlotData, AMapListsTheModelAtEveryPointOfTheGrid) {
  TempFolder folder;
  write_inputs(folder);
  write_file(folder.file("quake.json"), kQuakeFile);
  const Rupture& quake = kQuake;
  PlotRun run =
      run_plot(folder, {"map", "--coefs", "A.TXT", "--rupture", "quake.json", "--grid", "-119:-118:5,33.9:34.5:4",
                        "--period", "PGA", "--vs30", "400", "-o", "m.png", "--data", "m.csv"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  const CoefficientTable table = example_table();
  const std::vector<DataRow> rows = read_data(folder.file("m.csv"));
  // 20 grid points, 5 points of the outline and 2 of the top edge make 27 rows, in that order. The
  // indices below depend on it.
  ASSERT_EQ(rows.size(), 5u * 4 + 5 + 2);
  const std::string prefix = "median at latitude ";
  for (std::size_t i = 0; i < 20; ++i) {
    SCOPED_TRACE(rows[i].curve);
    ASSERT_EQ(rows[i].curve.rfind(prefix, 0), 0u);
    const double lat = number(rows[i].curve.substr(prefix.size()));
    // Longitude runs fastest, so i / 5 is the grid row and i % 5 the column. Row 7 is therefore
    // latitude 33.9 + 0.6 * 1/3, about 34.1, and longitude -118.5. The first and last latitudes
    // are compared with the limits as typed, not with a computed value that rounding could shift.
    EXPECT_EQ(lat, i < 5 ? 33.9 : i >= 15 ? 34.5 : 33.9 + 0.6 * (static_cast<double>(i / 5) / 3));
    EXPECT_EQ(rows[i].x, i % 5 == 0 ? -119.0 : i % 5 == 4 ? -118.0 : -119.0 + static_cast<double>(i % 5) / 4);
    // The site is taken from the numbers in the file, just checked against the grid, so the
    // distances are those of the very point that was plotted.
    auto d = distances(quake, Site{rows[i].x, lat});
    ASSERT_TRUE(d);
    Scenario s = site_scenario(quake, *d);
    s.Vs30 = 400;
    s.T = 0;
    EXPECT_EQ(static_cast<float>(rows[i].y), evaluated(table, s).Y);
  }
  auto outline = surface_outline(quake);
  ASSERT_TRUE(outline);
  // The outline has four corners but is listed with five points: for k = 4 the index wraps to
  // corner 0, which closes the shape.
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(rows[20 + k].curve, "surface projection");
    EXPECT_EQ(rows[20 + k].x, (*outline)[k % 4].lon);
    EXPECT_EQ(rows[20 + k].y, (*outline)[k % 4].lat);
  }
  EXPECT_EQ(rows[25].curve, "top edge");

  // A period between the table's rows: the library's interpolation, the
  // panel says so; --exact-periods refuses it.
  ASSERT_EQ(run_plot(folder, {"map", "--coefs", "A.TXT", "--rupture", "quake.json", "--grid", "-119:-118:5,33.9:34.5:4",
                              "--period", "SA(0.6)", "--vs30", "400", "-o", "i.png", "--data", "i.csv"})
                .exit_status,
            0);
  const std::vector<DataRow> between = read_data(folder.file("i.csv"));
  ASSERT_EQ(between.size(), rows.size());
  EXPECT_EQ(between.front().panel, "T = 0.6 s (interpolated)");
  {
    // The first point, the south-west corner, is enough here: the loop above has covered the
    // layout of the grid, and what is new is the interpolated period.
    auto d = distances(quake, Site{between.front().x, 33.9});
    ASSERT_TRUE(d);
    Scenario s = site_scenario(quake, *d);
    s.Vs30 = 400;
    s.T = 0.6f;
    EXPECT_EQ(static_cast<float>(between.front().y), evaluated(table, s).Y);
  }
  PlotRun exact = run_plot(folder, {"map", "--coefs", "A.TXT", "--rupture", "quake.json", "--grid",
                                    "-119:-118:5,33.9:34.5:4", "--period", "0.6", "--exact-periods", "-o", "e.png"});
  EXPECT_EQ(exact.exit_status, 1);
  EXPECT_NE(exact.standard_error.find("no row for period 0.6"), std::string::npos) << exact.standard_error;
  EXPECT_FALSE(std::filesystem::exists(folder.file("e.png")));
  // e.png was just shown to be absent, so these two are what remains of this part, and they must
  // go before the listing at the end.
  std::filesystem::remove(folder.file("i.png"));
  std::filesystem::remove(folder.file("i.csv"));

  // The picture: the colour scale's two ends (dark purple far off, yellow
  // at the rupture), and an SVG whose letters are text.
  ASSERT_EQ(run_plot(folder, {"map", "--coefs", "A.TXT", "--rupture", "quake.json", "--grid", "-120:-117:60,33:35.5:50",
                              "--period", "1", "-o", "big.png", "--width", "1000", "--height", "700"})
                .exit_status,
            0);
  Picture picture = read_png(folder.file("big.png"));
  EXPECT_EQ(picture.width, 1000u);
  EXPECT_EQ(picture.height, 700u);
  // The tolerance of 40 per channel accepts colours near the end of the scale, since no pixel need
  // hit the end exactly.
  EXPECT_TRUE(picture.has(252, 232, 36, 40, 200)) << "the strongest motion";
  EXPECT_TRUE(picture.has(69, 0, 84, 40, 200)) << "the weakest";
  EXPECT_TRUE(picture.has(0, 0, 0, 40, 2000)) << "axes and text";
  ASSERT_EQ(run_plot(folder, {"map", "--coefs", "A.TXT", "--rupture", "quake.json", "--grid", "-120:-117:6,33:35.5:5",
                              "--period", "1", "-o", "m.svg"})
                .exit_status,
            0);
  const std::string svg = read_file(folder.file("m.svg"));
  for (const char* title : {"Longitude (°)", "Latitude (°)", "SA (g)"})
    EXPECT_NE(svg.find(title), std::string::npos) << title;
  std::filesystem::remove(folder.file("big.png"));
  std::filesystem::remove(folder.file("m.svg"));

  // Points beyond the validity ranges are drawn, with the warning of vesk map.
  PlotRun wide = run_plot(folder, {"map", "--coefs", "A.TXT", "--rupture", "quake.json", "--grid",
                                   "-125:-112:5,30:38:4", "--period", "1", "-o", "wide.png"});
  EXPECT_EQ(wide.exit_status, 0) << wide.standard_error;
  EXPECT_NE(wide.standard_error.find("warning: Rrup"), std::string::npos) << wide.standard_error;
  EXPECT_NE(wide.standard_error.find("lies outside 0 to 300 km"), std::string::npos) << wide.standard_error;
  std::filesystem::remove(folder.file("wide.png"));

  // m.png and m.csv come from the first run. They have to go because the refused run below writes
  // to the name m.png, and the listing would otherwise take the old file for a new one.
  std::filesystem::remove(folder.file("m.png"));
  std::filesystem::remove(folder.file("m.csv"));
  // 1000 by 1000 is a million points, four times the 250000 allowed. The limit concerns the
  // options and not the data, hence status 2.
  PlotRun large = run_plot(folder, {"map", "--coefs", "A.TXT", "--rupture", "quake.json", "--grid",
                                    "-119:-118:1000,33.9:34.5:1000", "--period", "1", "-o", "m.png"});
  EXPECT_EQ(large.exit_status, 2);
  EXPECT_NE(large.standard_error.find("a map's figure takes from 2 by 2 to 250000 points, found 1000 by 1000"),
            std::string::npos)
      << large.standard_error;
  EXPECT_EQ(files_in(folder), (std::set<std::string>{"A.TXT", "B.TXT", "REPORT.OUT", "quake.json"}));
}

TEST(PlotErrors, BadInputLeavesNoFileWithTheToolsStatus) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_status;
    std::string message;
  };
  // Status 1 goes with requests the table or the model cannot serve, such as period 20 beyond its
  // 10 s end or Vs30 of 0. Status 2 goes with a command line that is wrong in itself: an unknown
  // kind, an empty list, two magnitudes where one is drawn.
  const std::vector<Case> cases = {
      {{"trellis", "--coefs", "A.TXT", "--period", "0.6", "--exact-periods"}, 1, "no row for period 0.6"},
      {{"compare", "A.TXT", "B.TXT", "--period", "7", "--exact-periods"},
       1,
       "A.TXT: the coefficient table has no row for period 7"},
      {{"sigma", "--coefs", "A.TXT", "--period", "20"},
       1,
       "period 20 lies outside the table's spectral periods, 0.01 to 10 s"},
      {{"trellis", "--coefs", "A.TXT", "--vs30", "0"}, 1, "Vs30 must be above 0"},
      {{"histogram", "--coefs", "A.TXT"}, 2, "unknown kind \"histogram\""},
      {{"trellis", "--coefs", "A.TXT", "--mw", ""}, 2, "--mw: found \"\": no number given"},
      {{"spectrum", "--coefs", "A.TXT", "--mw", ""}, 2, "--mw: found \"\": no number given"},
      {{"sigma", "--coefs", "A.TXT", "--mw", "5,6"}, 2, "one magnitude"},
  };
  for (const std::string output : {"f.png", "f.svg"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.arguments.front() + " " + output);
      // A new folder for each combination of case and format, so the exact listing below needs no
      // cleaning up.
      TempFolder folder;
      write_inputs(folder);
      std::vector<std::string> arguments = c.arguments;
      arguments.insert(arguments.end(), {"-o", output, "--data", "f.csv"});
      PlotRun run = run_plot(folder, arguments);
      EXPECT_EQ(run.exit_status, c.exit_status);
      EXPECT_NE(run.standard_error.find(c.message), std::string::npos) << run.standard_error;
      EXPECT_EQ(files_in(folder), (std::set<std::string>{"A.TXT", "B.TXT", "REPORT.OUT"}));
    }
  }
  TempFolder folder;
  write_inputs(folder);
  // Here the output name is itself the fault, so the case cannot share the loops above, which
  // supply a valid name.
  PlotRun run = run_plot(folder, {"trellis", "--coefs", "A.TXT", "-o", "f.pdf"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_NE(run.standard_error.find("must end in .svg or .png"), std::string::npos) << run.standard_error;
  EXPECT_EQ(files_in(folder), (std::set<std::string>{"A.TXT", "B.TXT", "REPORT.OUT"}));
}

// The hazard kinds: a small rupture list of two sites, drawn by each kind
// and computed by `vesk hazard` with the same options.
const std::string kRuptureList =
    "site,mw,rrup,rjb,vs30,rate\n"
    "S1,5.5,8,8,400,0.02\nS1,6.5,15,14,400,0.004\nS1,7.5,40,38,400,0.0005\n"
    "S2,5.5,30,30,760,0.02\nS2,6.5,25,24,760,0.004\nS2,7.5,60,60,760,0.0005\n";

// Holds the folder with the coefficients and the rupture list for the length of one test. The
// subcommand and the figure are thus run on the same files, and a test can overwrite one of them
// before it plots.
struct HazardRun {
  TempFolder folder;
  HazardRun() {
    write_file(folder.file("A.TXT"), coefficient_file_text(example_table()));
    write_file(folder.file("ruptures.csv"), kRuptureList);
  }
  // `vesk hazard` with these options, its standard output.
  std::string table(std::vector<std::string> arguments) {
    // The subcommand and the shared inputs go in front, so a test can hand one and the same list
    // of options to this function and to plot().
    arguments.insert(arguments.begin(), {"hazard", "--coefs", "A.TXT", "--ruptures", "ruptures.csv"});
    ProgramRun run = run_tool(VESK_TOOL, folder.path(), arguments);
    // A failed run is reported here but its output is still returned; the tests then fail on the
    // rows that are missing.
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    return run.standard_output;
  }
  PlotRun plot(const std::string& kind, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {kind, "--coefs", "A.TXT", "--ruptures", "ruptures.csv"});
    return run_plot(folder, arguments);
  }
  // The figure `image` with its data file, data.csv.
  PlotRun plot_with_data(const std::string& kind, std::vector<std::string> arguments, const std::string& image) {
    arguments.insert(arguments.end(), {"-o", image, "--data", "data.csv"});
    return plot(kind, arguments);
  }
};

// Drops the header line and splits the others into fields of text. Callers pick columns by
// position, so a column added to the subcommand's table in the middle would shift what they read.
std::vector<std::vector<std::string>> table_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::size_t start = text.find('\n') + 1;  // after the header
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    rows.push_back(csv_fields(text.substr(start, end - start)));
    start = end + 1;
  }
  return rows;
}

// Cuts the name out of a title such as "Site S1, 475 years": from character 5 up to the first
// comma, here 2 characters, "S1". The title must start with "Site ".
std::string site_of_curve(const std::string& curve) { return curve.substr(5, curve.find(',') - 5); }

TEST(PlotHazard, TheCurvesAreThoseOfVeskHazardWithTheReturnPeriodLines) {
  HazardRun h;
  const std::vector<std::string> options = {"--imt", "0,1", "--levels", "0.01:2:15", "--truncation", "upper:2.5"};
  PlotRun run = h.plot_with_data("hazard", options, "h.png");
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  // site, period, imt, level, rate, poe by site, period and level.
  std::map<std::tuple<std::string, float, double>, double> expected;
  for (const auto& row : table_rows(h.table(options))) {
    // The level is a double used as a key, so a point of the figure is found only if both outputs
    // give the level in digits that read back to the same double.
    expected[{row[0], static_cast<float>(number(row[1])), number(row[3])}] = number(row[4]);
  }
  // 2 sites, 2 periods and 15 levels give 60 keys. Fewer would mean that rows were missing or fell
  // on the same key.
  ASSERT_EQ(expected.size(), 2u * 2 * 15);
  std::size_t curve_points = 0, line_points = 0;
  for (const DataRow& row : read_data(h.folder.file("data.csv"))) {
    if (row.curve.rfind("Site ", 0) == 0) {
      auto found = expected.find({site_of_curve(row.curve), period_of_panel(row.panel), row.x});
      ASSERT_NE(found, expected.end()) << row.panel << " " << row.curve << " " << row.x;
      EXPECT_EQ(row.y, found->second);
      ++curve_points;
    } else {
      const double poe = row.curve == "10% in 50 years" ? 0.1 : 0.02;
      EXPECT_TRUE(row.curve == "10% in 50 years" || row.curve == "2% in 50 years") << row.curve;
      // The annual rate with the given chance of at least one event in 50 years, for events that
      // come as a Poisson process. For 10 % it is -ln(0.9) / 50 = 0.002107, a return period of
      // about 475 years; for 2 % it is 0.000404, about 2475 years.
      EXPECT_EQ(row.y, -std::log1p(-poe) / 50);
      ++line_points;
    }
  }
  EXPECT_EQ(curve_points, expected.size());
  // Each of the 2 panels has 2 lines, and each line is given by its 2 ends: 8 points.
  EXPECT_EQ(line_points, 2u * 2 * 2);
}

TEST(PlotHazard, TheSpectraAreTheLevelsOfVeskHazardUhsWithTheirBounds) {
  HazardRun h;
  // Levels that end at 0.3 g: the 2475-year level at short periods is above them.
  const std::vector<std::string> options = {"--imt", "0,0.2,1,3", "--levels", "0.001:0.3:30", "--uhs", "475,2475"};
  PlotRun run = h.plot_with_data("uhs", options, "u.svg");
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  std::map<std::tuple<std::string, std::string, float>, double> expected;
  std::size_t bounds = 0;
  for (const auto& row : table_rows(h.table(options))) {
    expected[{row[0], row[3], static_cast<float>(number(row[1]))}] = number(row[4]);
    // Any status but "interpolated" in the last column read marks a level that is a bound and not
    // a value between two levels.
    if (row[5] != "interpolated") ++bounds;
  }
  // Without a bound in the case the comparison of bounds at the end would hold as 0 equal to 0 and
  // show nothing.
  ASSERT_GT(bounds, 0u) << "the case shows a bound";
  std::size_t points = 0, bound_points = 0;
  for (const DataRow& row : read_data(h.folder.file("data.csv"))) {
    const std::string site = site_of_curve(row.curve);
    // The years are the text between ", " and " years". They stay text in the key, so they are
    // compared as the subcommand prints them.
    const std::size_t years_at = row.curve.find(", ") + 2;
    const std::string years = row.curve.substr(years_at, row.curve.find(" years") - years_at);
    auto found = expected.find({site, years, static_cast<float>(row.x)});
    ASSERT_NE(found, expected.end()) << row.curve << " " << row.x;
    EXPECT_EQ(row.y, found->second) << row.curve << " " << row.x;
    if (row.curve.find("the curve does not reach the rate") != std::string::npos) ++bound_points;
    else ++points;
  }
  // The spectra hold all the levels, the bounds included, and the bounds are listed a second time
  // under a curve that says the rate is not reached. That is why the first count is matched with
  // the whole table and the second with the bounds alone.
  EXPECT_EQ(points, expected.size());
  EXPECT_EQ(bound_points, bounds);
}

TEST(PlotHazard, TheDeaggregationsDataIsTheTableOfVeskHazardDeagg) {
  HazardRun h;
  const std::vector<std::string> options = {"--imt", "0,1", "--deagg", "475", "--mw-bin", "1", "--rrup-bin", "20"};
  PlotRun run = h.plot_with_data("deagg", options, "d.png");
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  // This kind's data file is the subcommand's table itself, so it is compared byte for byte and
  // read_data() with its fixed header is not used.
  EXPECT_EQ(read_file(h.folder.file("data.csv")), h.table(options));
  // One site: only its rows.
  std::vector<std::string> one_site = options;
  one_site.insert(one_site.end(), {"--site", "S2"});
  ASSERT_EQ(h.plot_with_data("deagg", one_site, "d.png").exit_status, 0);
  const std::string all = h.table(options);
  // The header plus everything from the first S2 row to the end. This works because S2 comes last
  // in the rupture list's table; with a third site the slice would take in too much.
  EXPECT_EQ(read_file(h.folder.file("data.csv")),
            all.substr(0, all.find('\n') + 1) + all.substr(all.find("\nS2,") + 1));
}

TEST(PlotHazard, EachKindDrawsAtScreenAndA4SizesInBothFormats) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      // A period between the table's rows is marked, as on the model's figures.
      {{"hazard", "--imt", "0,0.6"},
       {"Annual rate of exceedance", "PGA (g)", "SA (g)", "10% in 50 years", "T = 0.6 s (interpolated)",
        "return periods of 475 and 2475 years"}},
      {{"uhs", "--imt", "0,0.2,0.6,1"},
       {"T (s)", "SA (g)", "Site S1, 475 years", "Interpolated between the table's periods: 0.6 s"}},
      {{"deagg", "--imt", "0"}, {"Rrup (km)", "Mw", "Epsilon", "mean Mw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    HazardRun h;
    // The first entry of the case is the kind, which plot() takes separately; the rest are its
    // options.
    const std::vector<std::string> options(c.arguments.begin() + 1, c.arguments.end());
    // 3508 by 2480 pixels is an A4 sheet on its side at 300 dots per inch. The minimum pixel
    // counts are the same for both sizes.
    for (auto [width, height] : {std::pair{1200, 800}, std::pair{3508, 2480}}) {
      std::vector<std::string> arguments = options;
      arguments.insert(arguments.end(),
                       {"-o", "f.png", "--width", std::to_string(width), "--height", std::to_string(height)});
      ASSERT_EQ(h.plot(c.arguments.front(), arguments).exit_status, 0);
      Picture picture = read_png(h.folder.file("f.png"));
      EXPECT_EQ(picture.width, static_cast<unsigned>(width));
      EXPECT_EQ(picture.height, static_cast<unsigned>(height));
      EXPECT_TRUE(picture.has(255, 255, 255, 0, 100000)) << "a white page";
      EXPECT_TRUE(picture.has(0, 0, 0, 40, 2000)) << "axes and text";
      // The deaggregation is drawn as bars coloured by epsilon, so the colour of a first curve is
      // not looked for there.
      if (c.arguments.front() == "deagg") {
        EXPECT_TRUE(picture.has(254, 224, 144, 40, 200)) << "bars of epsilon 0 to 1";
      } else {
        EXPECT_TRUE(picture.has(0, 70, 150, 30, 300)) << "the first curve";
      }
    }
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"-o", "f.svg"});
    ASSERT_EQ(h.plot(c.arguments.front(), arguments).exit_status, 0);
    const std::string svg = read_file(h.folder.file("f.svg"));
    // The output name was added last, so replacing the last argument repeats the run with nothing
    // else changed.
    arguments.back() = "g.svg";
    ASSERT_EQ(h.plot(c.arguments.front(), arguments).exit_status, 0);
    EXPECT_EQ(svg, read_file(h.folder.file("g.svg"))) << "the same bytes from the same inputs";
    for (const std::string& title : c.titles) EXPECT_NE(svg.find(title), std::string::npos) << title;
  }
}

// A refused hazard figure leaves no file: status 1 for a fault in the
// data, 2 for a usage error.
TEST(PlotHazard, BadInputLeavesNoFileWithTheToolsStatus) {
  struct Case {
    std::string kind;
    std::vector<std::string> arguments;
    std::string ruptures;
    int exit_status;
    std::string message;
  };
  // Seven sites are one more than the figure draws.
  std::string seven_sites = "site,mw,rrup,rjb,vs30,rate\n";
  for (int s = 1; s <= 7; ++s) seven_sites += "S" + std::to_string(s) + ",6,10,10,760,0.01\n";
  const std::vector<Case> cases = {
      {"hazard",
       {"--imt", "0"},
       seven_sites,
       1,
       "ruptures.csv has 7 sites; the figure draws at most 6: name them with --site"},
      {"uhs", {"--imt", "0", "--site", "S3"}, kRuptureList, 1, "ruptures.csv has no site \"S3\"; its sites are S1, S2"},
      {"deagg",
       {"--imt", "0"},
       "site,mw,rrup,rjb,vs30,rate\nS1,6,10,10,760,0.01\nS1,6,10,,760,0.01\n",
       1,
       "ruptures.csv, line 3"},
      {"hazard", {"--imt", "0.6", "--exact-periods"}, kRuptureList, 1, "no row for period 0.6"},
      {"hazard", {"--imt", "0", "--levels", "1:0.1:5"}, kRuptureList, 2, "--levels"},
      {"uhs", {"--imt", "0,-1"}, kRuptureList, 2, "a uniform-hazard spectrum draws SA and PGA (0) only"},
      {"uhs", {"--imt", "0", "--uhs", "0"}, kRuptureList, 2, "--uhs"},
      {"deagg", {"--imt", "0", "--mw-bin", "0"}, kRuptureList, 2, "--mw-bin"},
      {"hazard",
       {"--imt", "0", "--site", "S1,S2,S3,S4,S5,S6,S7"},
       seven_sites,
       2,
       "--site: the figure draws at most 6 sites"},
  };
  for (const std::string output : {"f.png", "f.svg"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.kind + " " + c.message + " " + output);
      HazardRun h;
      // Replaces the list the constructor wrote, so it must come before the run.
      write_file(h.folder.file("ruptures.csv"), c.ruptures);
      std::vector<std::string> arguments = c.arguments;
      arguments.insert(arguments.end(), {"-o", output, "--data", "f.csv"});
      PlotRun run = h.plot(c.kind, arguments);
      EXPECT_EQ(run.exit_status, c.exit_status);
      EXPECT_NE(run.standard_error.find(c.message), std::string::npos) << run.standard_error;
      EXPECT_EQ(files_in(h.folder), (std::set<std::string>{"A.TXT", "ruptures.csv"}));
    }
  }
}

// `vesk plot residuals` on a synthetic flatfile of two measures, against
// `vesk residuals` on the same file: its summary and --records terms.
struct ResidualsRun {
  // Holds one synthetic flatfile and its coefficients for the subcommand and the figure alike.
  TempFolder folder;
  // Kept after the file is written so that a test can compare the number of records with what went
  // in.
  std::vector<SyntheticRecording> recordings;
  ResidualsRun() {
    write_file(folder.file("A.TXT"), coefficient_file_text(example_table()));
    recordings = synthetic_recordings(example_table(), {0.2, 0.3, 0.5, 40, 1, 12, 1.0f}, 5);
    // Two spectral periods are needed for the panel against period; a run limited to one of them
    // with --imt is drawn without it.
    write_file(folder.file("f.csv"), synthetic_flatfile(recordings, {{"SA(1.0)", 1}, {"SA(0.2)", 1.5}}));
  }
  // Returns the rows of the summary that goes to standard output. A --records file lands in the
  // folder and has to be read separately.
  std::vector<std::vector<std::string>> residuals(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"residuals", "f.csv", "--coefs", "A.TXT"});
    ProgramRun run = run_tool(VESK_TOOL, folder.path(), arguments);
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    return table_rows(run.standard_output);
  }
  PlotRun plot(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"residuals", "f.csv", "--coefs", "A.TXT"});
    return run_plot(folder, arguments);
  }
};

// Mean and sample standard deviation, two passes.
std::pair<double, double> mean_and_deviation(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  const double mean = sum / static_cast<double>(values.size());
  double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  // Dividing by n - 1 needs at least two values, which the caller ensures by skipping smaller
  // bins. For {1, 3} the mean is 2, the squares add up to 2 and the deviation is the root of 2 /
  // 1, about 1.414.
  return {mean, std::sqrt(squares / static_cast<double>(values.size() - 1))};
}

// The allowance is relative for values above 1 and absolute below: 4e-10 at 400, 1e-12 at 0.05. It
// leaves room for sums and powers that are taken in another order, where exact equality would be
// too strict.
void expect_close(double found, double expected, const std::string& what) {
  EXPECT_NEAR(found, expected, 1e-12 * std::max(1.0, std::abs(expected))) << what;
}

// The binned means +- one standard deviation, the points, the histogram
// and the fit against period are those of the terms and summaries that
// `vesk residuals` writes, computed here on their own.
TEST(PlotResiduals, TheFiguresNumbersAreThoseOfVeskResiduals) {
  ResidualsRun r;
  const auto summaries = r.residuals({});
  // Called for the records file it writes; the summary it returns is not needed.
  r.residuals({"--imt", "SA(1.0)", "--records", "records.csv"});
  const auto records = table_rows(read_file(r.folder.file("records.csv")));
  ASSERT_EQ(records.size(), r.recordings.size());
  const PlotRun run = r.plot({"-o", "f.svg", "--data", "data.csv"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;

  // Each panel's values, by bin: Mw in bins of 0.5 over events (their
  // first recording), Rrup and Vs30 in bins of a quarter and a tenth of a
  // decade over recordings, each centred on a multiple of its width; and
  // every point in the file's order.
  struct Binning {
    std::string panel;
    std::size_t x_column;
    double width;
    bool logarithmic;
    std::size_t y_column;
    // When set, an event counts once however many recordings it has, since its between-event term
    // belongs to the event as a whole.
    bool per_event;
  };
  const std::vector<Binning> binnings = {{"Between-event terms, SA(1.0)", 2, 0.5, false, 15, true},
                                         {"Within-event terms against Rrup, SA(1.0)", 3, 0.25, true, 16, false},
                                         {"Within-event terms against Vs30, SA(1.0)", 9, 0.1, true, 16, false}};
  const std::vector<DataRow> data = read_data(r.folder.file("data.csv"));
  for (const Binning& b : binnings) {
    SCOPED_TRACE(b.panel);
    std::map<long long, std::vector<double>> bins;
    std::vector<std::pair<double, double>> points;
    std::set<std::string> events;
    for (const auto& row : records) {
      // Inserting an event already in the set reports false, so the first recording in file order
      // stands for the event.
      if (b.per_event && !events.insert(row[0]).second) continue;
      // The abscissa passes through 32 bits before it is binned, as the figure's inputs do.
      // Binning the full double could put a value lying right at an edge into the neighbouring
      // bin.
      const double x = static_cast<float>(number(row[b.x_column])), y = number(row[b.y_column]);
      // Adding a half before the floor centres the bins on multiples of the width. Mw 6.3 with
      // width 0.5 gives floor(13.1) = 13, the bin centred on 6.5. Rrup 20 km has log10 1.301,
      // which over 0.25 plus a half is 5.70, so it falls in bin 5, centred on 10 to the 1.25 or
      // 17.8 km.
      bins[static_cast<long long>(std::floor((b.logarithmic ? std::log10(x) : x) / b.width + 0.5))].push_back(y);
      points.emplace_back(x, y);
    }
    std::vector<DataRow> means, drawn;
    for (const DataRow& row : data) {
      if (row.panel != b.panel) continue;
      (row.curve == "binned mean" ? means : drawn).push_back(row);
    }
    ASSERT_EQ(drawn.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      // An input is listed in the digits of its 32-bit real.
      EXPECT_EQ(static_cast<float>(drawn[i].x), static_cast<float>(points[i].first)) << i;
      // The ordinate is compared exactly: the figure has to plot the term that the records file
      // lists, not one that is merely close.
      EXPECT_EQ(drawn[i].y, points[i].second) << i;
    }
    std::size_t shown = 0;
    for (const auto& [index, values] : bins) {
      // A single value has no sample deviation, so the figure is expected to show no mean for such
      // a bin.
      if (values.size() < 2) continue;
      // The map runs through the bins in ascending order and the means are taken in the file's
      // order, so both must agree. The assertion keeps the index within the list when the figure
      // has too few.
      ASSERT_LT(shown, means.size());
      const DataRow& mean = means[shown++];
      const double middle = static_cast<double>(index) * b.width;
      expect_close(mean.x, b.logarithmic ? std::pow(10.0, middle) : middle, "bin middle");
      const auto [expected_mean, deviation] = mean_and_deviation(values);
      expect_close(mean.y, expected_mean, "mean");
      expect_close(*mean.low, expected_mean - deviation, "mean - sd");
      expect_close(*mean.high, expected_mean + deviation, "mean + sd");
    }
    // Catches means the figure drew for bins that should not have one.
    EXPECT_EQ(shown, means.size());
    EXPECT_GE(shown, 3u) << "the case has bins to compare";
  }

  // The histogram: bins of 0.25 from -4, as densities.
  std::map<long long, double> counts;
  // A normalised residual of 0.1 gives floor(4.1 / 0.25) = 16, the bin from 0 to 0.25.
  for (const auto& row : records) counts[static_cast<long long>(std::floor((number(row[17]) + 4) / 0.25))] += 1;
  std::size_t bars = 0;
  for (const DataRow& row : data) {
    if (row.curve != "histogram") continue;
    ++bars;
    const long long bin = static_cast<long long>(std::floor((row.x + 4) / 0.25));
    // Dividing the count by the number of records and by the bin width gives a density: with 200
    // records, 20 in a bin make 20 / (200 * 0.25) = 0.4. On that scale the bars can be set against
    // the N(0, 1) curve.
    expect_close(row.y, counts[bin] / (static_cast<double>(records.size()) * 0.25),
                 "density at " + std::to_string(row.x));
  }
  EXPECT_EQ(bars, counts.size()) << "no residual beyond 4 in this case";

  // Against period: the summaries' bias, fit and model values.
  std::map<std::pair<std::string, double>, double> against_period;
  for (const DataRow& row : data) {
    // Curve and period together form the key, which lets the summaries be looked up below without
    // relying on the order of the rows.
    if (row.panel == "Bias and standard deviations against period") against_period[{row.curve, row.x}] = row.y;
  }
  ASSERT_EQ(summaries.size(), 2u);
  for (const auto& row : summaries) {
    const double T = row[0] == "SA(1.0)" ? 1.0 : 0.2;  // as listed, in the digits of a 32-bit real
    SCOPED_TRACE(row[0]);
    // Looking up an absent point gives 0 instead of an error, so it shows up as a mismatch with
    // the summary's value.
    EXPECT_EQ((against_period[{"bias", T}]), number(row[3]));
    EXPECT_EQ((against_period[{"tau_fit", T}]), number(row[6]));
    EXPECT_EQ((against_period[{"phi_fit", T}]), number(row[8]));
    EXPECT_EQ((against_period[{"model tau", T}]), number(row[10]));
    EXPECT_EQ((against_period[{"model phi", T}]), number(row[11]));
  }
  // Five series at two periods, ten points. A series or period beyond those looked up above would
  // raise the count.
  EXPECT_EQ(against_period.size(), 2u * 5);
}

// One measure: the trend panels and the histogram, no panel against
// period, and the subtitle says so; the same bytes from the same inputs.
TEST(PlotResiduals, DrawsThePanelsAtTheSizeAskedInBothFormats) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> present, absent;
  };
  const std::vector<Case> cases = {
      {{},
       {"Between-event terms, SA(1.0)", "Bias and standard deviations against period", "tau_fit ± 1 se", "N(0, 1)"},
       {}},
      {{"--imt", "SA(0.2)", "--sigma", "sigarb"},
       {"Within-event terms against Vs30, SA(0.2)", "Total residual / SigArb",
        "Fewer than two SA periods: no panel against period"},
       {"Bias and standard deviations against period"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.present.front());
    ResidualsRun r;
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"-o", "f.png", "--width", "1000", "--height", "700"});
    ASSERT_EQ(r.plot(arguments).exit_status, 0);
    Picture picture = read_png(r.folder.file("f.png"));
    EXPECT_EQ(picture.width, 1000u);
    EXPECT_EQ(picture.height, 700u);
    EXPECT_TRUE(picture.has(255, 255, 255, 0, 100000)) << "a white page";
    EXPECT_TRUE(picture.has(0, 0, 0, 40, 2000)) << "axes and text";
    EXPECT_TRUE(picture.has(0, 70, 150, 30, 300)) << "the binned means";
    EXPECT_TRUE(picture.has(116, 173, 209, 10, 3000)) << "the histogram's bars";
    for (const std::string image : {"f.svg", "g.svg"}) {
      // The list still holds the PNG options, or those of the previous SVG, so it is built anew
      // from the case.
      arguments = c.arguments;
      arguments.insert(arguments.end(), {"-o", image});
      ASSERT_EQ(r.plot(arguments).exit_status, 0);
    }
    const std::string svg = read_file(r.folder.file("f.svg"));
    EXPECT_EQ(svg, read_file(r.folder.file("g.svg"))) << "the same bytes from the same inputs";
    for (const std::string& title : c.present) EXPECT_NE(svg.find(title), std::string::npos) << title;
    for (const std::string& title : c.absent) EXPECT_EQ(svg.find(title), std::string::npos) << title;
  }
}

// A refused figure leaves no file: status 1 for a fault in the data, 2 for
// a usage error.
TEST(PlotResiduals, BadInputLeavesNoFileWithTheToolsStatus) {
  struct Case {
    std::vector<std::string> arguments;
    std::string flatfile;
    int exit_status;
    std::string message;
  };
  const std::string good = "event,mw,rrup,rjb,vs30,SA(1.0)\ne1,6,10,10,400,0.1\ne1,6,20,20,500,0.05\n";
  // The flatfile's name is part of each case, because two of the cases turn on it: "-" for
  // standard input and g.csv, which is not written. In the last case SA(1.0) holds -999 and an
  // empty field, and both must count as no recording although PGA has values.
  const std::vector<Case> cases = {
      {{"f.csv", "--coefs", "A.TXT", "--coefs", "A.TXT"}, good, 2, "--coefs: the figure draws one coefficient file's"},
      {{"-", "--coefs", "A.TXT"}, good, 2, "give it as a file, not standard input"},
      {{"f.csv", "--coefs", "A.TXT", "--imt", "PGA"}, good, 1, "no column of PGA observed values"},
      {{"f.csv", "--coefs", "A.TXT"}, good + "e2,6,10,10,400,abc\n", 1, "f.csv, line 4, column SA(1.0)"},
      {{"g.csv", "--coefs", "A.TXT"}, good, 1, "g.csv"},
      {{"f.csv", "--coefs", "A.TXT", "--sigma", "total"}, good, 2, "--sigma"},
      {{"f.csv", "--coefs", "A.TXT"},
       "event,mw,rrup,rjb,vs30,SA(1.0),PGA\ne1,6,10,10,400,-999,0.1\ne2,6,20,20,500,,0.05\n",
       1,
       "f.csv: SA(1.0), the measure the trend panels show, has no recordings: pick one with --imt"},
  };
  for (const std::string output : {"f.png", "f.svg"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message + " " + output);
      // ResidualsRun would write its own synthetic flatfile, so the folder is filled by hand here
      // with the case's text.
      TempFolder folder;
      write_file(folder.file("A.TXT"), coefficient_file_text(example_table()));
      write_file(folder.file("f.csv"), c.flatfile);
      std::vector<std::string> arguments = c.arguments;
      arguments.insert(arguments.begin(), "residuals");
      arguments.insert(arguments.end(), {"-o", output, "--data", "d.csv"});
      PlotRun run = run_plot(folder, arguments);
      EXPECT_EQ(run.exit_status, c.exit_status);
      EXPECT_NE(run.standard_error.find(c.message), std::string::npos) << run.standard_error;
      // The two inputs alone may remain, so neither the picture nor d.csv survives a refusal.
      EXPECT_EQ(files_in(folder), (std::set<std::string>{"A.TXT", "f.csv"}));
    }
  }
}

}  // namespace
