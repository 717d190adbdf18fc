// The rupture file of `vesk distances`, `vesk map` and `vesk trellis
// --rupture`: one JSON object whose fields, in any case and order, are the
// rupture's lon, lat, ztor, strike, dip, length, width and mw, and for its
// faulting style rake, or frv and fnm (strike-slip when none is given; with
// a rake they must agree with it). Numbers are read from their text, as
// the CSV input reads them: mw, frv and fnm to the nearest 32-bit real, the
// geometry to the nearest 64-bit one.
//
//   {"lon": -118.5, "lat": 34.2, "ztor": 5, "strike": 120, "dip": 40,
//    "length": 20, "width": 15, "mw": 6.7, "rake": 90}
//
//   Expected<Rupture, std::string> rupture = read_rupture_file("quake.json");
//   // or the error, e.g. "quake.json: field dip: found 120: Dip must lie in (0, 90] degrees"
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/expected.h"
#include "vesk/geometry.h"
#include "vesk/model.h"

namespace vesk::tool {

// A rupture file is small: a larger one is refused before it is read.
inline constexpr std::size_t kMaxRuptureFileBytes = 1024 * 1024;

// The rupture of a file's text, or what is wrong with it in words that
// follow "<file>: ": JSON that does not parse, not one object, an unknown
// field or one given twice, a value that is not a number, a field missing,
// or a rule of the rupture broken.
Expected<Rupture, std::string> parse_rupture(std::string_view text);

// The whole text of a file of at most `limit` bytes, or "cannot open
// <path>: <cause>", "cannot read ...", "<path>: <what>; this one is longer
// than <n> MiB".
Expected<std::string, std::string> read_small_file(const std::string& path, std::size_t limit, std::string_view what);

// The rupture of the file at `path`, or the error with the file's name.
Expected<Rupture, std::string> read_rupture_file(const std::string& path);

// A map's period and rupture from their options: the one period of
// --period (else a usage error), the rupture file read, and the scenario
// every site starts from (the rupture's inputs with the options' Vs30 and
// Z25) checked. The fault in words that follow "vesk <command>: ".
struct MapRupture {
  Rupture rupture;
  Scenario site;  // the rupture's Mw, Frv, Fnm, Ztor and Dip; Vs30, Z25 and T
};
Expected<MapRupture, std::string> read_map_rupture(const std::string& rupture_file, const std::string& period,
                                                   const Scenario& site);

// The rupture list CSV of `vesk hazard --ruptures FILE --sites SITES` and
// the output of `vesk ruptures`: one rupture a row, the columns named as
// the rupture file's fields (in any case and order) and rate, the
// rupture's annual rate; other columns are passed over. An empty rake, frv
// or fnm field is not given, so that one list may hold both forms.
//
//   lon,lat,ztor,strike,dip,length,width,mw,rake,rate
//   -118.5,34.2,5,120,40,20,15,6.7,90,0.001
inline constexpr std::string_view kRuptureRateColumn = "rate";
inline constexpr std::size_t kRuptureFieldCount = 11;  // lon ... fnm

struct RuptureListColumns {
  std::vector<std::string> names;  // every column, as written
  std::array<std::optional<std::size_t>, kRuptureFieldCount> field_columns;
  std::size_t rate = 0;
};

// The columns of the header record, or what is wrong with it in words that
// follow "<file>, line 1 (the header): ": a malformed field, a column
// twice, a required column missing.
Expected<RuptureListColumns, std::string> read_rupture_list_header(std::string_view header);

// Reads records into ruptures and their rates; its buffers serve one thread.
class RuptureListReader {
 public:
  explicit RuptureListReader(const RuptureListColumns& columns) : columns_(columns) {}

  // The error follows "<file>, line <n>": ", column dip: found 120: Dip
  // must lie in (0, 90] degrees", ": 9 fields where the header has 10".
  std::optional<std::string> read(std::string_view record, Rupture& rupture, double& rate);

 private:
  const RuptureListColumns& columns_;
  std::vector<std::string_view> fields_;
  std::string scratch_;
};

// "lon, lat, ztor, strike, dip, length, width and mw; rake, or frv and
// fnm", for help texts.
std::string rupture_fields_text();

}  // namespace vesk::tool
