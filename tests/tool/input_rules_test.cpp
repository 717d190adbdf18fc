// The rules a scenario file is read by, case by case through the built
// `vesk scenarios`: column names and their units, plausibility, output
// names, spreadsheet files. Each case is a file's text, the arguments, and
// what the user sees: the exit status, text in standard output and text in
// standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/tool_run.h"

namespace {

// Runs the built vesk tool on small inputs and compares its exit status, standard output and
// standard error with the expected ones. The table from cases() becomes one test per row, and the
// shared body of InputRules runs the tool for that row. Two further tests stand outside the table
// because they need another folder content: one leaves the coefficient file out, the other writes
// it with one coefficient altered. Every test makes its own TempFolder, and VESK_COEFS.TXT must be
// written there before a run that is to find its coefficients. Results are matched as printed
// text, so a change in the printed digits fails cases even where the number is nearly the same.
struct InputCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest requires of parameter names.
  const char* name;
  // Held as std::string, not as a C string, because the Utf16 case has zero bytes in its text and
  // gives its length of 10 explicitly; a plain literal would end at the first zero.
  std::string input;
  std::vector<std::string> arguments;
  int exit_status;
  // Texts that must each occur somewhere in the stream. Their order and number of occurrences are
  // not checked, and an empty list checks nothing.
  std::vector<std::string> output_has;
  std::vector<std::string> error_has;
  // Demands that standard error be exactly empty. An empty error_has does not say this:
  // BasinDepthWithUnit, for one, passes whatever the tool notes there. Rows that leave the field
  // out get false.
  bool error_empty = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// InputCase. Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

// Mw 7, Rrup 30, Vs30 300, T 3 s: y with Z2.5 6 km, and with the default 2 km.
const std::string kScenario = "7,30,30,300,3";
// The commas on both sides tie the match to one whole field, so a longer number that merely starts
// with these digits does not pass. They also limit the constant to comma-separated output; the
// semicolon and tab cases spell the number out with their own separators.
const std::string kWithBasin = ",0.098949805,";
// Differs from kWithBasin only through Z2.5, which is how a case tells whether the basin column
// was read: a column silently ignored would still give exit status 0, but with this value.
const std::string kWithDefaultBasin = ",0.07817897,";
// A header that names all ten inputs, so no default has to be noted. It ends in a newline, which
// LookAlikeOfAGivenInput cuts off before it appends one more column.
const std::string kNotes = "mw,rrup,rjb,vs30,period,frv,fnm,ztor,dip,z25\n";

// Builds the table anew on each call. A row is filled by position: name, input, arguments, exit
// status, output texts, error texts and, where wanted, error_empty. A new field in InputCase
// therefore belongs at the end with a default, or the rows shift. Where a row adds a column to the
// header, its value must be added to kScenario at the same place, as the constant covers only the
// first five columns.
std::vector<InputCase> cases() {
  return {
      // Column names as the field writes them: the value is used, not the default.
      {"BasinDepthWithUnit", "mw,rrup,rjb,vs30,period,Z2.5 (km)\n" + kScenario + ",6\n", {}, 0, {kWithBasin}, {}},
      {"BasinDepthWithPoint", "mw,rrup,rjb,vs30,period,z2.5\n" + kScenario + ",6\n", {}, 0, {kWithBasin}, {}},
      {"BasinDepthAliases", "mw,rrup,rjb,vs30,period,z_2.5\n" + kScenario + ",6\n", {}, 0, {kWithBasin}, {}},
      {"BasinDepthAlias", "mw,rrup,rjb,vs30,period,Z2p5\n" + kScenario + ",6\n", {}, 0, {kWithBasin}, {}},
      {"BasinDepthInMetres",
       "mw,rrup,rjb,vs30,period,Z2.5 (m)\n" + kScenario + ",6000\n",
       {},
       0,
       {kWithBasin},
       {"note: standard input: column Z2.5 (m) is in metres: its values are divided by 1000 to give km"}},
      {"UnitsOfTheModel",
       "Mw,Rrup (km),Rjb [km],Vs30 (m/s),Period (s),Ztor (km),Dip (deg),Z2.5 (km),frv,fnm\n" + kScenario +
           ",0,90,6,0,0\n",
       {},
       0,
       {kWithBasin},
       {},
       true},
      {"FieldAliases",
       "mag,dist_rup,r_jb,v_s30,period,z_tor,dip,z25,frv,fnm\n" + kScenario + ",0,90,6,0,0\n",
       {},
       0,
       {kWithBasin},
       {},
       true},
      {"FlatfileNames",
       "Earthquake Magnitude,ClstD (km),Joyner-Boore Dist. (km),Vs30 (m/s),period,z25\n" + kScenario + ",6\n",
       {},
       0,
       {kWithBasin},
       {}},
      {"ForeignUnit",
       "mw,rrup,rjb,Vs30 (ft/s),period\n" + kScenario + "\n",
       {},
       1,
       {},
       {"line 1 (the header): the unit ft/s of column Vs30 (ft/s) is not m/s"}},
      {"UnitOnMagnitude",
       "Mw (km),rrup,rjb,vs30,period\n" + kScenario + "\n",
       {},
       1,
       {},
       {"the unit km of column Mw (km) is not allowed"}},
      {"InputTwice",
       "mw,magnitude,rrup,rjb,vs30,period\n7," + kScenario + "\n",
       {},
       1,
       {},
       {"the columns mw and magnitude both give Mw"}},
      {"DefaultsNoted",
       "mw,rrup,rjb,vs30,period\n" + kScenario + "\n",
       {},
       0,
       {kWithDefaultBasin},
       {"note: standard input: no column for frv, fnm, ztor, dip and z25: the defaults Frv 0, Fnm 0, Ztor 0 km, Dip 90 "
        "degrees and Z25 2 km are taken\n"}},
      {"LookAlike",
       "mw,rrup,rjb,vs30,period,z25_basin\n" + kScenario + ",6\n",
       {},
       0,
       {kWithDefaultBasin},
       {"warning: standard input: the column z25_basin is not read, though it looks like z25"}},
      {"LookAlikeOfAGivenInput",
       kNotes.substr(0, kNotes.size() - 1) + ",vs30_flag\n" + kScenario + ",0,0,0,90,2,1\n",
       {},
       0,
       {},
       {},
       true},
      {"Quiet",
       "mw,rrup,rjb,vs30,period,z25_basin\n" + kScenario + ",6\n",
       {"--quiet"},
       0,
       {kWithDefaultBasin},
       {},
       true},

      // Impossible, refused.
      {"RuptureBelowTheSite",
       "mw,rrup,rjb,vs30,period,ztor\n7,1,1,300,3,5\n",
       {},
       1,
       {},
       {"line 2: Rrup must not be less than Ztor (found Rrup 1, Ztor 5)"}},
      {"MagnitudeZero",
       "mw,rrup,rjb,vs30,period\n0,30,30,300,3\n",
       {},
       1,
       {},
       {"line 2: Mw must be above 0 (found Mw 0)"}},

      // Outside what the model is meant for: one warning for each input, with the count.
      {"OutsideSummed",
       "mw,rrup,rjb,vs30,period\n7,30,30,4000,3\n7,30,30,50,3\n7,30,30,2000,3\n",
       {},
       0,
       {},
       {"warning: standard input, line 2: Vs30 4000 m/s lies outside 150 to 1500 m/s, the range the coefficients are "
        "meant for (3 rows in all)\n"}},
      {"DipOutside",
       "mw,rrup,rjb,vs30,period,dip\n" + kScenario + ",10\n",
       {},
       0,
       {},
       {"Dip 10 degrees lies outside 15 to 90 degrees"}},

      // Beyond any physical meaning: refused with the likely cause, unless asked for.
      {"BasinDepthInMetresUnsaid",
       "mw,rrup,rjb,vs30,period,z25\n" + kScenario + ",2000\n",
       {},
       1,
       {},
       {"line 2: Z25 2000 km is beyond any physical meaning: was it given in metres? (--allow-extreme takes it as it is)"}},
      {"MagnitudeWithoutPoint",
       "mw,rrup,rjb,vs30,period\n65,30,30,300,3\n",
       {},
       1,
       {},
       {"Mw 65 is beyond any physical meaning: was its decimal point left out?"}},
      {"Vs30InKilometresPerSecond", "mw,rrup,rjb,vs30,period\n7,30,30,0.76,3\n", {}, 1, {}, {"was it given in km/s?"}},
      {"Vs30InFeetPerSecond", "mw,rrup,rjb,vs30,period\n7,30,30,6000,3\n", {}, 1, {}, {"was it given in ft/s?"}},
      {"RuptureTopInMetres",
       "mw,rrup,rjb,vs30,period,ztor\n7,3000,30,300,3,3000\n",
       {},
       1,
       {},
       {"Ztor 3000 km is beyond"}},
      {"ExtremeAllowed",
       "mw,rrup,rjb,vs30,period,z25\n" + kScenario + ",30\n",
       {"--allow-extreme"},
       0,
       {"\n7,30,30,300,3,30,"},
       {"warning: standard input, line 2: Z25 30 km lies outside 0 to 10 km"}},

      // Output names never collide.
      {"InputNamedAsResult",
       "mw,rrup,rjb,vs30,period,y,sigma\n" + kScenario + ",1,2\n",
       {},
       1,
       {},
       {"line 1 (the header): the column y has the name of an output column: rename it, or name the output columns apart "
        "with --prefix"}},
      {"InputNamedAsEpsilonColumn",
       "mw,rrup,rjb,vs30,period,Y_EPS+1\n" + kScenario + ",1\n",
       {"--epsilon", "1"},
       1,
       {},
       {"the column Y_EPS+1 has the name of an output column"}},
      {"Prefix",
       "mw,rrup,rjb,vs30,period,y,sigma\n" + kScenario + ",1,2\n",
       {"--prefix", "m_", "--epsilon", "1"},
       0,
       {"mw,rrup,rjb,vs30,period,y,sigma,m_imt,m_y,m_sigma,m_tau,m_sigt,m_sigarb,m_interpolated,m_y_eps+1\n"
        "7,30,30,300,3,1,2,SA(3.0),0.07817897,"},
       {}},
      {"PrefixInJson",
       "mw,rrup,rjb,vs30,period,y\n" + kScenario + ",1\n",
       {"--prefix", "m_", "--format", "json"},
       0,
       {"\"y\":\"1\",\"m_imt\":\"SA(3.0)\",\"m_y\":0.07817897,"},
       {}},

      // Spreadsheet files.
      {"Semicolons",
       "mw;rrup;rjb;vs30;period;z25\n7;30;30;300;3;6\n",
       {},
       0,
       {"mw;rrup;rjb;vs30;period;z25;imt;y;sigma;tau;sigt;sigarb;interpolated\n7;30;30;300;3;6;SA(3.0);0.098949805;"},
       {}},
      {"Tabs",
       "mw\trrup\trjb\tvs30\tperiod\tz25\n7\t30\t30\t300\t3\t6\n",
       {},
       0,
       {"\n7\t30\t30\t300\t3\t6\tSA(3.0)\t0.098949805\t"},
       {}},
      {"DelimiterGiven",
       "mw;rrup;rjb;vs30;period;z25\n7;30;30;300;3;6\n",
       {"--delimiter", ","},
       1,
       {},
       {"no column named mw, rrup, rjb, vs30 and period; the input needs the columns mw, rrup, rjb, vs30 and period (the "
        "header has 1 field, taking the comma as separator; --delimiter gives another)"}},
      {"RequiredLookAlike",
       "magnitude_mw,rrup,rjb,vs30,period\n" + kScenario + "\n",
       {},
       1,
       {},
       {"no column named mw; the input needs", "; the column magnitude_mw looks like mw"}},
      {"PrefixWithSeparator", "mw,rrup,rjb,vs30,period\n" + kScenario + "\n", {"--prefix", "a;b"}, 2, {}, {"--prefix"}},
      {"UnknownSeparator",
       "mw|rrup|rjb|vs30|period\n7|30|30|300|3\n",
       {},
       1,
       {},
       {"(the header has 1 field, taking the comma"}},
      {"DecimalComma",
       "mw;rrup;rjb;vs30;period;z25\n7,0;30;30;300;3;6\n",
       {},
       1,
       {},
       {"line 2, column mw: found \"7,0\": a decimal comma, where a decimal point is read (--decimal-comma reads it"}},
      {"DecimalCommaRead",
       "mw;rrup;rjb;vs30;period;z25\n7,0;30;30;300;3;6,0\n",
       {"--decimal-comma"},
       0,
       {"\n7,0;30;30;300;3;6,0;SA(3.0);0.098949805;"},
       {}},
      {"DecimalCommaWithCommas",
       kNotes + "7,30,30,300,3,0,0,0,90,6\n",
       {"--decimal-comma"},
       2,
       {},
       {"--decimal-comma needs a separator other than the comma"}},
      {"RowsOfEmptyCells",
       "mw,rrup,rjb,vs30,period,z25\n" + kScenario + ",6\n,,,,,\n , ,,,,\n" + kScenario + ",6\n",
       {},
       0,
       {"\n7,30,30,300,3,6,SA(3.0),0.098949805,0.62764245,0.37,0.7285843,0.74191314,0\n7,30,30,300,3,6,SA(3.0),0.098949805,"},
       {}},
      {"Utf16",
       std::string("\xFF\xFEm\0w\0,\0r\0", 10),
       {},
       1,
       {},
       {"line 1 (the header): the file is UTF-16 text, which is not read: save it as UTF-8"}},
      {"BareCarriageReturns",
       "mw,rrup,rjb,vs30,period\r" + kScenario + "\r",
       {},
       1,
       {},
       {"line 1 (the header): the lines end in a bare CR, so the whole file reads as one line"}},
      {"ByteOrderMarkAndSemicolons",
       "\xEF\xBB\xBFmw;rrup;rjb;vs30;period\n7;30;30;300;3\n",
       {},
       0,
       {"mw;rrup;rjb;vs30;period;imt;y;"},
       {}},
  };
}

// Adds nothing to the GoogleTest base; the named type is what ties TEST_P to the instantiation
// below.
class InputRules : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputRules, Case) {
  const InputCase& c = GetParam();
  TempFolder folder;
  // No case passes --coefs, so the tool has to find the coefficient file under its default name in
  // the folder it is run with.
  write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
  std::vector<std::string> arguments = {"scenarios"};
  // The subcommand comes first and the options of the case follow it. The input text is handed
  // over as standard input, which is why the expected messages name "standard input" in place of a
  // file.
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  ProgramRun run = run_tool(VESK_TOOL, folder.path(), arguments, c.input);
  EXPECT_EQ(run.exit_status, c.exit_status) << run.standard_error;
  for (const std::string& text : c.output_has)
    EXPECT_NE(run.standard_output.find(text), std::string::npos) << text << "\nin\n" << run.standard_output;
  for (const std::string& text : c.error_has)
    EXPECT_NE(run.standard_error.find(text), std::string::npos) << text << "\nin\n" << run.standard_error;
  // Needed apart from the loop above, which has nothing to compare when error_has is empty.
  if (c.error_empty) {
    EXPECT_EQ(run.standard_error, "");
  }
  // A refused file writes no row.
  if (c.exit_status != 0) {
    // Looks for a second newline, so a header line alone passes. With "a\n" the first is at 1 and
    // the search from 2 finds none; with "a\n7\n" it finds one at 3 and the test fails. With no
    // newline at all, npos + 1 wraps round to 0 and the search again finds none.
    EXPECT_EQ(run.standard_output.find('\n', run.standard_output.find('\n') + 1), std::string::npos);
  }
}

// The last argument names each test after its row, as in Tool/InputRules.Case/Prefix, in place of
// a running number that would change when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Tool, InputRules, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

TEST(MissingCoefficientFile, NamesTheOptionAndTheInstalledFile) {
  // Left empty on purpose: the missing coefficient file is the condition under test.
  TempFolder folder;
  ProgramRun run = run_tool(VESK_TOOL, folder.path(), {"spectrum", "--mw", "7", "--rrup", "10"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.standard_error.find("vesk spectrum: cannot read the coefficient file VESK_COEFS.TXT: No such file or "
                                    "directory; give one with --coefs FILE (the demonstration file is installed as "),
            std::string::npos)
      << run.standard_error;
  // The message is checked in two pieces because the directory in front of share/vesk depends on
  // the installation.
  EXPECT_NE(run.standard_error.find("share/vesk/VESK_COEFS.TXT)"), std::string::npos) << run.standard_error;
  // The failure is one of reading, so the message must not speak of writing.
  EXPECT_EQ(run.standard_error.find("writing"), std::string::npos) << run.standard_error;
}

// A coefficient of 1E39 reads as infinity: the results of its row are not
// numbers, and no subcommand passes them on as if they were.
TEST(NonFiniteResults, AreRefusedNamingTheLineAndTheRowUnlessAllowed) {
  TempFolder folder;
  std::string coefficients = shipped_file("VESK_COEFS.TXT");
  const std::size_t c0 = coefficients.find("-3.3290");  // row 1 (period 0.01), c0
  // Stops the test here if the shipped table no longer holds this text; replace() at npos would
  // throw.
  ASSERT_NE(c0, std::string::npos);
  // The new text is padded to the 7 characters of the old one, so everything after it on the line
  // keeps its column. 1E39 lies above the largest 32-bit float, about 3.4E38.
  coefficients.replace(c0, 7, "1E39   ");
  write_file(folder.file("VESK_COEFS.TXT"), coefficients);
  const std::string input = "mw,rrup,rjb,vs30,period\n7,30,30,300,1\n7,30,30,300,0.01\n";
  const std::string cause =
      "Y is inf for row 1 of the coefficient table (period 0.01): a coefficient out of the 32-bit range";

  ProgramRun refused = run_tool(VESK_TOOL, folder.path(), {"scenarios", "--quiet"}, input);
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.standard_error.find("standard input, line 3: " + cause), std::string::npos)
      << refused.standard_error;
  EXPECT_EQ(std::count(refused.standard_output.begin(), refused.standard_output.end(), '\n'), 2)
      << refused.standard_output;

  ProgramRun allowed = run_tool(VESK_TOOL, folder.path(), {"scenarios", "--quiet", "--allow-nonfinite"}, input);
  EXPECT_EQ(allowed.exit_status, 0) << allowed.standard_error;
  // With the option the same row is written and carries inf in the y field, right after SA(0.01).
  EXPECT_NE(allowed.standard_output.find("\n7,30,30,300,0.01,SA(0.01),inf,"), std::string::npos)
      << allowed.standard_output;

  // Both commands must reach row 1 of the table: spectrum is given no period and meets it on its
  // own, while trellis is asked for period 0.01. They read no scenario file, so only the shared
  // cause is looked for, without a line number.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"spectrum", "--mw", "7", "--rrup", "10"},
        std::vector<std::string>{"trellis", "--mw", "7", "--period", "0.01"}}) {
    ProgramRun run = run_tool(VESK_TOOL, folder.path(), arguments);
    EXPECT_EQ(run.exit_status, 1) << arguments.front();
    EXPECT_NE(run.standard_error.find(cause), std::string::npos) << run.standard_error;
    // No row: at most the header of a streamed output.
    EXPECT_LE(std::count(run.standard_output.begin(), run.standard_output.end(), '\n'), 1) << run.standard_output;
    // A copy, because the loop variable is a const reference. The run with the option differs from
    // the refused one in nothing else, so the option alone accounts for the change to exit status
    // 0.
    std::vector<std::string> with_option = arguments;
    with_option.push_back("--allow-nonfinite");
    EXPECT_EQ(run_tool(VESK_TOOL, folder.path(), with_option).exit_status, 0) << arguments.front();
  }
}

}  // namespace
