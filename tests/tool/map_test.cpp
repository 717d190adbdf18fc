// `vesk map` over a grid and over a file's sites: the library's bits at
// every point, the grid's points and order, threads, and its refusals.
#include <gtest/gtest.h>

#include <charconv>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/records.h"
#include "support/tool_run.h"
#include "tool/number_text.h"
#include "tool/rupture_file.h"
#include "vesk/coefficients.h"
#include "vesk/geometry.h"
#include "vesk/model.h"

using namespace vesk;

namespace {

// This text is both written to quake.json for the tool and parsed directly by the first test, so
// both sides of the comparison start from the same rupture.
constexpr const char* kQuake =
    R"({"lon": -118.5, "lat": 34.2, "ztor": 5, "strike": 120, "dip": 40, "length": 20, "width": 15, "mw": 6.7, "rake": 90})";

// Each test gets a folder of its own holding the coefficient file and the rupture, and the tool
// runs against that folder, which is why the tests can name quake.json without a path.
class MapTool : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(folder_.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
    write_file(folder_.file("quake.json"), kQuake);
  }
  // The arguments are taken by value because the subcommand and its rupture are put in front of
  // them. `input` becomes the tool's standard input, which matters to the tests that pass "--sites
  // -".
  ProgramRun map(std::vector<std::string> arguments, const std::string& input = "") {
    arguments.insert(arguments.begin(), {"map", "--rupture", "quake.json"});
    return run_tool(VESK_TOOL, folder_.path(), arguments, input);
  }
  TempFolder folder_;
};

// Every row: the grid point (rows of constant latitude from LAT0, the ends
// exact), its distances and the model's results, as the library gives them.
TEST_F(MapTool, EveryGridPointHasTheLibrarysDistancesAndResults) {
  ProgramRun run = map({"--grid", "-119.2:-117.8:8,33.9:34.55:5", "--period", "0.2", "--vs30", "400"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  const std::vector<std::string> rows = lines_of(run.standard_output);
  // 8 longitudes times 5 latitudes give 40 points, and the header makes 41 lines.
  ASSERT_EQ(rows.size(), 41u);
  EXPECT_EQ(rows[0], "lon,lat,rrup,rjb,rx,vs30,z25,imt,y,sigma,tau,sigt,sigarb,interpolated");

  auto rupture = tool::parse_rupture(kQuake);
  auto table = read_coefficient_file(shipped_file_path("VESK_COEFS.TXT"));
  ASSERT_TRUE(rupture);
  ASSERT_TRUE(table);
  for (std::size_t k = 0; k < 40; ++k) {
    SCOPED_TRACE(rows[k + 1]);
    const std::vector<std::string> f = fields_of(rows[k + 1]);
    ASSERT_EQ(f.size(), 14u);
    // Longitude runs fastest: row k = 9 is i = 1, j = 1, the point -119, 34.0625.
    const std::size_t i = k % 8, j = k / 8;
    // The coordinates are compared as exact doubles, so the order of operations counts: the
    // fraction i / 7 is formed first, then scaled. The last point takes the written end itself,
    // since the sum could miss it by a final bit.
    const double lon = i == 7 ? -117.8 : -119.2 + (-117.8 - -119.2) * (static_cast<double>(i) / 7);
    const double lat = j == 4 ? 34.55 : 33.9 + (34.55 - 33.9) * (static_cast<double>(j) / 4);
    EXPECT_EQ(std::stod(f[0]), lon);
    EXPECT_EQ(std::stod(f[1]), lat);
    auto d = distances(*rupture, Site{lon, lat});
    ASSERT_TRUE(d);
    Scenario s = site_scenario(*rupture, *d);
    // Vs30 and the period are set after site_scenario has filled in the rest, standing for the two
    // command line options; Z25 stays as the library gave it.
    s.Vs30 = 400;
    s.T = 0.2f;
    auto r = evaluate(*table, s);
    ASSERT_TRUE(r);
    std::string expected;
    // Rx is narrowed to float before it is written, because the expected text has the digits of a
    // 32-bit real, as the other values do.
    for (float value : {s.Rrup, s.Rjb, static_cast<float>(d->Rx), s.Vs30, s.Z25}) {
      tool::append_real(expected, value);
      expected += ',';
    }
    expected += "SA(0.2)";
    for (float value : {r->Y, r->Sigma, r->Tau, r->SigT, r->SigArb}) {
      expected += ',';
      tool::append_real(expected, value);
    }
    // The last column is 0 because 0.2 s is not an interpolated period.
    expected += ",0";
    // The substring skips lon, lat and their two commas, which were checked as numbers above; the
    // rest must match as text, character for character.
    EXPECT_EQ(rows[k + 1].substr(f[0].size() + f[1].size() + 2), expected);
  }
}

// The map at a file's sites is the grid's at the same points, each site
// with its own Vs30 where it has one.
TEST_F(MapTool, AtTheSitesOfAFileItIsTheGridAtTheSamePoints) {
  ProgramRun grid = map({"--grid", "-118.6:-118.4:3,34.1:34.3:2", "--period", "1", "--vs30", "500"});
  ASSERT_EQ(grid.exit_status, 0) << grid.standard_error;
  std::string sites = "name,lon,lat,vs30\n";
  // This second file swaps lat and lon and has no vs30, so it passes only if columns are found by
  // name and --vs30 fills the gap.
  std::string sites_without_vs30 = "name,lat,lon\n";
  const std::vector<std::string> grid_rows = lines_of(grid.standard_output);
  for (std::size_t k = 1; k < grid_rows.size(); ++k) {
    const std::vector<std::string> f = fields_of(grid_rows[k]);
    // The coordinates are the grid's own printed text fed back in, so equal results also need that
    // text to lead back to the same point.
    sites += "p" + std::to_string(k) + "," + f[0] + "," + f[1] + ",500\n";
    sites_without_vs30 += "p" + std::to_string(k) + "," + f[1] + "," + f[0] + "\n";
  }
  ProgramRun at_sites = map({"--sites", "-", "--period", "1"}, sites);
  ASSERT_EQ(at_sites.exit_status, 0) << at_sites.standard_error;
  ProgramRun at_sites_default = map({"--sites", "-", "--period", "1", "--vs30", "500"}, sites_without_vs30);
  ASSERT_EQ(at_sites_default.exit_status, 0) << at_sites_default.standard_error;
  const std::vector<std::string> rows = lines_of(at_sites.standard_output);
  const std::vector<std::string> default_rows = lines_of(at_sites_default.standard_output);
  ASSERT_EQ(rows.size(), grid_rows.size());
  // The file's own columns come first, in the file's order. A vs30 among them is not written again
  // with the computed columns, which is why the two headers differ in its place.
  EXPECT_EQ(rows[0], "name,lon,lat,vs30,rrup,rjb,rx,z25,imt,y,sigma,tau,sigt,sigarb,interpolated");
  EXPECT_EQ(default_rows[0], "name,lat,lon,rrup,rjb,rx,vs30,z25,imt,y,sigma,tau,sigt,sigarb,interpolated");
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const std::vector<std::string> g = fields_of(grid_rows[k]), s = fields_of(rows[k]), d = fields_of(default_rows[k]);
    // rrup, rjb, rx; vs30, z25; imt, the five results, interpolated.
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(s[4 + c], g[2 + c]) << k;
    // Here vs30 stands before rrup, so z25 is column 7 against the grid's 6, and from imt on the
    // site row is one column ahead.
    EXPECT_EQ(s[7], g[6]);
    for (std::size_t c = 0; c < 7; ++c) EXPECT_EQ(s[8 + c], g[7 + c]) << k;
    // Without a vs30 column the computed part has the grid's order, so one shift covers all twelve
    // columns: the grid's start at 2, after lon and lat, and these at 3, after name, lat and lon.
    for (std::size_t c = 0; c < 12; ++c) EXPECT_EQ(d[3 + c], g[2 + c]) << k;
  }
}

TEST_F(MapTool, OneAndEightThreadsWriteTheSameBytesWithTheSameWarnings) {
  // Far enough to the east for the points past 300 km to draw a warning.
  const std::vector<std::string> arguments = {"--grid", "-121:-114:300,33:35.5:120", "--period", "PGV"};
  std::vector<std::string> one_thread = arguments, eight_threads = arguments;
  one_thread.insert(one_thread.end(), {"--threads", "1"});
  eight_threads.insert(eight_threads.end(), {"--threads", "8"});
  ProgramRun one = map(one_thread), eight = map(eight_threads);
  ASSERT_EQ(one.exit_status, 0) << one.standard_error;
  ASSERT_EQ(eight.exit_status, 0) << eight.standard_error;
  EXPECT_EQ(lines_of(one.standard_output).size(), 36001u);
  // Compared inside EXPECT_TRUE so that a failure does not print both outputs of 36001 lines.
  EXPECT_TRUE(one.standard_output == eight.standard_output) << "the outputs differ";
  EXPECT_EQ(one.standard_error, eight.standard_error);
  EXPECT_NE(one.standard_error.find("vesk map: warning: grid point "), std::string::npos) << one.standard_error;
  EXPECT_NE(one.standard_error.find(" lies outside 0 to 300 km, the range the coefficients are meant for ("),
            std::string::npos)
      << one.standard_error;

  // A count of 1 with equal ends is a grid of one point, here the rupture's own lon and lat: the
  // top edge lies 5 km straight below, hence rrup 5 with rjb and rx 0. Only the start of the line
  // is compared, so the results from y on are left open.
  ProgramRun json = map({"--grid", "-118.5:-118.5:1,34.2:34.2:1", "--period", "1", "--format", "json"});
  ASSERT_EQ(json.exit_status, 0) << json.standard_error;
  EXPECT_EQ(
      json.standard_output.rfind(
          R"json({"lon":-118.5,"lat":34.2,"rrup":5,"rjb":0,"rx":0,"vs30":760,"z25":2,"imt":"SA(1.0)","y":)json", 0),
      0u)
      << json.standard_output;
}

TEST_F(MapTool, RefusesAMalformedGridAndAScenarioItCannotEvaluateBeforeAnyOutput) {
  struct {
    std::vector<std::string> arguments;
    int status;
    // Status 2 goes with a command line that is malformed or contradicts itself; status 1 with a
    // well-formed request that cannot be met, such as a period the table cannot give, a refused
    // scenario or a file that does not open.
    const char* error;
  } cases[] = {
      {{"--grid", "-119:-118:3", "--period", "1"}, 2, "expected LON0:LON1:N,LAT0:LAT1:M"},
      {{"--grid", "-119:-118,34:35:2", "--period", "1"}, 2, "expected LON0:LON1:COUNT"},
      {{"--grid", "-119:-118:0,34:35:2", "--period", "1"}, 2, "must be a whole number from 1 to 100000"},
      {{"--grid", "-119:-118:2.5,34:35:2", "--period", "1"}, 2, "must be a whole number"},
      {{"--grid", "-119:-118:3,34:95:2", "--period", "1"}, 2, "95 lies outside [-90, 90]"},
      {{"--grid", "-119:x:3,34:35:2", "--period", "1"}, 2, "\"x\": not a number"},
      {{"--grid", "-119:-118:3,34:35:2", "--sites", "s.csv", "--period", "1"}, 2, "one of them"},
      {{"--period", "1"}, 2, "one of them"},
      {{"--grid", "-119:-118:3,34:35:2", "--period", "1,2"}, 2, "a map is of one period"},
      {{"--grid", "-119:-118:3,34:35:2", "--period", "0.33", "--exact-periods"},
       1,
       "the coefficient table has no row for period 0.33"},
      {{"--grid", "-119:-118:3,34:35:2", "--period", "SA(20)"},
       1,
       "period 20 lies outside the table's spectral periods, 0.01 to 10 s"},
      {{"--grid", "-119:-118:3,34:35:2", "--period", "1", "--vs30", "-4"},
       1,
       "the map's scenario is refused: Vs30 must be above 0 (found Vs30 -4)"},
      {{"--grid", "-119:-118:3,34:35:2", "--period", "1", "--vs30", "20000"},
       1,
       "the map's scenario is refused: Vs30 20000 m/s is beyond any physical meaning"},
      {{"--sites", "none.csv", "--period", "1"}, 1, "cannot open none.csv"},
  };
  for (const auto& c : cases) {
    // The second argument labels the case, so each case needs at least two; the shortest has
    // exactly two.
    SCOPED_TRACE(c.arguments[1]);
    ProgramRun run = map(c.arguments);
    EXPECT_EQ(run.exit_status, c.status);
    // Not even the header may have been written when one of these is refused.
    EXPECT_EQ(run.standard_output, "");
    EXPECT_NE(run.standard_error.find(c.error), std::string::npos) << run.standard_error;
  }
  // The magnitude comes from the rupture, so a site file with an mw column is turned away at its
  // header.
  ProgramRun with_mw = map({"--sites", "-", "--period", "1"}, "lon,lat,mw\n1,2,3\n");
  EXPECT_EQ(with_mw.exit_status, 1);
  EXPECT_EQ(with_mw.standard_error,
            "vesk map: standard input, line 1 (the header): the input has a column mw, which this command sets itself "
            "(Moment magnitude)\n");
  ProgramRun bad_vs30 = map({"--sites", "-", "--period", "1"}, "lon,lat,vs30\n-118.5,34.2,400\n-118.5,34.3,0\n");
  EXPECT_EQ(bad_vs30.exit_status, 1);
  EXPECT_EQ(lines_of(bad_vs30.standard_output).size(), 2u);
  EXPECT_EQ(bad_vs30.standard_error, "vesk map: standard input, line 3: Vs30 must be above 0 (found Vs30 0)\n");
}

// A site file's own values can lie beyond any physical meaning, as a
// scenario file's can: refused at their line unless --allow-extreme.
TEST_F(MapTool, ASitesExtremeValueIsRefusedUnlessAllowed) {
  const std::string sites = "lon,lat,vs30\n-118.5,34.2,400\n-118.5,34.3,9000\n";
  ProgramRun refused = map({"--sites", "-", "--period", "1"}, sites);
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(lines_of(refused.standard_output).size(), 2u);
  EXPECT_NE(refused.standard_error.find("standard input, line 3: Vs30 9000 m/s is beyond any physical meaning"),
            std::string::npos)
      << refused.standard_error;
  // With the option the same value draws a warning in place of the refusal, and both sites are
  // written: three lines with the header.
  ProgramRun allowed = map({"--sites", "-", "--period", "1", "--allow-extreme"}, sites);
  EXPECT_EQ(allowed.exit_status, 0) << allowed.standard_error;
  EXPECT_EQ(lines_of(allowed.standard_output).size(), 3u);
  EXPECT_NE(allowed.standard_error.find("warning: standard input, line 3: Vs30 9000 m/s lies outside"),
            std::string::npos);
}

}  // namespace
