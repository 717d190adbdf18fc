// A flatfile's own column names for what `vesk residuals` reads: each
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
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/expected.h"

namespace vesk::tool {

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

}  // namespace vesk::tool
