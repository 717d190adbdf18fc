// `vesk ruptures`: an area source's list read back as the rupture list of
// `vesk hazard --sites`, its total rate the closed form, its ruptures in the
// layer and below the polygon; refused sources named by number and field.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/records.h"
#include "support/tool_run.h"

namespace {

// Runs the vesk program on JSON lists of earthquake sources and checks the CSV of ruptures it
// prints. The fixture keeps a temporary folder with the coefficient table in it; its helper writes
// the sources there, runs the program and hands back the exit status and both output streams. Two
// tests parse the printed rows and check geometry and rates, one of them feeding the list on to
// the hazard command, and the last walks a table of inputs that must be refused.
class RupturesTool : public ::testing::Test {
 protected:
  void SetUp() override { write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT")); }

  // The options arrive by value, so the subcommand and file name can go in front without touching
  // the caller's list: {"--lower", "20"} runs as ruptures sources.json --lower 20. A later call
  // overwrites sources.json, so one test can run many inputs in its folder.
  ProgramRun ruptures(const std::string& sources, std::vector<std::string> arguments) {
    write_file(folder.file("sources.json"), sources);
    arguments.insert(arguments.begin(), {"ruptures", "sources.json"});
    return run_tool(VESK_TOOL, folder.path(), arguments);
  }

  TempFolder folder;
};

TEST_F(RupturesTool, AnAreaSourcesRupturesLieInTheLayerBelowThePolygonAndSumToItsRate) {
  // a 3.5, b 1, M 5 to 7.5: N(5) = 10^-1.5 - 10^-4 a year, over a square of about 55 km.
  ProgramRun run = ruptures(R"({"type": "area", "name": "basin", "polygon": [[-118.8, 33.9], [-118.2, 33.9],
                                 [-118.2, 34.4], [-118.8, 34.4]], "spacing": 10, "depth": 10, "strike": 0,
                                 "dip": 60, "rake": -90, "mfd": {"a": 3.5, "b": 1, "mmin": 5, "mmax": 7.5, "bin": 0.25}})",
                            {"--upper", "2", "--lower", "15"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  const auto rows = rows_of(run.standard_output);
  // The checks below pick columns by number, so this order is what makes r[3] the top depth, r[7]
  // the width and r[10] the rate.
  ASSERT_EQ(rows[0], (std::vector<std::string>{"source", "lon", "lat", "ztor", "strike", "dip", "length", "width", "mw",
                                               "rake", "rate"}));
  ASSERT_GT(rows.size(), 10u * 20);
  EXPECT_EQ((rows.size() - 1) % 10, 0u);  // ten bins at each point
  double total = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& r = rows[i];
    EXPECT_EQ(r[0], "basin");
    total += read_double(r[10]);
    const double Ztor = read_double(r[3]), width = read_double(r[7]);
    EXPECT_GE(Ztor, 2.0);
    // The width runs down the dip, so its vertical part is width times sin 60. A width of 10 spans
    // 8.66 km, and its top may then be no deeper than 6.34.
    EXPECT_LE(Ztor + width * std::sin(60 * std::numbers::pi / 180), 15 + 1e-12);
    // The top edge's centre is at most half a width from a point inside the square.
    const double slack = width / 2 / 111.0 / std::cos(34.4 * std::numbers::pi / 180);
    // Strike 0 with dip 60 slopes down to the east, so the top edge lies west of its point: the
    // slack goes on the west side, and the east and the latitudes keep the polygon's bounds. A
    // width of 10 gives 5 / 111 / 0.825, about 0.055 degrees.
    EXPECT_GE(read_double(r[1]), -118.8 - slack);
    EXPECT_LE(read_double(r[1]), -118.2 + 1e-9);
    EXPECT_GE(read_double(r[2]), 33.9);
    EXPECT_LE(read_double(r[2]), 34.4);
  }
  // The expected sum is about 0.0315228. Agreement to 1e-15 needs rates printed with nearly all
  // the digits of a double.
  EXPECT_NEAR(total, std::pow(10.0, -1.5) - std::pow(10.0, -4.0), 1e-15);

  // The list is a rupture list for vesk hazard.
  write_file(folder.file("list.csv"), run.standard_output);
  // The first site is inside the polygon, the second 0.7 degrees, about 64 km, east of its edge.
  write_file(folder.file("sites.csv"), "site,lon,lat,vs30\nin,-118.5,34.1,400\nout,-117.5,34.1,400\n");
  ProgramRun hazard =
      run_tool(VESK_TOOL, folder.path(),
               {"hazard", "--ruptures", "list.csv", "--sites", "sites.csv", "--imt", "0", "--uhs", "475"});
  ASSERT_EQ(hazard.exit_status, 0) << hazard.standard_error;
  const auto levels = rows_of(hazard.standard_output);
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_GT(read_double(levels[1][4]), read_double(levels[2][4]));  // nearer the source, stronger
}

TEST_F(RupturesTool, AnAreaAcrossTheAntimeridianGivesTheRupturesOfItsCopyShiftedAwayFromIt) {
  // ASSERT_EQ leaves by a plain return, which a lambda returning rows cannot do, so the status is
  // checked with EXPECT_EQ.
  const auto list = [&](const std::string& polygon) {
    ProgramRun run = ruptures(R"({"type": "area", "polygon": )" + polygon +
                                  R"(, "spacing": 25, "depth": 10, "strike": 90, "dip": 45, "rake": 90,
                                  "mfd": {"rate": 0.1, "b": 1, "mmin": 5, "mmax": 6.5, "bin": 0.5}})",
                              {"--lower", "20"});
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    return rows_of(run.standard_output);
  };
  // Longitude -179 is 181, so this polygon is 2 degrees wide, not 358. Taking 10 from 179 and 181
  // gives the 169 and 171 of the copy.
  const auto fiji = list("[[179, -17], [-179, -17], [-179, -15], [179, -15]]");
  const auto away = list("[[169, -17], [171, -17], [171, -15], [169, -15]]");
  ASSERT_EQ(fiji.size(), away.size());
  ASSERT_GT(fiji.size(), 3u * 50);  // about 80 points of 3 bins
  for (std::size_t i = 1; i < fiji.size(); ++i) {
    const double lon = read_double(fiji[i][1]);
    // The range is half open, so the antimeridian has one spelling, -180.
    EXPECT_GE(lon, -180.0);
    EXPECT_LT(lon, 180.0);
    // The remainder takes out whole turns: -179.5 against 170.5 differs by -350, which becomes 10,
    // the same as 179.5 against 169.5.
    EXPECT_NEAR(std::remainder(lon - read_double(away[i][1]), 360), 10, 1e-9) << i;
    // Every other column as it is: the grid's spacing, the depths, sizes and rates.
    for (std::size_t column = 2; column < fiji[i].size(); ++column) EXPECT_EQ(fiji[i][column], away[i][column]) << i;
  }
}

TEST_F(RupturesTool, RefusesSourcesNamingTheSourceAndField) {
  // The braces are left off so that a case can add, repeat or leave out fields around these.
  const std::string point = R"("type": "point", "lon": 1, "lat": 2, "depth": 5, "strike": 0, "dip": 90, "rake": 0)";
  const std::string mfd = R"("mfd": {"rate": 0.1, "b": 1, "mmin": 5, "mmax": 6})";
  struct Case {
    std::string sources;
    std::vector<std::string> options;
    // 1 for a source that is refused, 2 for a fault in the options themselves.
    int exit_status;
    std::string message;
  };
  // Sources are numbered from 1, with the name in brackets where one is given. The polygon at
  // latitude 85 steps 120 degrees three times, 360 in all, and so circles the pole.
  const Case cases[] = {
      {"[{" + point + ", " + mfd + "}, {" + point + R"(, "mfd": {"rate": 0.1, "b": 0, "mmin": 5, "mmax": 6}}])",
       {"--lower", "15"},
       1,
       "sources.json: source 2, field mfd.b: found 0: b must be a finite number above 0"},
      {"{" + point + R"(, "mfd": {"a": 3, "rate": 0.1, "b": 1, "mmin": 5, "mmax": 6}})",
       {"--lower", "15"},
       1,
       "source 1, field mfd.a: give one of a and rate"},
      {"{" + point + ", " + mfd + "}",
       {"--upper", "6", "--lower", "15"},
       1,
       "source 1, field depth: found 5: depth must lie within the seismogenic depths"},
      {R"({"type": "point", "name": "x", "lon": 1, "lat": 2, "depth": 5, "strike": 0, "dip": 0, "rake": 0, )" + mfd +
           "}",
       {"--lower", "15"},
       1,
       "source 1 (x), field dip: found 0: Dip must lie in (0, 90] degrees"},
      {"{" + point + ", \"colour\": 3, " + mfd + "}", {"--lower", "15"}, 1, "source 1: \"colour\" is not a field here"},
      {R"({"type": "line"})", {"--lower", "15"}, 1, "source 1, field type: found \"line\": point or area"},
      {R"({"type": "area", "polygon": [[0, 0], [1, 0], [1]], "spacing": 5, "depth": 5, "strike": 0, "dip": 90,
           "rake": 0, )" +
           mfd + "}",
       {"--lower", "15"},
       1,
       "source 1, field polygon: found [1], not [lon, lat]"},
      {"{" + point + ", \"depth\": \"deep\", " + mfd + "}",
       {"--lower", "15"},
       1,
       "sources.json: the field depth is given twice in one object"},
      {R"({"type": "point", "lon": 1, "lat": 2, "depth": "deep", "strike": 0, "dip": 90, "rake": 0, )" + mfd + "}",
       {"--lower", "15"},
       1,
       "source 1, field depth: found \"deep\", not a number"},
      {R"({"type": "area", "name": "cap", "polygon": [[0, 85], [120, 85], [-120, 85]], "spacing": 5, "depth": 5,
           "strike": 0, "dip": 90, "rake": 0, )" +
           mfd + "}",
       {"--lower", "15"},
       1,
       "source 1 (cap), field polygon: polygon must not go round a pole"},
      {"[{", {"--lower", "15"}, 1, "sources.json: not valid JSON"},
      {"{" + point + ", " + mfd + "}", {"--upper", "15", "--lower", "15"}, 2, "--lower"},
      {"{" + point + ", " + mfd + "}", {}, 2, "--lower is required"},
  };
  for (const Case& c : cases) {
    ProgramRun run = ruptures(c.sources, c.options);
    EXPECT_EQ(run.exit_status, c.exit_status) << c.message << "\n" << run.standard_error;
    EXPECT_NE(run.standard_error.find(c.message), std::string::npos) << c.message << "\n" << run.standard_error;
    // In the first case source 1 is good and source 2 is not, so empty output means the whole list
    // is checked before a rupture is printed.
    EXPECT_EQ(run.standard_output, "") << c.message;
  }
}

}  // namespace
