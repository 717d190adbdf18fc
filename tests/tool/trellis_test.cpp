// `vesk trellis --rupture --profile`: a hanging-wall profile across a
// dipping rupture, its distances from a hand computation in the plane
// across strike, its results those of `vesk scenarios` for the same inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/records.h"
#include "support/tool_run.h"
#include "tool/number_text.h"

namespace {

// 40 degrees dip, 15 km down dip from 5 km: the bottom edge lies
// 15 cos 40 km across strike at 5 + 15 sin 40 km depth.
constexpr const char* kQuake =
    R"({"lon": -118.5, "lat": 34.2, "ztor": 5, "strike": 120, "dip": 40, "length": 20, "width": 15, "mw": 6.7, "rake": 90})";

struct Plane {
  double Rrup, Rjb;
};

// In the vertical plane across strike through the top edge's centre, the
// rupture is the segment from (0, 5) to (15 cos 40, 5 + 15 sin 40).
Plane hand_distances(double Rx) {
  const double dip = 40 * std::acos(-1.0) / 180, top = 5, width = 15;
  const double bottom_x = width * std::cos(dip);
  // The closest point of the segment to (Rx, 0): along dip from the top edge, clamped to the segment.
  const double along = std::clamp(Rx * std::cos(dip) - top * std::sin(dip), 0.0, width);
  const double x = along * std::cos(dip), z = top + along * std::sin(dip);
  const double Rjb = Rx < 0 ? -Rx : std::max(0.0, Rx - bottom_x);
  return {std::hypot(Rx - x, z), Rjb};
}

TEST(TrellisProfile, DistancesAcrossADippingRuptureAreTheHandComputedOnesAndTheResultsThoseOfScenarios) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
  write_file(folder.file("quake.json"), kQuake);
  ProgramRun profile = run_tool(VESK_TOOL, folder.path(),
                                {"trellis", "--rupture", "quake.json", "--profile", "-100:100", "--points", "201",
                                 "--period", "1,PGA", "--vs30", "400"});
  ASSERT_EQ(profile.exit_status, 0) << profile.standard_error;
  EXPECT_EQ(profile.standard_error, "");
  const std::vector<std::string> rows = lines_of(profile.standard_output);
  ASSERT_EQ(rows.size(), 1u + 2 * 201);
  ASSERT_EQ(rows[0],
            "mw,period,imt,kind,unit,rx,rrup,rjb,frv,fnm,ztor,dip,vs30,z25,y,sigma,tau,sigt,sigarb,interpolated");

  std::string inputs = "mw,rrup,rjb,frv,fnm,ztor,dip,vs30,z25,period\n";
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> f = fields_of(rows[i]);
    ASSERT_EQ(f.size(), 20u) << rows[i];
    const double Rx = -100 + static_cast<double>((i - 1) % 201);
    SCOPED_TRACE("Rx " + f[5]);
    EXPECT_EQ(std::stod(f[5]), Rx);
    const Plane hand = hand_distances(Rx);
    // The frame's distances are exact; the output is their 32-bit rounding.
    EXPECT_NEAR(std::stod(f[6]), hand.Rrup, 1e-5 * (1 + hand.Rrup));
    EXPECT_NEAR(std::stod(f[7]), hand.Rjb, 1e-5 * (1 + hand.Rjb));
    EXPECT_EQ(f[0] + "," + f[8] + "," + f[9] + "," + f[10] + "," + f[11] + "," + f[12] + "," + f[13],
              "6.7,1,0,5,40,400,2");
    inputs += f[0] + "," + f[6] + "," + f[7] + "," + f[8] + "," + f[9] + "," + f[10] + "," + f[11] + "," + f[12] + "," +
              f[13] + "," + f[1] + "\n";
  }
  // The hanging wall is nearer than the footwall at the same |Rx|.
  EXPECT_LT(std::stod(fields_of(rows[1 + 150])[6]), std::stod(fields_of(rows[1 + 50])[6]));

  ProgramRun direct = run_tool(VESK_TOOL, folder.path(), {"scenarios"}, inputs);
  ASSERT_EQ(direct.exit_status, 0) << direct.standard_error;
  const std::vector<std::string> evaluated = lines_of(direct.standard_output);
  ASSERT_EQ(evaluated.size(), rows.size());
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> a = fields_of(rows[i]), b = fields_of(evaluated[i]);
    // The five results and interpolated.
    EXPECT_TRUE(std::equal(a.end() - 6, a.end(), b.end() - 6)) << rows[i] << "\n" << evaluated[i];
  }
}

TEST(TrellisProfile, ARuptureTakesThePlaceOfTheOptionsItGivesAndABadOneIsRefused) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
  write_file(folder.file("quake.json"), kQuake);
  write_file(folder.file("flat.json"),
             R"({"lon": 1, "lat": 2, "ztor": 0, "strike": 0, "dip": 0, "length": 1, "width": 1, "mw": 6})");
  const struct {
    std::vector<std::string> arguments;
    int exit_status;
    std::string error;
  } cases[] = {
      {{"--rupture", "quake.json", "--profile", "-10:10", "--mw", "6"}, 2, "--mw excludes --rupture"},
      {{"--rupture", "quake.json", "--profile", "-10:10", "--dip", "60"}, 2, "--dip excludes --rupture"},
      {{"--rupture", "quake.json", "--profile", "-10:10", "--rrup", "1:10"}, 2, "--rrup excludes --rupture"},
      {{"--rupture", "quake.json"}, 2, "--rupture requires --profile"},
      {{"--mw", "6", "--profile", "-10:10"}, 2, "--profile requires --rupture"},
      {{}, 2, "--mw (or --rupture with --profile) is required"},
      {{"--rupture", "quake.json", "--profile", "-10"}, 2, "--profile: found \"-10\", expected FIRST:LAST"},
      {{"--rupture", "quake.json", "--profile", "-10:inf"},
       2,
       "--profile: found \"inf\": NaN and infinities are refused"},
      {{"--rupture", "flat.json", "--profile", "-10:10"},
       1,
       "vesk trellis: flat.json: field dip: found 0: Dip must lie in (0, 90] degrees\n"},
      {{"--rupture", "none.json", "--profile", "-10:10"}, 1, "vesk trellis: cannot open none.json"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"trellis", "--period", "1"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ProgramRun run = run_tool(VESK_TOOL, folder.path(), arguments);
    SCOPED_TRACE(c.error);
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_NE(run.standard_error.find(c.error), std::string::npos) << run.standard_error;
  }
}

}  // namespace
