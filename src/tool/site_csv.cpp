/*
 * Works out once, from the header, which columns hold a site's position and which hold model
 * inputs, then reads each record by those positions. SiteRowReader keeps a reference to the
 * SiteColumns that read_site_header returned, so they must outlive it. Problems come back as text
 * without file or line, which the caller puts in front.
 */
#include "tool/site_csv.h"

#include <algorithm>

#include "tool/csv_reader.h"
#include "tool/number_text.h"
#include "vesk/intensity_measure.h"

namespace vesk::tool {

Expected<SiteColumns, std::string> read_site_header(std::string_view header,
                                                    std::initializer_list<float Scenario::*> from_file) {
  Expected<ScenarioColumns, std::string> columns = read_header_columns(header);
  if (!columns) return unexpected(columns.error());
  SiteColumns sites;
  sites.columns = std::move(*columns);
  std::optional<std::size_t> lon, lat;
  for (std::size_t column = 0; column < sites.columns.names.size(); ++column) {
    const std::string key = column_key(sites.columns.names[column]);
    // For a key that is neither lon nor lat this refers to lat, which does no harm because it is
    // used just inside the test below.
    std::optional<std::size_t>& position = key == "lon" ? lon : lat;
    if (key == "lon" || key == "lat") {
      if (position) return unexpected("the column " + key + " appears twice");
      position = column;
    }
    if (key == kRxColumn) return unexpected(std::string("the input has a column rx, which this command writes itself"));
    const int input = sites.columns.input_of_column[column];
    if (input < 0) continue;
    const ScenarioInput& named = kScenarioInputs[static_cast<std::size_t>(input)];
    // A model input the command sets itself is refused rather than ignored, so that a value in the
    // file is not silently passed over. Columns that are no model input were let through above.
    if (std::find(from_file.begin(), from_file.end(), named.field) == from_file.end()) {
      return unexpected("the input has a column " + key + ", which this command sets itself (" +
                        std::string(named.description) + ")");
    }
    sites.given_inputs.push_back(static_cast<std::size_t>(input));
  }
  if (!lon || !lat) {
    return unexpected(std::string("no column named ") +
                      (!lon && !lat ? "lon, lat"
                       : !lon       ? "lon"
                                    : "lat") +
                      "; the sites need the columns lon and lat (degrees)");
  }
  sites.lon = *lon;
  sites.lat = *lat;
  return sites;
}

// On failure the outputs may be partly filled: a bad lat leaves site.lon already set. A caller
// must not use either output after an error.
std::optional<std::string> SiteRowReader::read(std::string_view record, Site& site, Scenario* inputs) {
  const std::vector<std::string>& names = columns_.columns.names;
  if (std::optional<std::string> problem = split_record(record, names, fields_, scratch_)) return problem;
  for (auto [column, degrees] : {std::pair{columns_.lon, &site.lon}, std::pair{columns_.lat, &site.lat}}) {
    Expected<double, std::string> value = parse_double(fields_[column]);
    if (!value) return field_fault(column, value.error());
    *degrees = *value;
  }
  if (inputs == nullptr) return std::nullopt;
  for (std::size_t input : columns_.given_inputs) {
    // The cast relies on given_inputs listing only inputs found in some column, for which
    // column_of_input is not negative.
    const std::size_t column = static_cast<std::size_t>(columns_.columns.column_of_input[input]);
    const ScenarioInput& named = kScenarioInputs[input];
    Expected<float, std::string> value =
        named.field == &Scenario::T ? parse_intensity_measure(fields_[column]) : parse_real(fields_[column]);
    if (!value) return field_fault(column, value.error());
    inputs->*named.field = *value;
  }
  return std::nullopt;
}

std::optional<std::string> SiteRowReader::field_fault(std::size_t column, const std::string& problem) const {
  return ", column " + columns_.columns.names[column] + ": found \"" + std::string(fields_[column]) + "\": " + problem;
}

std::string site_fault(const SiteColumns& columns, const Site& site, const GeometryError& error) {
  // Any field other than lat is reported as lon, under the name the header gave that column.
  const bool lat = error.field == "lat";
  return ", column " + columns.columns.names[lat ? columns.lat : columns.lon] + ": found " +
         real_text(lat ? site.lat : site.lon) + ": " + std::string(error.rule);
}

}  // namespace vesk::tool
