// `vesk hazard` on small rupture lists: one rupture at one site against
// rate x P from the median and sigma that `vesk scenarios` prints, for each
// truncation; two lists together against each alone; the same bytes for
// any number of threads; the uniform-hazard levels; refused inputs.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/coefficient_files.h"
#include "support/program_run.h"
#include "support/records.h"
#include "support/tool_run.h"

namespace {

// The printed results are 32-bit reals, written with the fewest digits
// that read back to them.
double read_float(const std::string& text) {
  // Parsing as a float and then widening gives exactly the 32-bit value the tool held. Parsing the
  // same text as a double would give a nearby but different number, too far off for the 1e-12
  // tolerances used below. If nothing can be parsed, the value stays 0.
  float value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

class HazardTool : public ::testing::Test {
 protected:
  // Runs before each test, on a fixture made afresh for it, so a test may add or replace files
  // without touching another. Tests that need other coefficients write their own file and name it
  // with --coefs.
  void SetUp() override { write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT")); }

  // Replaces ruptures.csv at each call, so a test that goes on to use the file finds the list of
  // the latest call. The arguments are taken by value, which leaves the caller's options unchanged
  // for its next run.
  ProgramRun hazard(const std::string& ruptures, std::vector<std::string> arguments) {
    write_file(folder.file("ruptures.csv"), ruptures);
    arguments.insert(arguments.begin(), {"hazard", "--ruptures", "ruptures.csv"});
    return run_tool(VESK_TOOL, folder.path(), arguments);
  }

  // ln y, sigt, sigarb and interpolated of `vesk scenarios` for the
  // scenario the rupture tests use, at period T.
  struct Printed {
    // mu is the natural logarithm of the printed median, because the tests below measure levels in
    // sigmas from it on a log scale.
    double mu = 0, sigt = 0, sigarb = 0;
    std::string interpolated;
  };
  Printed printed_scenario(const std::string& T) {
    // The magnitude, distances and Vs30 written here must be the same as in the rupture rows of
    // the tests that use the result, or their expected rates are those of another scenario.
    ProgramRun scenario =
        run_tool(VESK_TOOL, folder.path(), {"scenarios", "-"}, "mw,rrup,rjb,vs30,period\n6.5,12,10,540," + T + "\n");
    EXPECT_EQ(scenario.exit_status, 0) << scenario.standard_error;
    const auto printed = rows_of(scenario.standard_output);
    // An ASSERT macro can be used only in a function that returns void, so a bad output is
    // recorded with ADD_FAILURE and zeros are returned. The sizes are checked first because the
    // fields are then read by position.
    if (printed.size() != 2 || printed[1].size() < 12) {
      ADD_FAILURE() << scenario.standard_output;
      return {};
    }
    // The five input columns come first, then imt at 5, y at 6, sigma at 7, tau at 8, sigt at 9,
    // sigarb at 10 and interpolated at 11.
    return {std::log(read_float(printed[1][6])), read_float(printed[1][9]), read_float(printed[1][10]), printed[1][11]};
  }

  TempFolder folder;
};

// 1 - Phi(e), written out here from the truncations' definitions.
double upper_tail(double e) { return 0.5 * std::erfc(e / std::sqrt(2.0)); }

TEST_F(HazardTool, OneRuptureAtOneSiteIsItsRateTimesTheProbabilityFromThePrintedMedianAndSigma) {
  const Printed printed = printed_scenario("0.2");
  const double mu = printed.mu, sigt = printed.sigt, sigarb = printed.sigarb;

  struct Case {
    std::string truncation, sigma;
  };
  // The truncations are both sides at n, none, and above only. The last case also changes the
  // sigma, so that --sigma is seen to reach the calculation.
  for (const Case& c : {Case{"3", "sigt"}, Case{"none", "sigt"}, Case{"upper:3", "sigt"}, Case{"2", "sigarb"}}) {
    SCOPED_TRACE(c.truncation + " " + c.sigma);
    // The levels 0.05:2:12 are a lowest value, a highest value and a count, which is why 13 rows
    // with the header are expected.
    ProgramRun run = hazard(
        "site,mw,rrup,rjb,vs30,rate\nS1,6.5,12,10,540,0.004\n",
        {"--imt", "0.2", "--levels", "0.05:2:12", "--truncation", c.truncation, "--sigma", c.sigma, "--years", "50"});
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    const auto rows = rows_of(run.standard_output);
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"site", "period", "imt", "level", "rate", "poe"}));
    const double sigma = c.sigma == "sigt" ? sigt : sigarb;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i][0], "S1");
      EXPECT_EQ(rows[i][1], "0.2");
      EXPECT_EQ(rows[i][2], "SA(0.2)");
      // The level's distance above the median in sigmas. The level is read back from the output,
      // so the test uses the value the tool printed and not its own spacing of the levels.
      const double e = (std::log(read_float(rows[i][3])) - mu) / sigma;
      double p = upper_tail(e);
      if (c.truncation == "3" || c.truncation == "2") {
        const double n = std::stod(c.truncation);
        // Cutting both tails leaves an area of 1 - 2Q(n), where Q is the upper tail, and the
        // result is scaled by it. For n = 3 and e = 0 this is (0.5 - 0.00135) / 0.9973 = 0.5, as
        // symmetry requires. Beyond n the probability is exactly 0 and below -n exactly 1.
        p = e >= n ? 0 : e <= -n ? 1 : (upper_tail(e) - upper_tail(n)) / (1 - 2 * upper_tail(n));
      } else if (c.truncation == "upper:3") {
        // Here only the upper tail is removed, so there is no case for low e, where the fraction
        // tends to 1 by itself. At e = 0 it is 0.49865 / 0.99865, about 0.4993, a little under a
        // half.
        p = e >= 3 ? 0 : (upper_tail(e) - upper_tail(3)) / (1 - upper_tail(3));
      }
      const double rate = read_double(rows[i][4]);
      EXPECT_NEAR(rate, 0.004 * p, 1e-12 * 0.004) << rows[i][3];
      // The chance of at least one event in 50 years for a Poisson process. If every event
      // exceeded the level, the rate would be 0.004 and the chance 1 - exp(-0.2), about 0.181. The
      // printed rate is used, so this checks the poe column against its own row.
      EXPECT_NEAR(read_double(rows[i][5]), 1 - std::exp(-50 * rate), 1e-15) << rows[i][3];
    }
  }
}

TEST_F(HazardTool, TwoRuptureListsTogetherAreTheSumOfEachAlone) {
  const std::string header = "site,mw,rrup,rjb,vs30,rate\n";
  const std::string first = "S1,6.0,8,6,400,0.01\n", second = "S1,7.2,40,38,400,0.001\n";
  // Two periods of 20 levels each give 40 rows, and the header makes the 41 expected below.
  const std::vector<std::string> options = {"--imt", "0,1", "--levels", "0.01:2:20"};
  ProgramRun alone_first = hazard(header + first, options), alone_second = hazard(header + second, options),
             together = hazard(header + first + second, options);
  ASSERT_EQ(together.exit_status, 0) << together.standard_error;
  const auto a = rows_of(alone_first.standard_output), b = rows_of(alone_second.standard_output),
             both = rows_of(together.standard_output);
  ASSERT_EQ(both.size(), 41u);
  ASSERT_EQ(a.size(), both.size());
  ASSERT_EQ(b.size(), both.size());
  for (std::size_t i = 1; i < both.size(); ++i) {
    // Exact equality is meant: the sum of the two rates is a single rounded addition here, and the
    // tool must arrive at the same double. A tolerance would hide a difference in the last digit.
    EXPECT_EQ(read_double(both[i][4]), read_double(a[i][4]) + read_double(b[i][4])) << i;
  }
}

TEST_F(HazardTool, AnyNumberOfThreadsWritesTheSameBytes) {
  // 6,000 rows over 7 sites, several blocks of input, sites interleaved.
  std::string ruptures = "site,mw,rrup,rjb,frv,dip,vs30,rate\n";
  // Rjb is 2 km below Rrup in each row, since a larger Rjb than Rrup is refused. The frv flag and
  // the dip change together with the parity of i, and the rates run from 1e-3 to 1e-6, so that the
  // order of adding can show in the last digits.
  for (int i = 0; i < 6000; ++i) {
    ruptures += "site" + std::to_string(i % 7) + "," + std::to_string(5.0 + (i % 31) * 0.1) + "," +
                std::to_string(3 + i % 97) + "," + std::to_string(1 + i % 97) + "," + std::to_string(i % 2) + "," +
                (i % 2 ? "45" : "90") + "," + std::to_string(300 + i % 500) + ",1e-" + std::to_string(3 + i % 4) + "\n";
  }
  const std::vector<std::string> options = {"--imt", "0,0.2,1", "--levels", "0.001:3:40"};
  std::vector<std::string> outputs;
  // Floating-point addition is not associative, so sums put together in whatever order the threads
  // finish could differ in their last digits. Equal bytes require a result that does not depend on
  // that order.
  for (const char* threads : {"1", "2", "7"}) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"--threads", threads});
    ProgramRun run = hazard(ruptures, arguments);
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    outputs.push_back(run.standard_output);
  }
  // 7 sites, 3 periods and 40 levels give 840 rows, plus the header.
  EXPECT_EQ(rows_of(outputs[0]).size(), 1u + 7 * 3 * 40);
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[2], outputs[0]);
}

TEST_F(HazardTool, UniformHazardLevelsSayTheirBounds) {
  // The return periods are chosen to meet each kind of bound. The 475 years in the middle are a
  // rate of about 0.0021, below the rupture's 0.01, so the curve crosses it between two levels.
  ProgramRun run = hazard("site,mw,rrup,rjb,vs30,rate\nS1,6.5,10,8,760,0.01\n",
                          {"--imt", "0", "--levels", "0.001:3:40", "--uhs", "10,475,1000000"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  const auto rows = rows_of(run.standard_output);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"site", "period", "imt", "return_period", "level", "bound"}));
  // 10 years is a rate of 0.1, above the rupture's 0.01: below the lowest level.
  EXPECT_EQ(rows[1][4], "0.001");
  EXPECT_EQ(rows[1][5], "at_most");
  EXPECT_EQ(rows[2][5], "interpolated");
  // 10^-6 a year lies beyond the last level the truncated curve reaches.
  EXPECT_EQ(rows[3][5], "at_least");
}

// A period between the table's: the rate from the interpolated median and
// sigma that `vesk scenarios` prints, and a note that names the period.
TEST_F(HazardTool, APeriodBetweenTheTablesIsInterpolatedAsEverywhere) {
  const Printed printed = printed_scenario("0.6");
  // Makes sure the period really falls between rows of the table; with a row of its own at 0.6 s
  // the test would say nothing about interpolation.
  ASSERT_EQ(printed.interpolated, "1");
  const double mu = printed.mu, sigt = printed.sigt;
  // The row repeats the scenario of printed_scenario, and without truncation the expected
  // probability is the plain upper tail. The period is given here by its name, SA(0.6), instead of
  // a bare number.
  ProgramRun run = hazard("site,mw,rrup,rjb,vs30,rate\nS1,6.5,12,10,540,0.004\n",
                          {"--imt", "SA(0.6)", "--levels", "0.05:2:5", "--truncation", "none"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  // The note goes to standard error, so the table on standard output can still be read by another
  // program.
  EXPECT_NE(run.standard_error.find("vesk hazard: note: results at 0.6 s are interpolated between the table's periods"),
            std::string::npos)
      << run.standard_error;
  const auto rows = rows_of(run.standard_output);
  ASSERT_EQ(rows.size(), 6u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const double e = (std::log(read_float(rows[i][3])) - mu) / sigt;
    EXPECT_NEAR(read_double(rows[i][4]), 0.004 * upper_tail(e), 1e-12 * 0.004) << rows[i][3];
  }
}

TEST_F(HazardTool, RefusesWhatItCannotUseAndWritesNothing) {
  struct Case {
    std::string ruptures;
    std::vector<std::string> options;
    // The cases expect 1 when the files, or the periods asked of the table, cannot be used, and 2
    // when an option's own value is malformed.
    int exit_status;
    std::string message;
  };
  const std::string good = "site,mw,rrup,rjb,vs30,rate\nS1,6.5,10,8,760,0.01\n";
  // The negative rate stands in the second row, after a good one, so the run must find it before
  // it writes the results of the first. The Rjb of 12 against an Rrup of 10 is a fault of the two
  // values together, not of either alone.
  const Case cases[] = {
      {"mw,rrup,rjb,vs30,rate\n6.5,10,8,760,0.01\n", {"--imt", "0"}, 1, "no column named site"},
      {"site,mw,rrup,rjb,vs30\nS1,6.5,10,8,760\n", {"--imt", "0"}, 1, "no column named rate"},
      {"site,mw,rrup,rjb,vs30,period,rate\nS1,6.5,10,8,760,0,0.01\n", {"--imt", "0"}, 1, "the periods come from --imt"},
      {"site,mw,rrup,rjb,vs30,rate\nS1,6.5,10,8,760,0.01\nS2,6.5,10,8,760,-0.01\n",
       {"--imt", "0"},
       1,
       "ruptures.csv, line 3, column rate: found \"-0.01\": an annual rate must be a finite number, not negative"},
      {"site,mw,rrup,rjb,vs30,rate\nS1,6.5,10,12,760,0.01\n", {"--imt", "0"}, 1, "Rjb must not exceed Rrup"},
      {good, {"--imt", "0.33", "--exact-periods"}, 1, "no row for period 0.33"},
      {good, {"--imt", "0.2,20"}, 1, "period 20 lies outside the table's spectral periods, 0.01 to 10 s"},
      {good, {"--imt", "0", "--truncation", "upper"}, 2, "--truncation"},
      {good, {"--imt", "0", "--levels", "1:0.1:5"}, 2, "--levels"},
      {good, {"--imt", "0", "--years", "0"}, 2, "--years"},
      {good, {"--imt", "0", "--uhs", "-475"}, 2, "--uhs"},
      {good, {"--imt", "0", "--sigma", "tau"}, 2, "--sigma"},
      {"site,mw,rrup,rjb,vs30,rate\nS1,6.5,10,8,6000,0.01\n",
       {"--imt", "0"},
       1,
       "ruptures.csv, line 2: Vs30 6000 m/s is beyond any physical meaning"},
  };
  for (const Case& c : cases) {
    ProgramRun run = hazard(c.ruptures, c.options);
    EXPECT_EQ(run.exit_status, c.exit_status) << c.message << "\n" << run.standard_error;
    EXPECT_NE(run.standard_error.find(c.message), std::string::npos) << run.standard_error;
    EXPECT_EQ(run.standard_output, "") << c.message;
  }
}

// The header is read as vesk scenarios reads it, with its notes; --quiet
// silences them, and --allow-extreme lets a value beyond physical meaning through.
TEST_F(HazardTool, TellsWhatTheHeaderGaveAndTakesTheScenariosOptions) {
  // Z2.5 is headed in metres, so 1500 must be divided by 1000 to give 1.5 km, and the tool says
  // so. The column ztor_top is there to draw a warning, and leaving out frv and fnm draws the note
  // on their defaults.
  const std::string ruptures = "site,Mw,Rrup (km),rjb,vs30,Z2.5 (m),ztor_top,rate\nS1,6.5,10,8,760,1500,0,0.01\n";
  ProgramRun run = hazard(ruptures, {"--imt", "PGA", "--levels", "0.1"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  for (const char* told : {"vesk hazard: note: ruptures.csv: ", "divided by 1000 to give km",
                           "the defaults Frv 0, Fnm 0", "vesk hazard: warning: ruptures.csv: ", "ztor_top"})
    EXPECT_NE(run.standard_error.find(told), std::string::npos) << told << "\nin\n" << run.standard_error;
  const auto rows = rows_of(run.standard_output);
  ASSERT_EQ(rows.size(), 2u);
  // PGA has period 0 in the output, the same number that other tests pass to --imt for it.
  EXPECT_EQ(rows[1][1], "0");
  EXPECT_EQ(rows[1][2], "PGA");
  ProgramRun quiet = hazard(ruptures, {"--imt", "PGA", "--levels", "0.1", "--quiet"});
  EXPECT_EQ(quiet.exit_status, 0);
  EXPECT_EQ(quiet.standard_error, "");
  // Silencing the notes must leave the results as they were, the conversion of Z2.5 included.
  EXPECT_EQ(quiet.standard_output, run.standard_output);

  // The same row with Vs30 6000 is refused without the flag in the test of refusals above. With
  // --quiet the run may succeed without a word on standard error.
  ProgramRun extreme = hazard("site,mw,rrup,rjb,vs30,rate\nS1,6.5,10,8,6000,0.01\n",
                              {"--imt", "0", "--levels", "0.1", "--allow-extreme", "--quiet"});
  EXPECT_EQ(extreme.exit_status, 0) << extreme.standard_error;
  EXPECT_EQ(rows_of(extreme.standard_output).size(), 2u);
}

// A coefficient of infinity in the 1 s row: its results are not finite.
// Refused, naming the line and the row, in both forms of input; with
// --allow-nonfinite the curve at 1 s has no value and says so, the PGA's
// is whole; a deaggregation has no level to take.
TEST_F(HazardTool, NonFiniteResultsAreRefusedUnlessAllowed) {
  vesk::CoefficientTable table = example_table();
  // Only the 1 s row is changed, so the curve for period 0 in the same run stays finite and can be
  // told apart from the spoiled one.
  table.rows[example_row_index(1.0f)].c0 = std::numeric_limits<float>::infinity();
  write_file(folder.file("infinite.txt"), coefficient_file_text(table));
  const std::string ruptures = "site,mw,rrup,rjb,vs30,rate\nS1,6.5,10,8,760,0.01\n";
  const std::vector<std::string> options = {"--coefs", "infinite.txt", "--imt", "0,1", "--levels", "0.1,0.2"};
  ProgramRun refused = hazard(ruptures, options);
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.standard_error.find("ruptures.csv, line 2: "), std::string::npos) << refused.standard_error;
  EXPECT_NE(refused.standard_error.find("of the coefficient table (period 1): "), std::string::npos);
  EXPECT_NE(refused.standard_error.find("(--allow-nonfinite writes it)"), std::string::npos);
  EXPECT_EQ(refused.standard_output, "");

  write_file(folder.file("sites.csv"), "site,lon,lat\nA,0,0.05\n");
  // The list has its own name, list.csv, so ruptures.csv from the run above stays as it was. That
  // is also why the run below calls run_tool directly: hazard would write ruptures.csv and name
  // it.
  write_file(folder.file("list.csv"),
             "lon,lat,ztor,strike,dip,length,width,mw,rake,rate\n0,0,2,0,90,10,8,6.1,0,0.004\n");
  ProgramRun at_sites =
      run_tool(VESK_TOOL, folder.path(),
               {"hazard", "--ruptures", "list.csv", "--sites", "sites.csv", "--coefs", "infinite.txt", "--imt", "1"});
  EXPECT_EQ(at_sites.exit_status, 1);
  // With sites given apart, a fault belongs to a pair, so the message must name the line of the
  // rupture and the line of the site.
  EXPECT_NE(at_sites.standard_error.find("list.csv, line 2, site A (sites.csv, line 2): "), std::string::npos)
      << at_sites.standard_error;
  EXPECT_NE(at_sites.standard_error.find("of the coefficient table (period 1): "), std::string::npos);

  std::vector<std::string> allowed = options;
  allowed.push_back("--allow-nonfinite");
  ProgramRun curves = hazard(ruptures, allowed);
  ASSERT_EQ(curves.exit_status, 0) << curves.standard_error;
  const auto rows = rows_of(curves.standard_output);
  // Two periods of two levels each and the header.
  ASSERT_EQ(rows.size(), 5u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const bool one_second = rows[i][2] == "SA(1.0)";
    // Compares two truth values, so it fails both when a 1 s row has a number and when a PGA row
    // has nan.
    EXPECT_EQ(rows[i][4] == "nan", one_second) << curves.standard_output;
    EXPECT_EQ(rows[i][5] == "nan", one_second) << curves.standard_output;
  }
  // The options --uhs 475 go at the very end, because the erase below takes the last two arguments
  // off again to put --deagg in their place.
  allowed.insert(allowed.end(), {"--uhs", "475"});
  ProgramRun uhs = hazard(ruptures, allowed);
  ASSERT_EQ(uhs.exit_status, 0) << uhs.standard_error;
  // With no curve to read, the level is nan and the bound is none, so the row is still written and
  // the reader can see why it is empty.
  EXPECT_NE(uhs.standard_output.find("S1,1,SA(1.0),475,nan,none\n"), std::string::npos) << uhs.standard_output;
  allowed.erase(allowed.end() - 2, allowed.end());
  allowed.insert(allowed.end(), {"--deagg", "475"});
  ProgramRun deaggregation = hazard(ruptures, allowed);
  // The flag --allow-nonfinite is still among the arguments, yet a deaggregation fails at the site
  // and period without a curve, and nothing reaches standard output.
  EXPECT_EQ(deaggregation.exit_status, 1);
  EXPECT_NE(deaggregation.standard_error.find("site S1, SA(1.0): the curve has no value"), std::string::npos)
      << deaggregation.standard_error;
  EXPECT_EQ(deaggregation.standard_output, "");
}

// A deaggregation needs every curve whole: its refusal of a result that is
// not finite offers no --allow-nonfinite, which would not help; the
// curves' refusal does.
TEST_F(HazardTool, ADeaggregationsRefusalOfANonFiniteResultOffersNoFlag) {
  vesk::CoefficientTable table = example_table();
  table.rows[example_row_index(1.0f)].c0 = std::numeric_limits<float>::infinity();
  write_file(folder.file("infinite.txt"), coefficient_file_text(table));
  const std::string ruptures = "site,mw,rrup,rjb,vs30,rate\nS1,6.5,10,8,760,0.01\n";
  const std::string cause = "a coefficient out of the 32-bit range, or a scenario far beyond the model's";
  // Each pair holds the options that choose the output and the hint its refusal must end with.
  // Plain curves and uniform-hazard levels offer the flag; a deaggregation has an empty hint.
  for (const auto& [output, hint] :
       {std::pair<std::vector<std::string>, std::string>{{}, " (--allow-nonfinite writes it)"},
        {{"--uhs", "475"}, " (--allow-nonfinite writes it)"},
        {{"--deagg", "475"}, ""}}) {
    std::vector<std::string> options = {"--coefs", "infinite.txt", "--imt", "0,1", "--quiet"};
    options.insert(options.end(), output.begin(), output.end());
    // The curves' case has no options, so front may not be called on it and a fixed label is used
    // instead.
    SCOPED_TRACE(output.empty() ? "curves" : output.front());
    ProgramRun refused = hazard(ruptures, options);
    EXPECT_EQ(refused.exit_status, 1);
    // The newline closes the expected text, so in the deaggregation's case the message must end
    // right after the cause. Searching for the cause alone would also accept a message that still
    // offers the flag.
    EXPECT_NE(refused.standard_error.find(cause + hint + "\n"), std::string::npos) << refused.standard_error;
  }
}

TEST_F(HazardTool, TheDeaggregationSharesSumToOneAtTheUniformHazardLevel) {
  std::string ruptures = "site,mw,rrup,rjb,vs30,rate\n";
  // Both the site and the rate go by i % 3, so each site has one rate of its own: 1e-3 for S0,
  // 1e-4 for S1 and 1e-5 for S2. The magnitudes run from 5.0 to 8.2, which sets the limits for the
  // mean below.
  for (int i = 0; i < 3000; ++i) {
    ruptures += "S" + std::to_string(i % 3) + "," + std::to_string(5.0 + (i % 33) * 0.1) + "," +
                std::to_string(2 + i % 150) + "," + std::to_string(1 + i % 150) + ",500,1e-" +
                std::to_string(3 + i % 3) + "\n";
  }
  ProgramRun uhs = hazard(ruptures, {"--imt", "0,1", "--uhs", "2475"});
  ASSERT_EQ(uhs.exit_status, 0) << uhs.standard_error;
  const auto levels = rows_of(uhs.standard_output);
  // Three sites at two periods give six levels, and the header makes seven. These levels are what
  // the deaggregation must reproduce for the same return period.
  ASSERT_EQ(levels.size(), 7u);
  std::vector<std::string> outputs;
  for (const char* threads : {"1", "5"}) {
    ProgramRun run = hazard(ruptures, {"--imt", "0,1", "--deagg", "2475", "--threads", threads});
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    outputs.push_back(run.standard_output);
  }
  EXPECT_EQ(outputs[1], outputs[0]);
  const auto rows = rows_of(outputs[0]);
  ASSERT_GT(rows.size(), 1u);
  EXPECT_EQ(rows[0].size(), 16u);
  // Each site and period: the level --uhs gives, shares that sum to 1, the
  // mean magnitude within the rows' range.
  for (std::size_t k = 1; k < levels.size(); ++k) {
    double sum = 0;
    for (const auto& row : rows) {
      // A deaggregation has many rows for each site and period, so those of one pair are picked
      // out here. The header passes through this loop too and is skipped because its first field
      // is the column's name, not a site.
      if (row[0] != levels[k][0] || row[1] != levels[k][1]) continue;
      // The level and its bound are compared as text: a deaggregation at 2475 years must be taken
      // at the very level that --uhs 2475 prints.
      EXPECT_EQ(row[4], levels[k][4]);
      EXPECT_EQ(row[5], levels[k][5]);
      sum += read_double(row[12]);
      EXPECT_GT(read_double(row[13]), 5.0);
      EXPECT_LT(read_double(row[13]), 8.3);
    }
    // The sum starts at 0, so a pair for which the deaggregation wrote no rows fails here as well.
    EXPECT_NEAR(sum, 1.0, 1e-12) << levels[k][0] << " " << levels[k][1];
  }
  // The end bins are open, but no distance lies below 0: the first
  // distance bin starts at 0.
  bool first_distance_bin = false;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_NE(rows[i][8], "-inf");
    first_distance_bin = first_distance_bin || rows[i][8] == "0";
  }
  EXPECT_TRUE(first_distance_bin);

  // A list on standard input is refused for a deaggregation as a wrong use of the command, with
  // status 2, although the list itself is good.
  ProgramRun from_standard_input =
      run_tool(VESK_TOOL, folder.path(), {"hazard", "--ruptures", "-", "--imt", "0", "--deagg", "475"}, ruptures);
  EXPECT_EQ(from_standard_input.exit_status, 2);
  EXPECT_NE(from_standard_input.standard_error.find("give it as a file"), std::string::npos);
}

TEST_F(HazardTool, WarnsOfRowsOutsideTheValidityRangesAndUsesThem) {
  // Two rows lie outside the range of Mw, and the warning names the first of them and counts both;
  // the row with Rrup 400 gets a warning of its own. All three belong to site A, so they end in
  // one curve of one level.
  ProgramRun run = hazard("site,mw,rrup,rjb,vs30,rate\nA,9,10,8,760,0.01\nA,9.1,10,8,760,0.01\nA,6,400,300,760,0.01\n",
                          {"--imt", "0", "--levels", "0.1"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_NE(run.standard_error.find("ruptures.csv, line 2: Mw 9 lies outside"), std::string::npos)
      << run.standard_error;
  EXPECT_NE(run.standard_error.find("(2 rows in all)"), std::string::npos) << run.standard_error;
  EXPECT_NE(run.standard_error.find("ruptures.csv, line 4: Rrup 400 km lies outside"), std::string::npos);
  EXPECT_EQ(rows_of(run.standard_output).size(), 2u);
}

}  // namespace

// ---- --ruptures LIST --sites SITES ----

class HazardSites : public HazardTool {
 protected:
  // Three ruptures, one of each faulting style, near three sites.
  const std::string list =
      "lon,lat,ztor,strike,dip,length,width,mw,rake,rate\n"
      "-118.5,34.2,5,120,40,20,15,6.7,90,0.001\n"
      "-118.3,34.0,2,30,90,10,8,6.1,0,0.004\n"
      "-118.6,34.3,0,300,60,30,12,7.1,-90,0.0005\n";
  // The sites differ in Vs30 as well as in place, so a value taken from the wrong site would
  // change the results.
  const std::string sites = "site,lon,lat,vs30\nA,-118.52,34.15,400\nB,-118.40,34.10,760\nC,-118.00,34.50,300\n";

  // Writes sites.csv and leaves ruptures.csv to hazard, which also puts its own arguments in
  // front. Both files stay in the folder after the run, and the test of the figure at the end
  // reads them again.
  ProgramRun hazard_at_sites(const std::string& ruptures, const std::string& site_list,
                             std::vector<std::string> arguments) {
    write_file(folder.file("sites.csv"), site_list);
    arguments.insert(arguments.begin(), {"--sites", "sites.csv"});
    return hazard(ruptures, arguments);
  }

  // The same ruptures as rupture-site rows, rupture by rupture, their
  // distances from `vesk distances`.
  std::string rows_from_distances() {
    write_file(folder.file("sites.csv"), sites);
    std::string rows;
    const auto lines = rows_of(list);
    for (std::size_t r = 1; r < lines.size(); ++r) {
      std::string json = "{";
      // The last column, the rate, is left out because it is not a field of a rupture and the
      // command would refuse it. The first rupture becomes {"lon": -118.5, "lat": 34.2, and so on
      // up to "rake": 90}.
      for (std::size_t c = 0; c + 1 < lines[0].size(); ++c)
        json += (c ? ", \"" : "\"") + lines[0][c] + "\": " + lines[r][c];
      write_file(folder.file("quake.json"), json + "}");
      ProgramRun distances = run_tool(VESK_TOOL, folder.path(), {"distances", "--rupture", "quake.json", "sites.csv"});
      EXPECT_EQ(distances.exit_status, 0) << distances.standard_error;
      std::istringstream out(distances.standard_output);
      std::string line;
      std::getline(out, line);
      // Each run writes a header, but the joined rows may have only one, so that of the first
      // rupture is kept, with rate added, and the others are read and dropped.
      if (r == 1) rows += line + ",rate\n";
      while (std::getline(out, line)) rows += line + "," + lines[r].back() + "\n";
    }
    return rows;
  }
};

TEST_F(HazardSites, GiveTheBytesOfTheRowsFormWithTheSameDistances) {
  // The rows must be made before the runs below, since both write their lists over the files in
  // the folder. The distances come through text, so equal bytes also require that the printed
  // 32-bit values read back unchanged.
  const std::string rows = rows_from_distances();
  const std::vector<std::string> common = {"--imt", "0,0.2,1", "--levels", "0.01:2:30"};
  for (const std::vector<std::string>& extra :
       std::vector<std::vector<std::string>>{{},
                                             {"--uhs", "475,2475"},
                                             {"--deagg", "475"},
                                             {"--truncation", "none", "--sigma", "sigarb"},
                                             {"--truncation", "upper:2", "--format", "json"}}) {
    std::vector<std::string> options = common;
    options.insert(options.end(), extra.begin(), extra.end());
    // The common options fill the first four places, so the fifth, if there is one, is the first
    // option of this case.
    SCOPED_TRACE(options.size() > 4 ? options[4] : "curves");
    ProgramRun from_rows = hazard(rows, options);
    ProgramRun from_sites = hazard_at_sites(list, sites, options);
    ASSERT_EQ(from_rows.exit_status, 0) << from_rows.standard_error;
    ASSERT_EQ(from_sites.exit_status, 0) << from_sites.standard_error;
    // Guards against two outputs that agree because both are empty or cut short.
    EXPECT_GT(from_sites.standard_output.size(), 100u);
    EXPECT_EQ(from_sites.standard_output, from_rows.standard_output);
  }
}

TEST_F(HazardSites, AnyNumberOfThreadsWritesTheSameBytes) {
  // 2,000 ruptures (several blocks of the list) over 11 sites.
  std::string ruptures = "lon,lat,ztor,strike,dip,length,width,mw,frv,fnm,rate\n";
  // The remainders keep each row within its ranges: the dip runs from 30 to 90, and frv and fnm
  // are 1 for different remainders of i by 3, so they are never both 1. Every third rupture has
  // neither.
  for (int i = 0; i < 2000; ++i) {
    ruptures += std::to_string(-118.9 + (i % 41) * 0.02) + "," + std::to_string(33.8 + (i % 37) * 0.02) + "," +
                std::to_string(i % 6) + "," + std::to_string((i * 37) % 360) + "," + std::to_string(30 + i % 61) + "," +
                std::to_string(2 + i % 30) + "," + std::to_string(2 + i % 15) + "," +
                std::to_string(5.0 + (i % 31) * 0.1) + "," + std::to_string(i % 3 == 1) + "," +
                std::to_string(i % 3 == 2) + ",1e-" + std::to_string(3 + i % 4) + "\n";
  }
  std::string site_list = "site,lon,lat,vs30,z25\n";
  for (int s = 0; s < 11; ++s)
    site_list += "s" + std::to_string(s) + "," + std::to_string(-118.8 + 0.07 * s) + "," +
                 std::to_string(34.1 - 0.03 * s) + "," + std::to_string(250 + 60 * s) + ",1.5\n";
  std::vector<std::string> outputs;
  // The last count is greater than the number of sites, 11, so some threads may find no site left
  // to work on.
  for (const char* threads : {"1", "3", "16"}) {
    ProgramRun run = hazard_at_sites(ruptures, site_list, {"--imt", "0,0.2,1", "--threads", threads});
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    outputs.push_back(run.standard_output);
  }
  // 11 sites, 3 periods and 40 levels give 1320 rows, plus the header. No levels are given here,
  // so the 40 is the tool's default count.
  EXPECT_EQ(rows_of(outputs[0]).size(), 1u + 11 * 3 * 40);
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[2], outputs[0]);
}

// 1,000 levels at one period fill the curves of a tile of sites every 32
// sites, which go through the ruptures before the next tile does: the
// first warning and the fault are still those of the first pair in the
// list's order. s0 lies 315 km from the second rupture, s39 as far from
// the first.
TEST_F(HazardSites, TheFirstPairInTheListsOrderIsNamedWhateverTheTiles) {
  // The two ruptures lie 4 degrees of longitude apart at latitude 45, about 315 km, which puts
  // each beyond the 300 km limit for a site that lies at the other.
  const std::string near_first = "10,45,2,0,90,10,8,6,0,0.01\n", near_last = "14,45,2,0,90,10,8,6,0,0.01\n";
  const std::string header = "lon,lat,ztor,strike,dip,length,width,mw,rake,rate\n";
  const auto site_list = [](const std::string& s0_vs30, const std::string& s39_vs30) {
    std::string text = "site,lon,lat,vs30\ns0,10,45," + s0_vs30 + "\n";
    // Sites s1 to s38 lie halfway between, at latitudes 45.11 to 45.48, close enough to both
    // ruptures to draw no distance warning. Starting from 10 + i keeps two digits after the point.
    // With s0 and s39 there are 40 sites, more than one tile of 32, so s39 falls in the second
    // tile.
    for (int i = 1; i < 39; ++i) text += "s" + std::to_string(i) + ",12,45." + std::to_string(10 + i) + ",400\n";
    return text + "s39,14,45," + s39_vs30 + "\n";
  };
  const std::string magnitude_10_5 = "14,45,2,0,90,10,8,10.5,0,0.01\n";
  struct Case {
    std::string ruptures, sites;
    int exit_status;
    std::string message;
  };
  const Case cases[] = {
      {header + near_first + near_last, site_list("400", "400"), 0,
       "warning: ruptures.csv, line 2, site s39 (sites.csv, line 41): Rrup 315.27786 km lies outside 0 to 300 km"},
      // The second rupture's Mw fails with every site, s39's Vs30 with every rupture.
      {header + near_first + magnitude_10_5, site_list("400", "-5"), 1,
       "ruptures.csv, line 2, site s39 (sites.csv, line 41): Vs30 must be above 0"},
      {header + near_first + magnitude_10_5, site_list("-5", "400"), 1,
       "ruptures.csv, line 2, site s0 (sites.csv, line 2): Vs30 must be above 0"},
  };
  for (const Case& c : cases) {
    for (const char* threads : {"1", "2"}) {
      // The 1000 levels are what bring the tile down to 32 sites; with few levels all 40 could
      // share one tile, and the order would not be put to the test.
      ProgramRun run =
          hazard_at_sites(c.ruptures, c.sites, {"--imt", "0", "--levels", "0.001:3:1000", "--threads", threads});
      EXPECT_EQ(run.exit_status, c.exit_status) << run.standard_error;
      EXPECT_NE(run.standard_error.find(c.message), std::string::npos) << threads << "\n" << run.standard_error;
    }
  }
}

// A: a result that is not finite at SA(1.0), found after the checks; B,
// the second site: a Vs30 refused by the checks. A's pair comes first,
// whichever is found first and however the threads share the sites.
TEST_F(HazardSites, AnEarlierSitesFaultAtAPeriodComesBeforeALaterSitesCheck) {
  vesk::CoefficientTable table = example_table();
  table.rows[example_row_index(1.0f)].c0 = std::numeric_limits<float>::infinity();
  write_file(folder.file("infinite.txt"), coefficient_file_text(table));
  const std::string one_rupture = "lon,lat,ztor,strike,dip,length,width,mw,rake,rate\n0,0,2,0,90,10,8,6.1,0,0.004\n";
  for (const char* threads : {"1", "2"}) {
    // Only the 1 s period is asked for, so A has no finite result to offer, and B's Vs30 of -5
    // would be refused by itself. With one rupture, the order of the pairs is simply that of the
    // sites.
    ProgramRun run = hazard_at_sites(one_rupture, "site,lon,lat,vs30\nA,0,0.05,400\nB,0,0.06,-5\n",
                                     {"--coefs", "infinite.txt", "--imt", "1", "--threads", threads});
    EXPECT_EQ(run.exit_status, 1) << run.standard_error;
    EXPECT_NE(run.standard_error.find("ruptures.csv, line 2, site A (sites.csv, line 2): "), std::string::npos)
        << threads << "\n"
        << run.standard_error;
    EXPECT_NE(run.standard_error.find("of the coefficient table (period 1): "), std::string::npos);
  }
}

TEST_F(HazardSites, SitesWithoutTheirOwnVs30TakeTheOption) {
  const std::string no_vs30 = "site,lon,lat\nA,-118.52,34.15\nB,-118.40,34.10\nC,-118.00,34.50\n";
  const std::string all_400 = "site,lon,lat,vs30\nA,-118.52,34.15,400\nB,-118.40,34.10,400\nC,-118.00,34.50,400\n";
  ProgramRun option = hazard_at_sites(list, no_vs30, {"--imt", "0", "--vs30", "400"});
  // The same Vs30 for all three sites makes the option and the column equivalent, so the two
  // tables must agree byte for byte.
  ProgramRun column = hazard_at_sites(list, all_400, {"--imt", "0"});
  ASSERT_EQ(option.exit_status, 0) << option.standard_error;
  EXPECT_EQ(option.standard_output, column.standard_output);
}

TEST_F(HazardSites, RefuseWhatTheyCannotUseAndWriteNothing) {
  struct Case {
    std::string ruptures, sites;
    std::vector<std::string> options;
    int exit_status;
    std::string message;
  };
  // Copies of the fixture's list and sites, so that each case spoils one of the two and keeps the
  // other good. The message then has to name the file that holds the fault.
  const std::string good_list = list, good_sites = sites;
  const Case cases[] = {
      {"lon,lat,ztor,strike,dip,length,width,mw,rake\n-118.5,34.2,5,120,40,20,15,6.7,90\n",
       good_sites,
       {},
       1,
       "ruptures.csv, line 1 (the header): no column named rate"},
      {"lon,lat,ztor,strike,dip,length,width,mw,rake,rate\n-118.5,34.2,5,120,40,20,15,6.7,90,0.1\n"
       "-118.5,34.2,5,120,120,20,15,6.7,90,0.1\n",
       good_sites,
       {},
       1,
       "ruptures.csv, line 3, column dip: found 120: Dip must lie in (0, 90] degrees"},
      {"lon,lat,ztor,strike,dip,length,width,mw,rake,rate\n-118.5,34.2,5,120,40,20,15,6.7,90,-1\n",
       good_sites,
       {},
       1,
       "ruptures.csv, line 2, column rate: found \"-1\": an annual rate must be a finite number, not negative"},
      {"lon,lat,ztor,strike,dip,length,width,mw,rake,frv,rate\n-118.5,34.2,5,120,40,20,15,6.7,90,0,0.1\n",
       good_sites,
       {},
       1,
       "column frv: found 0 with rake 90"},
      {good_list, "lon,lat,vs30\n-118.52,34.15,400\n", {}, 1, "sites.csv, line 1 (the header): no column named site"},
      {good_list,
       "site,lon,lat,vs30\nA,-118.52,34.15,400\nA,-118.4,34.1,400\n",
       {},
       1,
       "sites.csv, line 3: the site A is also on line 2"},
      {good_list, "site,lon,lat,vs30\nA,-118.52,95,400\n", {}, 1, "sites.csv, line 2, column lat: found 95"},
      {good_list, "site,lon,lat,vs30,rrup\nA,-118.52,34.15,400,3\n", {}, 1, "which this command sets itself"},
      {good_list,
       "site,lon,lat,vs30\nA,-118.52,34.15,-5\n",
       {},
       1,
       "ruptures.csv, line 2, site A (sites.csv, line 2): Vs30 must be above 0 (found Vs30 -5)"},
      {good_list, "site,lon,lat,vs30\n", {}, 1, "sites.csv: no sites after the header"},
      // 10,000 levels of one period: 1,677 sites fill the 2^24 values the curves may hold.
      {good_list,
       [] {
         std::string many = "site,lon,lat,vs30\n";
         for (int i = 0; i < 1700; ++i) many += "s" + std::to_string(i) + ",10,45,400\n";
         return many;
       }(),
       {"--levels", "0.001:3:10000"},
       1,
       "sites.csv, line 1679: more than 1677 sites, whose curves would hold more than the 16777216 values"},
  };
  for (const Case& c : cases) {
    // The period is common to all cases; a case adds options of its own only where its fault
    // depends on them, as with the 10000 levels.
    std::vector<std::string> options = {"--imt", "0"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    ProgramRun run = hazard_at_sites(c.ruptures, c.sites, options);
    EXPECT_EQ(run.exit_status, c.exit_status) << c.message << "\n" << run.standard_error;
    EXPECT_NE(run.standard_error.find(c.message), std::string::npos) << run.standard_error;
    EXPECT_EQ(run.standard_output, "") << c.message;
  }
  // The sites' own inputs are options of the sites' form only.
  ProgramRun rows_with_vs30 =
      hazard("site,mw,rrup,rjb,vs30,rate\nS1,6.5,10,8,760,0.01\n", {"--imt", "0", "--vs30", "400"});
  // The rows have their own vs30 column, and the option is refused as a wrong use of the command
  // instead of being overruled in silence by the column.
  EXPECT_EQ(rows_with_vs30.exit_status, 2);
  EXPECT_NE(rows_with_vs30.standard_error.find("--vs30"), std::string::npos) << rows_with_vs30.standard_error;
}

#ifdef VESK_WITH_PLOT
TEST_F(HazardSites, TheDeaggregationFigureTakesTheSitesAndItsDataIsTheTablesRowsOfItsSite) {
  // Besides giving the table to compare with, this run leaves ruptures.csv and sites.csv in the
  // folder, and the plot command below reads them, so it must come first.
  ProgramRun table = hazard_at_sites(list, sites, {"--imt", "PGA", "--deagg", "475"});
  ASSERT_EQ(table.exit_status, 0) << table.standard_error;
  ProgramRun figure = run_tool(VESK_TOOL, folder.path(),
                               {"plot", "deagg", "--ruptures", "ruptures.csv", "--sites", "sites.csv", "--imt", "PGA",
                                "--site", "B", "--deagg", "475", "-o", "deagg.png", "--data", "deagg.csv"});
  ASSERT_EQ(figure.exit_status, 0) << figure.standard_error;
  std::string rows_of_b;
  for (const std::string& line : lines_of(table.standard_output)) {
    // The first line is taken because nothing has been collected yet, which keeps the header;
    // after it only lines of site B are added.
    if (rows_of_b.empty() || line.starts_with("B,")) rows_of_b += line + "\n";
  }
  // More than two lines means the header and at least two rows, so the comparison below cannot
  // pass on a site without data.
  EXPECT_GT(lines_of(rows_of_b).size(), 2u);
  EXPECT_EQ(read_file(folder.file("deagg.csv")), rows_of_b);
}
#endif
