// The CSV side of the commands that take sites (`vesk distances`, `vesk map
// --sites`): the lon and lat columns found by name in any case, the model's
// inputs the command lets the file give, and one record read into a site.
//
//   Expected<SiteColumns, std::string> columns = read_site_header("name,lon,lat,vs30", {&Scenario::Vs30});
//   SiteRowReader reader(*columns);
//   Site site;
//   Scenario s = default_scenario();
//   reader.read("Oslo,10.75,59.91,400", site, &s);   // site {10.75, 59.91}; s.Vs30 400
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/scenario_csv.h"
#include "vesk/expected.h"
#include "vesk/geometry.h"
#include "vesk/model.h"

namespace vesk::tool {

// The column of a site's offset across strike, beside the model's inputs.
inline constexpr std::string_view kRxColumn = "rx";

struct SiteColumns {
  ScenarioColumns columns;                // every column, and the model's inputs among them
  std::size_t lon = 0, lat = 0;           // the columns of the site's position
  std::vector<std::size_t> given_inputs;  // indices into kScenarioInputs that the file gives
};

// The columns of a header record, or what is wrong with it in words that
// follow "<file>, line 1 (the header): ": a malformed field or a column
// twice, no lon or lat column, a column rx, or the column of a model input
// that is not among `from_file` (the command sets it itself).
Expected<SiteColumns, std::string> read_site_header(std::string_view header,
                                                    std::initializer_list<float Scenario::*> from_file);

// Reads records into sites; its buffers serve one thread.
class SiteRowReader {
 public:
  explicit SiteRowReader(const SiteColumns& columns) : columns_(columns) {}

  // The record's site and, into `inputs` when it is given, the values of
  // the inputs the file gives. The error follows "<file>, line <n>":
  // ", column lat: found "x": not a number", ": 3 fields where the header has 4".
  std::optional<std::string> read(std::string_view record, Site& site, Scenario* inputs);

  // The fields of the record read last.
  const std::vector<std::string_view>& fields() const { return fields_; }

 private:
  std::optional<std::string> field_fault(std::size_t column, const std::string& problem) const;

  const SiteColumns& columns_;
  std::vector<std::string_view> fields_;
  std::string scratch_;
};

// ", column lat: found 95: lat must lie in [-90, 90] degrees", for a site
// the geometry refused, to follow "<file>, line <n>".
std::string site_fault(const SiteColumns& columns, const Site& site, const GeometryError& error);

}  // namespace vesk::tool
