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

#include <string>
#include <string_view>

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

// "lon, lat, ztor, strike, dip, length, width and mw; rake, or frv and
// fnm", for help texts.
std::string rupture_fields_text();

}  // namespace vesk::tool
