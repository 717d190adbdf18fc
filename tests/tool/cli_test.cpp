// The built `vesk`, case by case: arguments, standard input, what it
// writes and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/tool_run.h"
#include "vesk/version.h"

namespace {

// Runs the built tool once for each entry of a table and compares the outcome with what the entry
// expects. The table is built by one function, which adds the figure cases when plotting is
// compiled in, and the parameterised test turns each entry into a test of its own. A test puts the
// shipped coefficient file in a new folder, runs the tool there with the entry's arguments and
// input, then checks status, texts, line count and the files left behind. Tests share nothing but
// constant strings, so they can run in any order.
struct CliCase {
  // Becomes the last part of the test's name, so GoogleTest needs it to be unique in the table and
  // made of letters, digits and underscores.
  const char* name;
  // One element is one argument, with no shell in the notation: an empty string is an argument
  // too, as in PlotEmptyMagnitudes. An empty list runs the tool bare, which is a usage error. File
  // names are relative to the case's folder.
  std::vector<std::string> arguments;
  // Left empty by cases that read no input. The line numbers expected in messages count from the
  // first line of this text, header included.
  std::string standard_input;
  // 0 covers runs that only warn or note something, such as Mw 9. 1 is for input, files or
  // scenarios that are refused, and 2 for wrong usage. The same fault can fall on either side: Rjb
  // above Rrup gives 1 from spectrum, but 2 when scenarios gets both distances as options.
  int exit_status;
  // Plain substrings, in no particular order. A leading line end ties a text to the start of a
  // line, so that "\n6,5,4," cannot match inside "16,5,4,"; a trailing one ties it to the end.
  std::vector<std::string> output_has;  // each must appear in standard output
  // Leaving this empty is itself an expectation when the status is 0: standard error must then be
  // empty. A successful case that prints a note or warning therefore has to list some of its text.
  std::vector<std::string> error_has;   // each must appear in standard error
  // Counts the header as well: a spectrum over the table's 24 rows makes 25. Zero is a real
  // expectation, that no line was written, which is why "not checked" is -1. When a later row of
  // scenarios is refused, the expected 2 stands for the header and the good row already written.
  int output_lines = -1;                // when not -1, the line count of standard output
  // Names in sorted order, including the coefficient file that the test itself puts there. Since
  // fields are filled by position, a case that gives this list must give output_lines too.
  std::vector<std::string> files{};     // when not empty, every file in the folder after the run
};

// GoogleTest finds this through the type's namespace when it describes a parameter. Without it a
// failure would show the struct as raw bytes instead of the case's name.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

const std::string kGood = "id,mw,rrup,rjb,vs30,period\na,7,10,10,760,1\n";
// The note when all five optional columns are absent. An option that supplies one of them shortens
// the list, so the case with --frv 1 expects its own text, starting from fnm, instead of this one.
const std::string kDefaultsNote =
    "vesk scenarios: note: standard input: no column for frv, fnm, ztor, dip and z25: the defaults Frv 0, Fnm 0, "
    "Ztor 0 km, Dip 90 degrees and Z25 2 km are taken\n";
// Two sites, S1 with two ruptures and S2 with one. The unknown-site case expects "S1, S2" from it,
// so a site with several rows is named once.
const std::string kRuptures = "site,mw,rrup,rjb,vs30,rate\nS1,6,10,10,760,0.01\nS1,7,30,30,760,0.001\nS2,6.5,20,20,400,0.004\n";

// Returns the table by value, for GoogleTest to make one test from each element. The order of
// entries carries no meaning, as each runs in its own folder. The plotting entries exist only when
// VESK_WITH_PLOT is defined, so the number of tests depends on the build.
std::vector<CliCase> cases() {
  // Many expected numbers can be worked out by hand. Rrup 5 with Ztor 3 gives Rjb sqrt(25 - 9) =
  // 4. Five log-spaced periods from 0.01 to 10 grow by 1000^(1/4), about 5.62, so the three inner
  // ones are interpolated. Two magnitudes, two periods and three distances make 12 rows and a
  // header, 13 lines. Mw 7 at 10 km and period 0.6 must give y 0.41547382 from spectrum, trellis
  // and scenarios alike, so a change to the model means changing all of them together.
  std::vector<CliCase> all = {
      // Usage errors: the cause, where the options are, and status 2.
      {"NoSubcommand", {}, "", 2, {}, {"A subcommand is required", "Run 'vesk --help' for the subcommands."}},
      {"UnknownSubcommand", {"bogus"}, "", 2, {}, {"not expected: bogus", "Run 'vesk --help' for the subcommands."}},
      {"UnknownOption", {"spectrum", "--mw", "7", "--rrup", "10", "--bogus"}, "", 2, {}, {"--bogus", "Run 'vesk spectrum --help' for the options."}},
      {"MissingRequiredOption", {"spectrum", "--mw", "7"}, "", 2, {}, {"--rrup is required"}},
      {"MalformedNumber", {"spectrum", "--mw", "abc", "--rrup", "10"}, "", 2, {}, {"--mw: found \"abc\": not a number"}},
      {"InfiniteNumber", {"spectrum", "--mw", "7", "--rrup", "inf"}, "", 2, {}, {"NaN and infinities are refused"}},
      {"UnknownFormat", {"spectrum", "--mw", "7", "--rrup", "10", "--format", "xml"}, "", 2, {}, {"--format"}},
      {"ZeroThreads", {"scenarios", "--threads", "0"}, kGood, 2, {}, {"--threads"}},
      {"RangeWithoutColon", {"trellis", "--mw", "6", "--period", "1", "--rrup", "10"}, "", 2, {}, {"expected FIRST:LAST"}},
      {"RangeFromZero", {"trellis", "--mw", "6", "--period", "1", "--rrup", "0:10"}, "", 2, {}, {"above 0"}},
      {"Version", {"--version"}, "", 0, {std::string("vesk ") + vesk::kVersion}, {}},
      {"Help", {"trellis", "--help"}, "", 0, {"Rjb = sqrt(max(0, Rrup^2 - Ztor^2))", "Mw 3.0 to 8.5"}, {}},

      // Physically impossible scenarios: the rule they break, status 1.
      {"RjbAboveRrup", {"spectrum", "--mw", "7", "--rrup", "10", "--rjb", "12"}, "", 1, {}, {"Rjb must not exceed Rrup"}},
      {"DipZero", {"spectrum", "--mw", "7", "--rrup", "10", "--dip", "0"}, "", 1, {}, {"Dip must lie in (0, 90]"}},
      {"BothFaultFlags", {"spectrum", "--mw", "7", "--rrup", "10", "--frv", "1", "--fnm", "1"}, "", 1, {}, {"Frv and Fnm must not both be 1"}},
      {"Vs30Zero", {"spectrum", "--mw", "7", "--rrup", "10", "--vs30", "0"}, "", 1, {}, {"Vs30 must be above 0"}},
      {"NegativeDistance", {"spectrum", "--mw", "7", "--rrup", "-1"}, "", 1, {}, {"a distance must not be negative"}},

      // Spectra: every row, PGA and PGV named with their units, the
      // defaults echoed.
      {"Spectrum", {"spectrum", "--mw", "7", "--rrup", "10", "--rjb", "10", "--vs30", "760"}, "", 0,
       {"mw,rrup,rjb,frv,fnm,ztor,dip,vs30,z25,row,period,imt,kind,unit,y,sigma,tau,sigt,sigarb,interpolated\n",
        "\n7,10,10,0,0,0,90,760,2,1,0.01,SA(0.01),spectral,g,", "\n7,10,10,0,0,0,90,760,2,14,1,SA(1.0),spectral,g,",
        "\n7,10,10,0,0,0,90,760,2,22,0,PGA,PGA,g,", "\n7,10,10,0,0,0,90,760,2,23,-1,PGV,PGV,cm/s,",
        "\n7,10,10,0,0,0,90,760,2,24,-2,PGD,PGD,cm,"},
       {}, 25},
      {"SpectrumRjbFollowsRrup", {"spectrum", "--mw", "6", "--rrup", "5", "--ztor", "3"}, "", 0, {"\n6,5,4,0,0,3,90,760,2,1,"}, {}, 25},
      {"SpectrumOutsideRange", {"spectrum", "--mw", "9", "--rrup", "10"}, "", 0, {}, {"warning: Mw 9 lies outside 3.0 to 8.5"}, 25},
      {"SpectrumLogSpacedPeriods", {"spectrum", "--mw", "7", "--rrup", "10", "--periods", "0.01:10:5"}, "", 0,
       {"mw,rrup,rjb,frv,fnm,ztor,dip,vs30,z25,period,imt,kind,unit,y,sigma,tau,sigt,sigarb,interpolated\n",
        "\n7,10,10,0,0,0,90,760,2,0.01,SA(0.01),spectral,g,0.28288704,0.48512644,0.28,0.56013185,0.5658159,0\n",
        "\n7,10,10,0,0,0,90,760,2,0.31622776,SA(0.31622776),spectral,g,", "\n7,10,10,0,0,0,90,760,2,10,SA(10.0),spectral,g,"},
       {"note: results at 0.056234132, 0.31622776 and 1.7782794 s are interpolated between the table's periods (3 periods;"}, 6},
      {"SpectrumListedPeriods", {"spectrum", "--mw", "7", "--rrup", "10", "--periods", "SA(0.6),1,PGV", "--format", "json"}, "", 0,
       {"\"period\":0.6,\"imt\":\"SA(0.6)\",\"kind\":\"spectral\",\"unit\":\"g\",\"y\":0.41547382,\"sigma\":0.558782,"
        "\"tau\":0.31539592,\"sigt\":0.64164966,\"sigarb\":0.6499034,\"interpolated\":true}",
        "\"period\":1,\"imt\":\"SA(1.0)\",", "\"imt\":\"PGV\",\"kind\":\"PGV\",\"unit\":\"cm/s\","},
       {"note: results at 0.6 s are interpolated"}, 5},
      {"SpectrumExactPeriods", {"spectrum", "--mw", "7", "--rrup", "10", "--periods", "1,0.6", "--exact-periods"}, "", 1, {},
       {"vesk spectrum: the coefficient table has no row for period 0.6; its periods are"}, 0},
      {"SpectrumPeriodBeyondTheTable", {"spectrum", "--mw", "7", "--rrup", "10", "--periods", "0.01:20:5"}, "", 1, {},
       {"period 20 lies outside the table's spectral periods, 0.01 to 10 s"}, 0},
      {"SpectrumPeriodCount", {"spectrum", "--mw", "7", "--rrup", "10", "--periods", "0.01:10:1"}, "", 2, {},
       {"--periods: found \"0.01:10:1\": COUNT must be a whole number from 2 to 100000"}},
      {"SpectrumPeriodRange", {"spectrum", "--mw", "7", "--rrup", "10", "--periods", "0:10:50"}, "", 2, {},
       {"--periods: found \"0:10:50\": log-spaced periods need FIRST and LAST above 0 s"}},
      {"MissingCoefficientFile", {"spectrum", "--mw", "7", "--rrup", "10", "--coefs", "none.txt"}, "", 1, {}, {"none.txt", "No such file"}},

      // Sweeps over distance.
      {"Trellis", {"trellis", "--mw", "5,6", "--period", "0.2,PGV", "--rrup", "1:100", "--points", "3"}, "", 0,
       {"mw,period,imt,kind,unit,rrup,rjb,frv,fnm,ztor,dip,vs30,z25,y,sigma,tau,sigt,sigarb,interpolated\n",
        "\n5,0.2,SA(0.2),spectral,g,1,1,0,0,0,90,760,2,", "\n5,0.2,SA(0.2),spectral,g,10,10,",
        "\n6,-1,PGV,PGV,cm/s,100,100,"},
       {}, 13},
      {"TrellisMissingPeriod", {"trellis", "--mw", "6", "--period", "0.33", "--exact-periods"}, "", 1, {},
       {"no row for period 0.33; its periods are 0.01, 0.02, 0.03", "0 (PGA), -1 (PGV), -2 (PGD)"}},
      {"TrellisInterpolated", {"trellis", "--mw", "7", "--period", "0.6,1", "--rrup", "10:10", "--points", "1"}, "", 0,
       {",sigarb,interpolated\n", "\n7,0.6,SA(0.6),spectral,g,10,10,0,0,0,90,760,2,0.41547382,0.558782,0.31539592,0.64164966,0.6499034,1\n",
        "\n7,1,SA(1.0),spectral,g,10,10,0,0,0,90,760,2,0.24633636,0.5916726,0.33,0.677478,0.6863501,0\n"},
       {"note: results at 0.6 s are interpolated between the table's periods (1 point;"}, 3},
      {"TrellisBelowTheTablesPeriods", {"trellis", "--mw", "6", "--period", "0.005"}, "", 1, {},
       {"period 0.005 lies outside the table's spectral periods, 0.01 to 10 s"}},
      {"TrellisRjbAboveRrup", {"trellis", "--mw", "6", "--period", "1", "--rrup", "1:300", "--rjb", "2:300"}, "", 1, {},
       {"Rjb must not exceed Rrup"}},
      {"TrellisOutsideRange", {"trellis", "--mw", "6", "--period", "1", "--rrup", "100:1000", "--points", "3"}, "", 0, {},
       {"warning: Rrup 316.22775 km lies outside 0 to 300 km", "(2 points in all)"}, 4},

      // Scenarios from standard input.
      {"Scenarios", {"scenarios", "--epsilon", "1,-1"}, kGood, 0,
       {"id,mw,rrup,rjb,vs30,period,imt,y,sigma,tau,sigt,sigarb,interpolated,y_eps+1,y_eps-1\na,7,10,10,760,1,SA(1.0),"}, {kDefaultsNote}, 2},
      {"ScenariosColumnsInAnyOrderAndCase", {"scenarios", "-"}, "Period,VS30,site,RJB,Rrup,Mw\n1,760,\"Oslo, N\",10,10,7\n", 0,
       {"\n1,760,\"Oslo, N\",10,10,7,"}, {kDefaultsNote}, 2},
      {"ScenariosMissingColumn", {"scenarios"}, "mw,rrup,vs30,period\n7,10,760,1\n", 1, {}, {"line 1 (the header): no column named rjb"}},
      {"ScenariosOptionsForMissingColumns", {"scenarios", "--vs30", "760", "--period", "1", "--frv", "1"},
       "id,mw,rrup,rjb\na,7,10,10\n", 0, {"id,mw,rrup,rjb,imt,y,sigma,tau,sigt,sigarb,interpolated\na,7,10,10,SA(1.0),"},
       {"note: standard input: no column for fnm, ztor, dip and z25: the defaults Fnm 0,"}, 2},
      {"ScenariosMissingColumnNamesItsOption", {"scenarios", "--vs30", "760"}, "mw,rrup,rjb\n7,10,10\n", 1, {},
       {"line 1 (the header): no column named period; the input needs the columns mw, rrup, rjb, vs30 and period (the "
        "header has 3 fields, taking the comma as separator; --delimiter gives another), or for one it lacks the option "
        "of its name (--period)"}, 0},
      {"ScenariosImpossibleOption", {"scenarios", "--rrup", "5", "--rjb", "6"}, kGood, 2, {},
       {"--rjb: Rjb must not exceed Rrup (found Rjb 6, Rrup 5)"}, 0},
      {"ScenariosOptionOfOnePeriod", {"scenarios", "--period", "1,2"}, kGood, 2, {}, {"--period: one period for the rows"}, 0},
      {"ScenariosOptionPeriodMissing", {"scenarios", "--vs30", "760", "--period", "0.33", "--exact-periods"},
       "mw,rrup,rjb\n7,10,10\n", 1, {}, {"--period: the coefficient table has no row for period 0.33"}, 0},
      {"ScenariosOptionPeriodBeyondTheTable", {"scenarios", "--vs30", "760", "--period", "SA(20)"}, "mw,rrup,rjb\n7,10,10\n",
       1, {}, {"--period: period 20 lies outside the table's spectral periods, 0.01 to 10 s"}, 0},
      {"ScenariosOptionPeriodInterpolated", {"scenarios", "--vs30", "760", "--period", "0.33"}, "mw,rrup,rjb\n7,10,10\n",
       0, {"mw,rrup,rjb,imt,y,sigma,tau,sigt,sigarb,interpolated\n7,10,10,SA(0.33),", ",1\n"},
       {"note: results at 0.33 s are interpolated"}, 2},
      {"ScenariosMalformedValue", {"scenarios"}, kGood + "b,7,10,10,abc,1\nc,7,10,10,760,1\n", 1, {"\na,7,10,10,760,1,"},
       {"standard input, line 3, column vs30: found \"abc\": not a number"}, 2},
      {"ScenariosNaN", {"scenarios"}, kGood + "b,7,NaN,10,760,1\n", 1, {}, {"line 3, column rrup: found \"NaN\": NaN and infinities are refused"}, 2},
      {"ScenariosFieldCount", {"scenarios"}, kGood + "b,7,10,10,760\n", 1, {}, {"line 3: 5 fields where the header has 6"}, 2},
      {"ScenariosUnclosedQuote", {"scenarios"}, kGood + "\"b,7,10,10,760,1\n", 1, {}, {"line 3: a quoted field is not closed"}, 2},
      {"ScenariosImpossible", {"scenarios"}, kGood + "b,7,10,11,760,1\n", 1, {}, {"line 3: Rjb must not exceed Rrup (found Rjb 11, Rrup 10)"}, 2},
      {"ScenariosMissingPeriod", {"scenarios", "--exact-periods"}, kGood + "b,7,10,10,760,0.33\n", 1, {},
       {"line 3: the coefficient table has no row for period 0.33; its periods are 0.01"}, 2},
      {"ScenariosInterpolated", {"scenarios"}, kGood + "b,7,10,10,760,0.33\nc,7,10,10,760,SA(0.6)\nd,7,10,10,760,1.2\ne,7,10,10,760,0.6\n", 0,
       {",imt,y,sigma,tau,sigt,sigarb,interpolated\n", "\na,7,10,10,760,1,SA(1.0),0.24633636,0.5916726,0.33,0.677478,0.6863501,0\n",
        "\nc,7,10,10,760,SA(0.6),SA(0.6),0.41547382,0.558782,0.31539592,0.64164966,0.6499034,1\n", "\nb,7,10,10,760,0.33,SA(0.33),",
        "\nd,7,10,10,760,1.2,SA(1.2),"},
       {"note: results at 0.33, 0.6 and 1.2 s are interpolated between the table's periods (4 rows; --exact-periods refuses"}, 6},
      {"ScenariosBeyondTheTablesPeriods", {"scenarios"}, kGood + "b,7,10,10,760,20\n", 1, {},
       {"line 3: period 20 lies outside the table's spectral periods, 0.01 to 10 s"}, 2},
      {"ScenariosBetweenPeakMotions", {"scenarios"}, kGood + "b,7,10,10,760,-0.5\n", 1, {},
       {"line 3: the coefficient table has no row for period -0.5"}, 2},
      {"ScenariosJsonInterpolated", {"scenarios", "--format", "json"}, "mw,rrup,rjb,vs30,period\n7,10,10,760,0.6\n7,10,10,760,0.5\n", 0,
       {"\"imt\":\"SA(0.6)\",\"y\":0.41547382,", "\"interpolated\":true}\n", "\"interpolated\":false}\n"}, {"note: results at 0.6 s"}, 2},
      {"ScenariosOutsideRange", {"scenarios"}, kGood + "b,2.5,10,10,760,1\nc,9,10,10,760,1\n", 0, {},
       {"warning: standard input, line 3: Mw 2.5 lies outside 3.0 to 8.5", "(2 rows in all)"}, 4},
      {"ScenariosEmpty", {"scenarios"}, "\n\n", 1, {}, {"the input is empty"}},
      {"ScenariosNoFile", {"scenarios", "none.csv"}, "", 1, {}, {"cannot open none.csv: No such file or directory"}},
      {"ScenariosCrLfAndBlankLines", {"scenarios"}, "mw,rrup,rjb,vs30,period\r\n\r\n7,10,10,760,pga\r\n", 0, {"\n7,10,10,760,pga,PGA,"}, {kDefaultsNote}, 2},
      {"ScenariosIntensityMeasureNames", {"scenarios"}, "mw,rrup,rjb,vs30,period\n7,10,10,760,SA(0.2)\n7,10,10,760,sa(1)\n7,10,10,760,PGV\n",
       0, {"\n7,10,10,760,SA(0.2),SA(0.2),", "\n7,10,10,760,sa(1),SA(1.0),", "\n7,10,10,760,PGV,PGV,"}, {kDefaultsNote}, 4},
      {"ScenariosJsonIntensityMeasure", {"scenarios", "--format", "json"}, "mw,rrup,rjb,vs30,period\n7,10,10,760,sa(0.2)\n", 0,
       {"\"period\":0.2,\"imt\":\"SA(0.2)\",\"y\":"}, {kDefaultsNote}, 1},
      {"ScenariosMalformedIntensityMeasure", {"scenarios"}, kGood + "b,7,10,10,760,SA(0)\n", 1, {},
       {"line 3, column period: found \"SA(0)\": SA(T) takes a period above 0 s: found 0"}, 2},
      {"TrellisIntensityMeasureNames", {"trellis", "--mw", "6", "--period", "SA(1.0),pga", "--points", "1"}, "", 0,
       {"\n6,1,SA(1.0),spectral,g,", "\n6,0,PGA,PGA,g,"}, {}, 3},
      {"TrellisMalformedPeriod", {"trellis", "--mw", "6", "--period", "SA(x)"}, "", 2, {},
       {"--period: found \"SA(x)\": SA(T) takes a number of seconds, as in SA(0.2)"}},

      // What a table holds.
      {"Info", {"info"}, "", 0,
       {std::string("vesk              ") + vesk::kVersion + "\n", "coefficient file  VESK_COEFS.TXT\n", "size              4761 bytes\n",
        "SHA-256           84ac6276e8e1154d144cce10d09c343859ec9a3064008df26ed44e47b5edd57b\n",
        "rows              24: 21 spectral (0.01 to 10 s), PGA, PGV, PGD\n",
        "interpolation     any period from 0.01 to 10 s, between the spectral periods; none beyond them;",
        "validity ranges   Mw 3.0 to 8.5, Rrup and Rjb 0 to 300 km",
        "physical limits   Mw from 10, Ztor above 50 km, Vs30 below 50 m/s or above 5000 m/s, Z25 above 20 km (beyond:",
        "\nrow,period,imt,kind,unit\n1,0.01,SA(0.01),spectral,g\n",
        "\n14,1,SA(1.0),spectral,g\n", "\n22,0,PGA,PGA,g\n", "\n24,-2,PGD,PGD,cm\n"},
       {}, 35},
      {"InfoJson", {"info", "--format", "json"}, "", 0,
       {std::string("{\"vesk\":\"") + vesk::kVersion + "\",\"file\":\"VESK_COEFS.TXT\",\"bytes\":4761,\"sha256\":\"84ac6276",
        "\"interpolation\":{\"shortest\":0.01,\"longest\":10},\"validity_ranges\":[{\"input\":\"Mw\",\"unit\":\"\",\"low\":3,\"high\":8.5},",
        "{\"row\":23,\"period\":-1,\"imt\":\"PGV\",\"kind\":\"PGV\",\"unit\":\"cm/s\"}",
        "\"physical_limits\":[{\"input\":\"Mw\",\"unit\":\"\",\"low\":null,\"high\":10,\"high_included\":false},"},
       {}},
      {"InfoMissingFile", {"info", "--coefs", "none.txt"}, "", 1, {}, {"vesk info: cannot open none.txt: No such file or directory"}, 0},
      {"InfoMalformedFile", {"info", "--coefs", "."}, "", 1, {}, {"vesk info: cannot open .: it is a folder"}, 0},

      // The check of the working folder's (shipped) file.
      {"CheckClean", {"check"}, "", 0, {"row,line,period,kind,unit\n1,6,0.01,spectral,g\n", "\n22,27,0,PGA,g\n", "\n23,28,-1,PGV,cm/s\n"},
       {"VESK_COEFS.TXT: clean"}, 25},
  };
#ifdef VESK_WITH_PLOT
  // A figure takes the options of the subcommand that computes it, with
  // the same meaning and exit status; a figure that fails leaves no file.
  const std::vector<std::string> nothing = {"VESK_COEFS.TXT"};
  // The list called nothing still names the coefficient file, because the test writes it before
  // the run: a refused figure must add neither its image nor its --data file. Figures go to the -o
  // file, so 0 lines are expected on standard output. PlotDataIsTheFigure spells one file in two
  // ways, f.png and ./f.png, and both must be recognised as the same. PlotDeaggTooManyPanels names
  // r.csv, which is not in the folder, so its refusal must not depend on opening the list.
  const std::vector<CliCase> plot = {
      {"PlotTrellisNamedPeriod", {"plot", "trellis", "--mw", "6", "--period", "PGA", "-o", "a.svg"}, "", 0, {}, {}, 0,
       {"VESK_COEFS.TXT", "a.svg"}},
      {"PlotTrellisMissingPeriod", {"plot", "trellis", "--mw", "6", "--period", "0.17", "--exact-periods", "-o", "e.svg", "--data", "e.csv"}, "", 1, {},
       {"vesk plot trellis: the coefficient table has no row for period 0.17; its periods are 0.01, 0.02"}, 0, nothing},
      {"PlotCompareMissingPeriod", {"plot", "compare", "VESK_COEFS.TXT", "VESK_COEFS.TXT", "--period", "1,0.33", "--exact-periods", "-o", "c.png"}, "", 1,
       {}, {"VESK_COEFS.TXT: the coefficient table has no row for period 0.33"}, 0, nothing},
      {"PlotSpectrumImpossible", {"plot", "spectrum", "--vs30", "-5", "-o", "s.svg"}, "", 1, {}, {"Vs30 must be above 0"}, 0, nothing},
      {"PlotTrellisImpossible", {"plot", "trellis", "--vs30", "0", "-o", "t.png", "--data", "t.csv"}, "", 1, {},
       {"Vs30 must be above 0"}, 0, nothing},
      {"PlotTrellisRjbAboveRrup", {"plot", "trellis", "--rrup", "1:300", "--rjb", "2:300", "-o", "t.png"}, "", 1, {},
       {"Rjb must not exceed Rrup"}, 0, nothing},
      {"PlotMissingCoefficientFile", {"plot", "sigma", "--coefs", "none.txt", "-o", "s.png"}, "", 1, {}, {"none.txt", "No such file"},
       0, nothing},
      {"PlotTrellisOutsideRange", {"plot", "trellis", "--mw", "6", "--period", "1", "--rrup", "100:1000", "--points", "3", "-o", "t.svg"},
       "", 0, {}, {"warning: Rrup 316.22775 km lies outside 0 to 300 km", "(2 points in all)"}, 0, {"VESK_COEFS.TXT", "t.svg"}},
      {"PlotUnknownKind", {"plot", "histogram", "-o", "h.png"}, "", 2, {}, {"unknown kind \"histogram\""}, 0, nothing},
      {"PlotEmptyMagnitudes", {"plot", "trellis", "--mw", "", "-o", "f.png"}, "", 2, {}, {"--mw: found \"\": no number given"}, 0,
       nothing},
      {"PlotSpectrumMalformedDistance", {"plot", "spectrum", "--rrup", "10,abc", "-o", "f.svg"}, "", 2, {},
       {"--rrup: found \"abc\": not a number"}, 0, nothing},
      {"PlotInfiniteInput", {"plot", "spectrum", "--vs30", "inf", "-o", "f.svg"}, "", 2, {}, {"NaN and infinities are refused"}, 0,
       nothing},
      {"PlotSigmaTwoMagnitudes", {"plot", "sigma", "--mw", "5,6", "-o", "f.png"}, "", 2, {}, {"one magnitude"}, 0, nothing},
      {"PlotRangeWithoutColon", {"plot", "trellis", "--rrup", "10", "-o", "f.png"}, "", 2, {}, {"expected FIRST:LAST"}, 0, nothing},
      {"PlotNotAFigureName", {"plot", "trellis", "-o", "f.pdf"}, "", 2, {}, {"must end in .svg or .png"}, 0, nothing},
      {"PlotTooNarrow", {"plot", "trellis", "-o", "f.png", "--width", "100"}, "", 2, {}, {"--width"}, 0, nothing},
      {"PlotDataIsTheFigure", {"plot", "trellis", "-o", "f.png", "--data", "./f.png"}, "", 2, {}, {"must be different files"}, 0,
       nothing},
      {"PlotHelp", {"plot", "trellis", "--help"}, "", 0, {"--share-y", "--no-bands", "--rjb", "=50", "Mw 3.0 to 8.5"}, {}},
      // The hazard kinds read a rupture list as `vesk hazard` reads it.
      {"PlotHazardFromStandardInput", {"plot", "hazard", "--ruptures", "-", "--imt", "PGA", "-o", "h.svg"}, kRuptures, 0, {},
       {}, 0, {"VESK_COEFS.TXT", "h.svg"}},
      {"PlotHazardNegativeRate", {"plot", "hazard", "--ruptures", "-", "--imt", "0", "-o", "h.png", "--data", "h.csv"},
       "site,mw,rrup,rjb,vs30,rate\nS1,6,10,10,760,-1\n", 1, {},
       {"vesk plot hazard: standard input, line 2, column rate: found \"-1\": an annual rate must be"}, 0, nothing},
      {"PlotHazardUnknownSite", {"plot", "hazard", "--ruptures", "-", "--imt", "0", "--site", "S9", "-o", "h.png"}, kRuptures,
       1, {}, {"has no site \"S9\"; its sites are S1, S2"}, 0, nothing},
      {"PlotHazardMissingPeriod", {"plot", "hazard", "--ruptures", "-", "--imt", "0.17", "--exact-periods", "-o", "h.png"}, kRuptures, 1, {},
       {"vesk plot hazard: the coefficient table has no row for period 0.17"}, 0, nothing},
      {"PlotUhsPgv", {"plot", "uhs", "--ruptures", "-", "--imt", "0,-1", "-o", "u.png"}, kRuptures, 2, {},
       {"--imt: -1 (PGV): a uniform-hazard spectrum draws SA and PGA (0) only"}, 0, nothing},
      {"PlotDeaggFromStandardInput", {"plot", "deagg", "--ruptures", "-", "--imt", "0", "-o", "d.png"}, kRuptures, 2, {},
       {"--deagg: reads the rupture list twice"}, 0, nothing},
      {"PlotDeaggTooManyPanels", {"plot", "deagg", "--ruptures", "r.csv", "--imt", "0,0.2,1", "--site", "S1,S2,S3", "-o",
       "d.png"}, "", 2, {}, {"--site: the figure draws at most 2 sites at these periods"}, 0, nothing},
      {"PlotHazardHelp", {"plot", "deagg", "--help"}, "", 0, {"--ruptures", "--deagg YEARS=2475", "--site", "--epsilon-bin"}, {}},
  };
  // Put at the end, after the cases that run in any build; their names must not repeat one from
  // the first list.
  all.insert(all.end(), plot.begin(), plot.end());
#endif
  return all;
}

// Adds nothing to the GoogleTest base, which supplies GetParam; there is no state for one case to
// leave to the next.
class Cli : public ::testing::TestWithParam<CliCase> {};

// Carries out one case from set-up to checks. The checks are EXPECTs, so a case that fails one
// still reports the others, and a wrong status appears together with the missing text.
TEST_P(Cli, Case) {
  // A reference is enough: GoogleTest keeps the parameter for as long as the test runs.
  const CliCase& c = GetParam();
  // A new folder for each case, because the file check below compares the whole listing; a figure
  // left by another case would break it.
  TempFolder folder;
  // Stored under the name that the tool looks for when --coefs is absent, so most cases need not
  // mention it. It has to be there before the run.
  write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
  // The folder is passed as the place to run in, which is what makes relative names such as
  // none.txt or a.svg resolve inside it.
  ProgramRun run = run_tool(VESK_TOOL, folder.path(), c.arguments, c.standard_input);
  // Standard error is attached because it usually holds the reason for an unexpected status.
  EXPECT_EQ(run.exit_status, c.exit_status) << run.standard_error;
  // Each text is searched from the start of the output, so neither their order nor a repeated
  // match is noticed. The full output is printed on failure to show what came in place of the
  // text.
  for (const std::string& text : c.output_has) EXPECT_NE(run.standard_output.find(text), std::string::npos) << text << "\nin\n" << run.standard_output;
  for (const std::string& text : c.error_has) EXPECT_NE(run.standard_error.find(text), std::string::npos) << text << "\nin\n" << run.standard_error;
  // Zero must pass this test, since cases expecting no output rely on it; a negative count
  // switches the check off.
  if (c.output_lines >= 0) {
    // Counts line ends rather than lines, so a last line without its line end is not counted:
    // "a\nb" gives 1.
    EXPECT_EQ(std::count(run.standard_output.begin(), run.standard_output.end(), '\n'), c.output_lines) << run.standard_output;
  }
  // Keeps successful runs silent: a new note or warning would fail here even though the status and
  // output still match. Failing runs are left out, as their message belongs on standard error.
  if (c.exit_status == 0 && c.error_has.empty()) { EXPECT_EQ(run.standard_error, ""); }
  // An empty list means that the case says nothing about files, not that the folder should be
  // empty, which it cannot be.
  if (!c.files.empty()) {
    std::vector<std::string> files;
    // Lists the top level only, with a subfolder counted as one name. The path turns into a
    // std::string without a call because its native string is one, as on POSIX systems.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) files.push_back(entry.path().filename());
    // A directory is iterated in no specified order, so the names are sorted before comparing. The
    // order is by character code, capitals first, which is why the cases put VESK_COEFS.TXT before
    // a.svg.
    std::sort(files.begin(), files.end());
    // Equality of the whole list catches a file too many, such as a partial figure left after a
    // failure, as well as a missing one.
    EXPECT_EQ(files, c.files);
  }
}

// Creates the tests, with names such as Tool/Cli.Case/Spectrum that can be given to
// --gtest_filter. Without the naming function they would be numbered by position, and a case
// inserted in the middle would rename those after it.
INSTANTIATE_TEST_SUITE_P(Tool, Cli, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

}  // namespace
