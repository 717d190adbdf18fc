// A flatfile of recordings: the rule of its recorded values, and its own
// column names for what is read of it. Each
// mapping entry gives the name a column takes (as a header of the plain
// form would write it: "mw", "z25 (m)", "PGA", "SA(1.0)", "event", or
// "rake" for the faulting style) and the column's name in the file. Only
// the mapped columns are read; the others are passed over.
//
//   ColumnMapping mapping = ngaw2_mapping();
//   Expected<MappedHeader, std::string> mapped =
//       map_flatfile_header({"EQID", "Earthquake Magnitude", ..., "T1.000S"}, mapping);
//   // mapped->header == "event,mw,...,SA(1.000)", mapped->rake_column == 7
//   parse_column_entry("mw=Earthquake Magnitude")  -> {"mw", "Earthquake Magnitude"}
//   read_recorded_value(" 0.25 ") -> 0.25, read_recorded_value("-999") -> NaN (none)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/expected.h"

namespace vesk {

// What a flatfile writes for a value it does not have.
inline constexpr double kMissingValue = -999;

// A recorded value of an intensity measure (g; PGV cm/s): NaN where the
// recording has none (empty, -999 or nan in any case), else a finite number
// above 0, to every digit of a 64-bit real. The error is plain words.
Expected<double, std::string> read_recorded_value(std::string_view text);

// The same rule for a value that is a number already: NaN and -999 are none.
Expected<double, std::string> recorded_value(double value);

inline constexpr std::string_view kEventKey = "event";
inline constexpr std::string_view kRakeKey = "rake";

struct ColumnEntry {
  std::string key;   // the name the column takes
  std::string name;  // the file's column, matched as written, blanks around it aside
};

struct ColumnMapping {
  std::vector<ColumnEntry> entries;
  // Every column named T<seconds>S (T0.010S, T10.000S) is SA at that period.
  bool spectral_period_columns = false;
};

// The public NGA-West2 flatfile's names, the one table of them.
ColumnMapping ngaw2_mapping();

// "KEY=NAME" of --column, the key checked: event, rake, an input's column
// (with a unit, as "z25 (m)") or a measure. The error is plain words.
Expected<ColumnEntry, std::string> parse_column_entry(std::string_view text);

// `entries` over `mapping`: an entry of a key already mapped replaces it;
// a key given twice among `entries` is refused.
Expected<ColumnMapping, std::string> with_entries(ColumnMapping mapping, const std::vector<ColumnEntry>& entries);

struct MappedHeader {
  std::string header;                      // the plain form's header, a field for each of the file's
  std::optional<std::size_t> rake_column;  // the column of rake angles, in degrees
};

// The header of the plain form for a file's columns `names`, or what is
// wrong, in words that follow "(the header): ": a mapped column the file
// lacks (named), one column mapped twice, a column the file has twice,
// rake beside frv or fnm.
Expected<MappedHeader, std::string> map_flatfile_header(const std::vector<std::string>& names,
                                                        const ColumnMapping& mapping);

// "event=EQID, mw=Earthquake Magnitude, ..., SA(T)=T<T>S", for help texts.
std::string ngaw2_mapping_text();

}  // namespace vesk
