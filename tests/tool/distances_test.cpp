// The rupture file, the sites' header, and `vesk distances` on its own and
// feeding `vesk scenarios`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/records.h"
#include "support/tool_run.h"
#include "tool/number_text.h"
#include "tool/rupture_file.h"
#include "tool/site_csv.h"
#include "vesk/geometry.h"
#include "vesk/sweeps.h"

using namespace vesk;

namespace {

// Checks how a rupture is read from JSON or from a row of a CSV list, how a header is matched to
// columns, and what the distances command writes for a list of sites. The parser tests feed text
// straight to the tool's functions and compare error wording as well as values. The command tests
// run the program in a temporary folder: they write the rupture and site files first, then pass
// the output of `vesk distances` to `vesk scenarios` as its standard input. The expected rows come
// from the library's own distance functions, or from a second run given the same inputs another
// way. kQuake is the rupture shared by most of the command tests.
constexpr const char* kQuake =
    R"({"lon": -118.5, "lat": 34.2, "ztor": 5, "strike": 120, "dip": 40, "length": 20, "width": 15, "mw": 6.7, "rake": 90})";

// The keys differ in case to show that matching ignores it. The text gives frv and fnm but no
// rake, so rake stays empty and faulting_style must take its answer from the two flags.
TEST(RuptureFile, ReadsEveryFieldInAnyCaseTheModelsInputsTo32Bits) {
  auto rupture = tool::parse_rupture(
      R"({"LON": -118.5, "Lat": 34.2, "Ztor": 5, "strike": 120.25, "Dip": 40, "length": 20, "width": 15.5,
          "Mw": 6.7, "frv": 0, "fnm": 1})");
  ASSERT_TRUE(rupture) << rupture.error();
  EXPECT_EQ(rupture->lon, -118.5);
  EXPECT_EQ(rupture->lat, 34.2);
  EXPECT_EQ(rupture->Ztor, 5.0);
  EXPECT_EQ(rupture->strike, 120.25);
  EXPECT_EQ(rupture->Dip, 40.0);
  EXPECT_EQ(rupture->width, 15.5);
  EXPECT_EQ(rupture->Mw, 6.7f);
  EXPECT_FALSE(rupture->rake);
  EXPECT_EQ(faulting_style(*rupture).Fnm, 1.0f);

  // A magnitude is the 32-bit real nearest its text, as the CSV input reads
  // it, not the 32-bit real nearest the 64-bit one: 16777217 lies halfway
  // between two 32-bit reals, and 16777217.000001 just above.
  auto above_halfway = tool::parse_rupture(
      R"({"lon": 0, "lat": 0, "ztor": 0, "strike": 0, "dip": 90, "length": 0, "width": 0, "mw": 16777217.000001})");
  ASSERT_TRUE(above_halfway) << above_halfway.error();
  EXPECT_EQ(above_halfway->Mw, 16777218.0f);

  auto strike_slip = tool::parse_rupture(kQuake);
  ASSERT_TRUE(strike_slip);
  // The optional must hold a value before it is dereferenced. The rake is kept as the angle given;
  // for this same rupture the JSON output tested further down shows frv 1 and fnm 0.
  EXPECT_EQ(*strike_slip->rake, 90.0);
}

TEST(RuptureFile, ErrorsNameTheFieldAndWhatWasFound) {
  // Dip is left out on purpose, so that each case built on this text can append its own dip and
  // then the one fault it is about. Appending mw again makes a duplicate, which is reported as
  // such although 1e39 is also out of range.
  const std::string fields = R"("lon": 1, "lat": 2, "ztor": 0, "strike": 0, "length": 1, "width": 1, "mw": 6)";
  // Where one text has two faults, the expected error fixes which is reported. With lat 95 and mw
  // 1e39 together it is mw, so a number that does not fit its type is refused before lat is held
  // to its range.
  struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"{" + fields + R"(, "dip": 120})", "field dip: found 120: Dip must lie in (0, 90] degrees"},
      {"{" + fields + R"(, "dip": "40"})", R"(field dip: found "40", not a number)"},
      {"{" + fields + R"(, "dip": null})", "field dip: found null, not a number"},
      {"{" + fields + R"(, "dip": [40]})", "field dip: found an array, not a number"},
      {"{" + fields + R"(, "dip": 40, "dip": 50})", "the field dip is given twice"},
      {"{" + fields + R"(, "dip": 40, "widht": 3})", R"("widht" is not a field of a rupture; its fields are lon, lat)"},
      {"{" + fields + R"(, "dip": 40, "rake": 90, "frv": 0})",
       "field frv: found 0 with rake 90: Frv must agree with the rake"},
      {"{" + fields + R"(, "dip": 40, "rake": 200})", "field rake: found 200: rake must lie in [-180, 180] degrees"},
      {"{" + fields + R"(, "dip": 40, "frv": 1, "fnm": 1})", "field fnm: found 1: Frv and Fnm must not both be 1"},
      {"{" + fields + R"(, "dip": 40, "mw": 1e39})", "the field mw is given twice"},
      {R"({"lon": 1, "lat": 95, "ztor": 0, "strike": 0, "dip": 40, "length": 1, "width": 1, "mw": 1e39})",
       "field mw: found 1e39: out of the range of a 32-bit real"},
      {R"({"lon": 1, "lat": 95, "ztor": 0, "strike": 0, "dip": 40, "length": 1, "width": 1, "mw": 6})",
       "field lat: found 95: lat must lie in [-90, 90] degrees"},
      {R"({"lon": 1, "lat": 2, "ztor": -1, "strike": 0, "dip": 40, "length": 1, "width": 1, "mw": 6})",
       "field ztor: found -1: a depth must not be negative"},
      {R"({"lon": 1, "lat": 2, "ztor": 0, "strike": 0, "dip": 40, "length": -1, "width": 1, "mw": 6})",
       "field length: found -1: a size must not be negative"},
      {R"({"lon": 1, "lat": 2, "strike": 0, "dip": 40, "length": 1, "width": 1})",
       "no field ztor, mw; a rupture needs lon, lat, ztor, strike, dip, length, width and mw"},
      {R"({"lon": 1, "lat": 2, "ztor": 0, "strike": 0, "dip": 40, "length": 1, "width": 1, "mw": 6)",
       "not valid JSON: parse error at line 1, column 89: syntax error while parsing object - unexpected end of input"},
      {R"({"lon": 1} {"lat": 2})", "not valid JSON"},
      {"[]", "the file holds an array, not one object"},
      {"7", "the file holds a number, not one object"},
      {R"("quake")", R"(the file holds "quake", not one object)"},
      {"", "not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto rupture = tool::parse_rupture(c.text);
    ASSERT_FALSE(rupture);
    // The expected text may be a fragment, since it is searched for anywhere in the message. That
    // lets a case such as "not valid JSON" leave out the parser's own wording.
    EXPECT_NE(rupture.error().find(c.error), std::string::npos) << rupture.error();
  }
}

TEST(RuptureFile, AFileIsNamedInItsErrorsAndALongOneIsNotRead) {
  TempFolder folder;
  // Only lon is present, so the list of absent fields starts with lat, and the check below can
  // rely on "no field lat, ".
  write_file(folder.file("quake.json"), R"({"lon": 1})");
  auto rupture = tool::read_rupture_file(folder.file("quake.json"));
  ASSERT_FALSE(rupture);
  // rfind with position 0 can match only at the start, so this demands that the message begins
  // with the file's path.
  EXPECT_EQ(rupture.error().rfind(folder.file("quake.json") + ": no field lat, ", 0), 0u) << rupture.error();

  // The two braces around kMaxRuptureFileBytes spaces make the file two bytes too long while it
  // remains valid JSON. The refusal must therefore speak of the length, not of the syntax or the
  // missing fields.
  write_file(folder.file("long.json"), "{" + std::string(tool::kMaxRuptureFileBytes, ' ') + "}");
  rupture = tool::read_rupture_file(folder.file("long.json"));
  ASSERT_FALSE(rupture);
  EXPECT_NE(rupture.error().find("longer than 1 MiB"), std::string::npos) << rupture.error();
  EXPECT_FALSE(tool::read_rupture_file(folder.file("none.json")));
}

TEST(SiteHeader, FindsLonAndLatAndRefusesTheColumnsTheCommandWrites) {
  // The second argument lists the scenario inputs that the sites may give themselves. Vs30 is in
  // it, so vs30 is accepted as a given input, while name is neither an input nor an error.
  auto columns = tool::read_site_header("name, LON ,Lat,vs30", {&Scenario::Vs30});
  ASSERT_TRUE(columns) << columns.error();
  EXPECT_EQ(columns->lon, 1u);
  EXPECT_EQ(columns->lat, 2u);
  ASSERT_EQ(columns->given_inputs.size(), 1u);

  // The reader is built from the columns just found, so its rows must have the header's four
  // fields. Its read gives back an empty optional on success and the error text otherwise.
  tool::SiteRowReader reader(*columns);
  Site site;
  Scenario s = default_scenario();
  EXPECT_FALSE(reader.read("A,10.123456789012,59.9,400", site, &s));
  EXPECT_EQ(site.lon, 10.123456789012);  // a coordinate keeps its 64 bits
  EXPECT_EQ(s.Vs30, 400.0f);
  // The column is named as the header spells it, with its spaces and capitals: the field " LON "
  // after "column " is why two spaces stand before LON.
  EXPECT_EQ(*reader.read("A,x,59.9,400", site, &s), ", column  LON : found \"x\": not a number");
  EXPECT_EQ(*reader.read("A,1,2", site, &s), ": 3 fields where the header has 4");

  // The three refusals of known columns differ: rx is a column the command writes, while mw and
  // rrup are scenario inputs it sets from the rupture and the site. Repeats are found without
  // regard to case, as lon and LON show.
  struct {
    const char* header;
    const char* error;
  } cases[] = {
      {"name,lat", "no column named lon; the sites need the columns lon and lat (degrees)"},
      {"x,y", "no column named lon, lat;"},
      {"lon,lat,LON", "the column lon appears twice"},
      {"lon,lat,rx", "the input has a column rx, which this command writes itself"},
      {"lon,lat,mw", "the input has a column mw, which this command sets itself (Moment magnitude)"},
      {"lon,lat,RRUP", "the input has a column rrup, which this command sets itself (Rupture distance)"},
      {"lon,lat,\"a", "quote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    auto refused = tool::read_site_header(c.header, {&Scenario::Vs30});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find(c.error), std::string::npos) << refused.error();
  }
}

// Sites all round the rupture of kQuake, up to about 300 km away.
std::string generated_sites(std::size_t rows, std::size_t bad_row = SIZE_MAX) {
  // The seed is fixed, so every call with the same arguments returns the same text, and tests that
  // call it again may count on the same sites.
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  auto uniform = [&state](double low, double high) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Dropping 11 of the 64 bits leaves 53, which a double holds exactly, so the quotient lies in
    // [0, 1) and the result starts at low. The high bits are the ones kept because the low bits of
    // such a generator repeat with short periods.
    return low + (high - low) * static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
  };
  static constexpr const char* kPeriods[] = {"0.01", "0.2", "1", "3", "PGA", "PGV"};
  std::string text = "site,lon,lat,vs30,period\n";
  for (std::size_t i = 0; i < rows; ++i) {
    text += "s" + std::to_string(i) + ",";
    tool::append_real(text, uniform(-121.5, -115.5));
    text += ',';
    // The bad row takes no number from the generator, so the rows after it differ from those of a
    // run without one, while the rows before it are the same. The default of SIZE_MAX matches no
    // row.
    tool::append_real(text, i == bad_row ? 95.0 : uniform(31.5, 36.9));
    text += ',';
    // Narrowing first makes the text that of a 32-bit real, the type in which a scenario holds
    // Vs30.
    tool::append_real(text, static_cast<float>(uniform(180, 1500)));
    // The periods go round by row, so times in seconds and the names PGA and PGV are all mixed
    // through the file.
    text += ',' + std::string(kPeriods[i % std::size(kPeriods)]) + "\n";
  }
  return text;
}

// The pipeline's results against `vesk scenarios` on the same sites with
// the distances the library gives written in as columns.
TEST(DistancesTool, ItsOutputFeedsScenariosWithTheLibrarysDistances) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
  write_file(folder.file("quake.json"), kQuake);
  const std::string sites = generated_sites(500);
  write_file(folder.file("sites.csv"), sites);
  ProgramRun placed = run_tool(VESK_TOOL, folder.path(), {"distances", "--rupture", "quake.json", "sites.csv"});
  ASSERT_EQ(placed.exit_status, 0) << placed.standard_error;
  EXPECT_EQ(placed.standard_error, "");
  // The output of the first run goes in unchanged as standard input, as a shell pipe would pass
  // it.
  ProgramRun piped = run_tool(VESK_TOOL, folder.path(), {"scenarios"}, placed.standard_output);
  ASSERT_EQ(piped.exit_status, 0) << piped.standard_error;

  auto rupture = tool::parse_rupture(kQuake);
  ASSERT_TRUE(rupture);
  // The added columns must be named in the same order as the values in the loop below, because the
  // text is compared byte for byte with what the command wrote.
  std::string given = "site,lon,lat,vs30,period,rrup,rjb,rx,mw,frv,fnm,ztor,dip\n";
  const std::vector<std::string> rows = lines_of(sites);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> fields = fields_of(rows[i]);
    // The coordinates are read back from the text of the file, so the library gets the same 64-bit
    // values as a reader of that file, not the generator's numbers by another road.
    const Site site{std::stod(fields[1]), std::stod(fields[2])};
    auto d = distances(*rupture, site);
    ASSERT_TRUE(d);
    const Scenario s = site_scenario(*rupture, *d);
    // The site's own row is copied as text, which requires the command to pass its input columns
    // through without writing them anew.
    given += rows[i];
    // Rx is taken from the distances and the other seven values from the scenario. The cast gives
    // the braced list a single element type and makes append_real write a 32-bit real, like the
    // rest.
    for (float value : {s.Rrup, s.Rjb, static_cast<float>(d->Rx), s.Mw, s.Frv, s.Fnm, s.Ztor, s.Dip}) {
      given += ',';
      tool::append_real(given, value);
    }
    given += '\n';
  }
  EXPECT_EQ(placed.standard_output, given);
  ProgramRun direct = run_tool(VESK_TOOL, folder.path(), {"scenarios"}, given);
  ASSERT_EQ(direct.exit_status, 0) << direct.standard_error;
  // Comparing inside EXPECT_TRUE keeps a failure from printing both outputs in full.
  EXPECT_TRUE(piped.standard_output == direct.standard_output) << "the results differ";
  // 500 sites and the header make 501 lines; without this, two outputs cut short in the same way
  // would pass.
  EXPECT_EQ(lines_of(piped.standard_output).size(), 501u);
  EXPECT_EQ(piped.standard_error, direct.standard_error);
}

// Sites with no Vs30 or period: the pipeline takes them from the options of
// `vesk scenarios`, and its results are those of the same rows with the
// options' values written in as columns; a column present wins.
TEST(DistancesTool, ScenariosTakesTheInputsTheSitesLackFromItsOptions) {
  TempFolder folder;
  write_file(folder.file("VESK_COEFS.TXT"), shipped_file("VESK_COEFS.TXT"));
  write_file(folder.file("quake.json"), kQuake);
  std::string bare = "site,lon,lat\n", given = "site,lon,lat,vs30,period\n";
  const std::vector<std::string> rows = lines_of(generated_sites(300));
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> fields = fields_of(rows[i]);
    // Only the first three fields are kept; the generated vs30 and period are dropped, so that
    // both files differ in nothing but the constant columns added below.
    const std::string site = fields[0] + "," + fields[1] + "," + fields[2];
    bare += site + "\n";
    // These values must match the options --vs30 400 and --period 1 of the run below.
    given += site + ",400,1\n";
  }
  write_file(folder.file("bare.csv"), bare);
  write_file(folder.file("given.csv"), given);
  ProgramRun bare_placed = run_tool(VESK_TOOL, folder.path(), {"distances", "--rupture", "quake.json", "bare.csv"});
  ProgramRun given_placed = run_tool(VESK_TOOL, folder.path(), {"distances", "--rupture", "quake.json", "given.csv"});
  ASSERT_EQ(bare_placed.exit_status, 0) << bare_placed.standard_error;
  ASSERT_EQ(given_placed.exit_status, 0) << given_placed.standard_error;

  ProgramRun from_options =
      run_tool(VESK_TOOL, folder.path(), {"scenarios", "--period", "1", "--vs30", "400"}, bare_placed.standard_output);
  ProgramRun from_columns = run_tool(VESK_TOOL, folder.path(), {"scenarios"}, given_placed.standard_output);
  ASSERT_EQ(from_options.exit_status, 0) << from_options.standard_error;
  ASSERT_EQ(from_columns.exit_status, 0) << from_columns.standard_error;
  const std::vector<std::string> by_option = lines_of(from_options.standard_output);
  const std::vector<std::string> by_column = lines_of(from_columns.standard_output);
  ASSERT_EQ(by_option.size(), 301u);
  ASSERT_EQ(by_column.size(), by_option.size());
  EXPECT_EQ(by_option[0], "site,lon,lat,rrup,rjb,rx,mw,frv,fnm,ztor,dip,imt,y,sigma,tau,sigt,sigarb,interpolated");
  for (std::size_t i = 1; i < by_option.size(); ++i) {
    const std::vector<std::string> option_fields = fields_of(by_option[i]), column_fields = fields_of(by_column[i]);
    ASSERT_EQ(option_fields.size(), 18u);
    ASSERT_EQ(column_fields.size(), 20u);
    // imt, the five results and interpolated.
    EXPECT_TRUE(std::equal(option_fields.end() - 7, option_fields.end(), column_fields.end() - 7)) << by_option[i];
  }

  // Both options contradict the columns, 0.2 against 1 and 200 against 400, so equal output shows
  // that neither was used.
  ProgramRun overruled = run_tool(VESK_TOOL, folder.path(), {"scenarios", "--period", "0.2", "--vs30", "200"},
                                  given_placed.standard_output);
  EXPECT_EQ(overruled.exit_status, 0) << overruled.standard_error;
  EXPECT_TRUE(overruled.standard_output == from_columns.standard_output) << "an option overruled a column";
}

TEST(DistancesTool, OneAndEightThreadsWriteTheSameBytesUpToABadSite) {
  TempFolder folder;
  write_file(folder.file("quake.json"), kQuake);
  write_file(folder.file("sites.csv"), generated_sites(60000, 45000));
  ProgramRun one =
      run_tool(VESK_TOOL, folder.path(), {"distances", "--rupture", "quake.json", "sites.csv", "--threads", "1"});
  ProgramRun eight =
      run_tool(VESK_TOOL, folder.path(), {"distances", "--rupture", "quake.json", "sites.csv", "--threads", "8"});
  EXPECT_EQ(one.exit_status, 1);
  EXPECT_EQ(eight.exit_status, 1);
  EXPECT_TRUE(one.standard_output == eight.standard_output) << "the outputs differ";
  EXPECT_EQ(one.standard_error,
            "vesk distances: sites.csv, line 45002, column lat: found 95: lat must lie in [-90, 90] degrees\n");
  EXPECT_EQ(eight.standard_error, one.standard_error);
  const std::vector<std::string> output = lines_of(one.standard_output);
  ASSERT_EQ(output.size(), 45001u);
  EXPECT_EQ(output.back().substr(0, 7), "s44999,");

  // No site file is named, so the sites come from standard input. The site lies above the sloping
  // plane, hence rjb 0 while rrup is not 0.
  ProgramRun json = run_tool(VESK_TOOL, folder.path(), {"distances", "--rupture", "quake.json", "--format", "json"},
                             "name,lon,lat\nA,-118.52,34.15\n");
  EXPECT_EQ(json.exit_status, 0) << json.standard_error;
  EXPECT_EQ(
      json.standard_output,
      R"({"name":"A","lon":-118.52,"lat":34.15,"rrup":7.510362,"rjb":0,"rx":5.7252817,"mw":6.7,"frv":1,"fnm":0,"ztor":5,"dip":40})"
      "\n");
}

TEST(DistancesTool, ABadRuptureOrHeaderIsRefusedBeforeAnyOutput) {
  TempFolder folder;
  write_file(folder.file("quake.json"),
             R"({"lon": 1, "lat": 2, "ztor": 0, "strike": 0, "dip": 0, "length": 1, "width": 1, "mw": 6})");
  // A dip of 0 is just outside the half-open range. The exit status is 1 for input that cannot be
  // used, against 2 further down for a command that lacks --rupture.
  ProgramRun bad_dip = run_tool(VESK_TOOL, folder.path(), {"distances", "--rupture", "quake.json"}, "lon,lat\n1,2\n");
  EXPECT_EQ(bad_dip.exit_status, 1);
  EXPECT_EQ(bad_dip.standard_output, "");
  EXPECT_EQ(bad_dip.standard_error,
            "vesk distances: quake.json: field dip: found 0: Dip must lie in (0, 90] degrees\n");

  // The file is replaced by a good rupture, so that the mw column is the one fault left to report.
  write_file(folder.file("quake.json"), kQuake);
  ProgramRun has_mw =
      run_tool(VESK_TOOL, folder.path(), {"distances", "--rupture", "quake.json"}, "lon,lat,mw\n1,2,3\n");
  EXPECT_EQ(has_mw.exit_status, 1);
  EXPECT_EQ(has_mw.standard_output, "");
  EXPECT_EQ(has_mw.standard_error,
            "vesk distances: standard input, line 1 (the header): the input has a column mw, which this command sets "
            "itself (Moment magnitude)\n");
  ProgramRun no_rupture = run_tool(VESK_TOOL, folder.path(), {"distances"}, "lon,lat\n1,2\n");
  EXPECT_EQ(no_rupture.exit_status, 2);
}

}  // namespace

namespace {

TEST(RuptureList, ReadsRowsOfEitherFaultingFormAndPassesOverOtherColumns) {
  auto columns = tool::read_rupture_list_header("source,LON,lat,ztor,strike,dip,length,width,mw,rake,frv,fnm,Rate");
  ASSERT_TRUE(columns) << columns.error();
  tool::RuptureListReader reader(*columns);
  Rupture rupture;
  double rate = 0;
  // With a rake given, frv and fnm may be left blank. An empty optional means the row was read,
  // and the rupture and rate are filled in.
  ASSERT_EQ(reader.read("north,-118.5,34.2,5,120,40,20,15,6.7,90,,,1e-7", rupture, rate), std::nullopt);
  EXPECT_EQ(rupture.lon, -118.5);
  EXPECT_EQ(rupture.Mw, 6.7f);
  EXPECT_EQ(*rupture.rake, 90.0);
  EXPECT_EQ(rate, 1e-7);
  // The same rupture object is read into again, so the rake of 90 from the row before must be
  // cleared, not left standing. The spaces round the 0 are ignored.
  ASSERT_EQ(reader.read("south,-118.5,34.2,5,120,40,20,15,6.7,, 0 ,1,0.25", rupture, rate), std::nullopt);
  EXPECT_FALSE(rupture.rake);
  EXPECT_EQ(faulting_style(rupture).Fnm, 1.0f);
  EXPECT_EQ(rate, 0.25);
  // A blank field still counts, as the two commas at the end show: this row has 12 fields because
  // the rate's own comma is missing, and the rate is not taken as blank.
  EXPECT_EQ(reader.read("x,-118.5,34.2,5,120,40,20,15,6.7,90,,", rupture, rate), ": 12 fields where the header has 13");
  EXPECT_EQ(reader.read("x,-118.5,34.2,-1,120,40,20,15,6.7,90,,,1", rupture, rate),
            ", column ztor: found -1: a depth must not be negative");
}

TEST(RuptureList, HeaderNeedsTheRupturesFieldsAndTheRateOnce) {
  // Absent columns are reported together, as in "ztor, mw;", and the semicolon in that text shows
  // that the list ends there. The rate is needed as much as the rupture's fields, and a repeat is
  // found in any case.
  struct {
    std::string header, error;
  } cases[] = {
      {"lon,lat,ztor,strike,dip,length,width,mw,rake", "no column named rate"},
      {"lon,lat,strike,dip,length,width,rate", "no column named ztor, mw;"},
      {"lon,lat,ztor,strike,dip,length,width,mw,rate,RATE", "the column rate appears twice"},
  };
  for (const auto& c : cases) {
    auto columns = tool::read_rupture_list_header(c.header);
    ASSERT_FALSE(columns) << c.header;
    SCOPED_TRACE(c.header);
    EXPECT_NE(columns.error().find(c.error), std::string::npos) << columns.error();
  }
}

}  // namespace
