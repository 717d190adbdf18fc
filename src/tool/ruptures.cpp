// vesk ruptures: point and area sources of a JSON file turned into the
// rupture list CSV that `vesk hazard --ruptures LIST --sites SITES` reads,
// one rupture per source point and magnitude bin (vesk/sources.h).
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tool/coefficient_loading.h"
#include "tool/command.h"
#include "tool/number_text.h"
#include "tool/output.h"
#include "tool/rupture_file.h"
#include "tool/scenario_options.h"
#include "tool/stop_signals.h"
#include "vesk/rupture_scaling.h"
#include "vesk/sources.h"

namespace vesk::tool {

namespace {

constexpr std::string_view kCommand = "ruptures";
// A whole number of MiB, as read_small_file's message prints it.
constexpr std::size_t kMaxSourceFileBytes = 16 * 1024 * 1024;

// The depths stay as typed until run() converts them, so that its errors can quote the user's own
// text.
struct Options {
  CommonOptions common;
  std::string sources;
  std::string upper = "0";
  std::string lower;
};

using Json = nlohmann::json;

// One source's fault: "source 2 (north), field mfd.b: found -1: b must be above 0".
struct SourceReader {
  // Not owned: the parsed JSON must outlive the reader.
  const Json& object;
  std::string where;  // "source 2", or with its name
  // Empty for the source itself, "mfd." for the object inside it, so that a fault names the full
  // path of a field.
  std::string prefix = "";

  std::string fault(std::string_view field, const std::string& problem) const {
    return where + ", field " + prefix + std::string(field) + ": " + problem;
  }

  // The fields an object may have.
  std::optional<std::string> only(std::initializer_list<std::string_view> fields) const {
    // Names are compared exactly: "Lat" is refused here, though the rupture file takes its fields
    // in any case. Refusing unknown names keeps a misspelt optional field from silently falling
    // back to its default.
    for (const auto& [key, value] : object.items()) {
      if (std::find(fields.begin(), fields.end(), key) != fields.end()) continue;
      std::string listed;
      for (std::string_view field : fields) listed += (listed.empty() ? "" : ", ") + std::string(field);
      return where + ": \"" + prefix + key + "\" is not a field here; the fields are " + listed;
    }
    return std::nullopt;
  }

  // The default stands in only for an absent field. With a default of 0.1, no "bin" gives 0.1,
  // while "bin": "0.1" or null is a fault.
  Expected<double, std::string> number(std::string_view field, std::optional<double> by_default = std::nullopt) const {
    const auto found = object.find(std::string(field));
    if (found == object.end()) {
      if (by_default) return *by_default;
      return unexpected(fault(field, "missing"));
    }
    if (!found->is_number()) return unexpected(fault(field, "found " + found->dump() + ", not a number"));
    return found->get<double>();
  }
};

// Puts a library error in the terms of the file: the parameter's name becomes the field's path,
// and the value given there is quoted. A parameter Mmin becomes mfd.mmin, its value is looked up
// as "mmin" inside the mfd object, and the text reads "field mfd.mmin: found 9: ..." when the file
// gave 9.
std::string hazard_fault(const SourceReader& source, const HazardError& error) {
  std::string field(error.parameter);
  // The cast to unsigned char is required: std::tolower is undefined for negative values other
  // than EOF.
  for (char& c : field) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (field == "bin width") field = "mfd.bin";
  else if (field == "b" || field == "mmin" || field == "mmax" || field == "rate" || field == "a")
    field = "mfd." + field;
  // What the file gave there, when the field is one of its own numbers.
  const Json* object = &source.object;
  // The name to look up in `object`, without its "mfd." once `object` is the inner one; empty when
  // there is nothing to quote.
  std::string key = field;
  if (key.starts_with("mfd.") && object->contains("mfd")) object = &(*object)["mfd"], key = key.substr(4);
  else if (key.starts_with("mfd.")) key.clear();
  if (key == "bin" && !object->contains("bin")) key.clear();
  std::string found;
  // A polygon is not quoted, since that would print its whole list of vertices.
  if (!key.empty() && object->contains(key) && key != "polygon") found = "found " + (*object)[key].dump() + ": ";
  return source.where + ", field " + field + ": " + found + error.message();
}

// Returns the distribution and, through bin_width, the width of its bins. The width is not checked
// for range here; it goes on to point_source_ruptures.
Expected<TruncatedGutenbergRichter, std::string> read_distribution(const SourceReader& source, double& bin_width) {
  const auto found = source.object.find("mfd");
  if (found == source.object.end() || !found->is_object())
    return unexpected(
        source.fault("mfd", found == source.object.end() ? "missing" : "found " + found->dump() + ", not an object"));
  SourceReader mfd{*found, source.where, "mfd."};
  if (auto problem = mfd.only({"a", "rate", "b", "mmin", "mmax", "bin"})) return unexpected(*problem);
  const bool a_given = found->contains("a"), rate_given = found->contains("rate");
  // Equal flags mean both or neither, so one comparison refuses the two cases.
  if (a_given == rate_given)
    return unexpected(mfd.fault("a", "give one of a and rate (above mmin), not both nor neither"));
  Expected<double, std::string> level = mfd.number(a_given ? "a" : "rate"), b = mfd.number("b"),
                                Mmin = mfd.number("mmin"), Mmax = mfd.number("mmax"), bin = mfd.number("bin", 0.1);
  // All five are read before any is checked, and the first fault in this order is reported: level,
  // b, mmin, mmax, bin.
  for (const auto* value : {&level, &b, &Mmin, &Mmax, &bin}) {
    if (!*value) return unexpected(value->error());
  }
  bin_width = *bin;
  Expected<TruncatedGutenbergRichter, HazardError> distribution =
      a_given ? TruncatedGutenbergRichter::from_a_value(*level, *b, *Mmin, *Mmax)
              : TruncatedGutenbergRichter::from_rate_above_minimum(*level, *b, *Mmin, *Mmax);
  // Takes the outer source, not mfd: hazard_fault adds "mfd." and steps into that object by
  // itself.
  if (!distribution) return unexpected(hazard_fault(source, distribution.error()));
  return *distribution;
}

// A source's ruptures appended to `ruptures`, or its fault.
std::optional<std::string> add_source(const Json& object, std::size_t number, SeismogenicDepths depths,
                                      std::vector<SourceRupture>& ruptures, std::vector<std::string>& names) {
  // Counted from 1. The number identifies the source in messages and serves as its name in the
  // output when it has none.
  std::string where = "source " + std::to_string(number);
  if (!object.is_object()) return where + ": found " + object.dump() + ", not an object";
  std::string name = std::to_string(number);
  if (const auto found = object.find("name"); found != object.end()) {
    if (!found->is_string()) return where + ", field name: found " + found->dump() + ", not a text";
    name = found->get<std::string>();
    where += " (" + name + ")";
  }
  // Copies `where`, so it has to come after the name has been added to it.
  SourceReader source{object, where};
  const auto type = object.find("type");
  // A missing type and one that is not a text both become empty, and so fail the test below, which
  // tells them apart in its message.
  const std::string kind = type != object.end() && type->is_string() ? type->get<std::string>() : "";
  if (kind != "point" && kind != "area")
    return source.fault("type",
                        (type == object.end() ? std::string("missing") : "found " + type->dump()) + ": point or area");
  const bool area = kind == "area";
  // The allowed fields depend on the type, so a point with a polygon or an area with a lon is
  // refused instead of having that field ignored.
  if (auto problem = area ? source.only({"type", "name", "polygon", "spacing", "depth", "strike", "dip", "rake", "mfd"})
                          : source.only({"type", "name", "lon", "lat", "depth", "strike", "dip", "rake", "mfd"}))
    return problem;

  PointSource point;
  // Pairs each field's name with the member it fills. No default is passed, so all four are
  // required.
  for (auto [field, member] : {std::pair{"depth", &point.depth}, std::pair{"strike", &point.strike},
                               std::pair{"dip", &point.Dip}, std::pair{"rake", &point.rake}}) {
    Expected<double, std::string> value = source.number(field);
    if (!value) return value.error();
    *member = *value;
  }
  // Replaced by read_distribution whenever it succeeds; the default that counts is the one given
  // there for "bin".
  double bin_width = 0.1;
  Expected<TruncatedGutenbergRichter, std::string> distribution = read_distribution(source, bin_width);
  if (!distribution) return distribution.error();

  std::vector<Site> points;
  if (area) {
    const auto polygon = object.find("polygon");
    if (polygon == object.end() || !polygon->is_array())
      return source.fault("polygon", "missing, or not an array of [lon, lat]");
    std::vector<Site> vertices;
    for (const Json& vertex : *polygon) {
      // The order of the tests matters: the size must be known to be 2 before the elements are
      // indexed.
      if (!vertex.is_array() || vertex.size() != 2 || !vertex[0].is_number() || !vertex[1].is_number())
        return source.fault("polygon", "found " + vertex.dump() + ", not [lon, lat]");
      vertices.push_back({vertex[0].get<double>(), vertex[1].get<double>()});
    }
    Expected<double, std::string> spacing = source.number("spacing");
    if (!spacing) return spacing.error();
    Expected<std::vector<Site>, HazardError> grid = area_source_points(vertices, *spacing);
    if (!grid) return hazard_fault(source, grid.error());
    points = std::move(*grid);
  } else {
    Site at;
    for (auto [field, member] : {std::pair{"lon", &at.lon}, std::pair{"lat", &at.lat}}) {
      Expected<double, std::string> value = source.number(field);
      if (!value) return value.error();
      *member = *value;
    }
    points.push_back(at);
  }
  // The area's rate is shared evenly by its points.
  const double share = 1.0 / static_cast<double>(points.size());
  // Each point gets the ruptures of the full distribution, scaled afterwards for an area. With
  // four points the share is 0.25, so a bin of rate 0.02 gives four ruptures of 0.005, which add
  // up to 0.02 again.
  for (const Site& at : points) {
    // Only the position changes from point to point; depth, strike, dip and rake stay as read
    // above.
    point.lon = at.lon, point.lat = at.lat;
    Expected<std::vector<SourceRupture>, HazardError> made =
        point_source_ruptures(point, *distribution, bin_width, depths);
    if (!made) return hazard_fault(source, made.error());
    // `ruptures` holds those of the earlier sources too, so the limit is for the whole run. It is
    // tested before anything is appended, and reaching it exactly is allowed.
    if (ruptures.size() + made->size() > kMaximumSourceRuptures)
      return where + ": more than the " + std::to_string(kMaximumSourceRuptures) +
             " ruptures a run may give: a wider spacing or bin";
    for (SourceRupture& rupture : *made) {
      if (area) rupture.rate *= share;
      // Both lists grow together: run() takes names[i] as the source of ruptures[i].
      ruptures.push_back(rupture);
      names.push_back(name);
    }
    // Placed inside the loop so that a stop is noticed between the points of a large grid, not
    // only after the whole source.
    throw_if_stopped();
  }
  // A warning, not a fault: the ruptures have already been added and stay. One end outside the
  // range is enough, such as mmin 4.5 with mmax 7.
  if (distribution->Mmin() < kWellsCoppersmith1994Magnitudes[0] ||
      distribution->Mmax() > kWellsCoppersmith1994Magnitudes[1])
    report_warning(kCommand, where + ": magnitudes " + real_text(distribution->Mmin()) + " to " +
                                 real_text(distribution->Mmax()) +
                                 " reach beyond Mw 4.8 to 8.1, where the rupture "
                                 "scaling was fitted: their sizes are extrapolated");
  return std::nullopt;
}

// Checks the options first, then reads and converts every source, and writes only at the end. A
// fault in the last source therefore leaves no partial list on the output.
int run(const Options& options) {
  SeismogenicDepths depths{option_real("--upper", options.upper), option_real("--lower", options.lower)};
  // Written as a negated comparison so that a NaN, which fails every comparison, is refused too.
  if (!(depths.upper >= 0)) throw CLI::ValidationError("--upper", "\"" + options.upper + "\": must not be negative");
  // Equal depths are refused as well, since they would leave a layer of no thickness.
  if (!(depths.lower > depths.upper))
    throw CLI::ValidationError(
        "--lower", "\"" + options.lower + "\": the bottom must lie deeper than --upper (" + options.upper + " km)");
  const OutputFormat format = options.common.output_format(true);

  Expected<std::string, std::string> text =
      read_small_file(options.sources, kMaxSourceFileBytes, "a source file is a JSON array of sources");
  if (!text) {
    // The message already names the file, unlike the later ones, which add options.sources
    // themselves.
    report_error(kCommand, text.error());
    return kDataFault;
  }
  // The JSON library keeps the last of a key given twice in an object: such
  // a key is refused, as the rupture file refuses it.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> twice;
  // Called by the parser as it goes. open_objects is a stack with one set of keys for each object
  // still open, so a key is compared only with those of its own object: "b" may stand in the mfd
  // of every source, but not twice in one mfd.
  const Json::parser_callback_t note_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) open_objects.emplace_back();
    if (event == Json::parse_event_t::object_end && !open_objects.empty()) open_objects.pop_back();
    // A failed insert means the key was already in the set. Once a repeat is found, `twice` keeps
    // it and later keys are no longer noted.
    if (event == Json::parse_event_t::key && !open_objects.empty() && !twice &&
        !open_objects.back().insert(parsed.get<std::string>()).second)
      twice = parsed.get<std::string>();
    // Returning false would drop the value from the result; this callback only watches.
    return true;
  };
  // The last argument turns exceptions off: bad JSON gives a discarded value, tested next. That
  // test comes before `twice`, which may have been set by a text that later fails to parse.
  const Json sources = Json::parse(*text, note_keys, false);
  if (sources.is_discarded()) {
    report_error(kCommand, options.sources + ": not valid JSON");
    return kDataFault;
  }
  if (twice) {
    report_error(kCommand, options.sources + ": the field " + *twice + " is given twice in one object");
    return kDataFault;
  }
  std::vector<SourceRupture> ruptures;
  std::vector<std::string> names;
  // Adds one source and reports its fault under the file's name; false tells the caller to end the
  // run, so later sources are not looked at.
  const auto add = [&](const Json& source, std::size_t number) {
    if (std::optional<std::string> fault = add_source(source, number, depths, ruptures, names)) {
      report_error(kCommand, options.sources + ": " + *fault);
      return false;
    }
    return true;
  };
  // Anything but an array is taken as the single source 1, and add_source refuses it if it is not
  // an object. An empty array is no fault and gives a table without rows.
  if (sources.is_array()) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (!add(sources[i], i + 1)) return kDataFault;
    }
  } else if (!add(sources, 1)) {
    return kDataFault;
  }

  // The names must stay those that read_rupture_list_header looks for, or the list could not be
  // read back. It passes over "source". The cells of each row below follow this order.
  TableWriter writer(format,
                     {"source", "lon", "lat", "ztor", "strike", "dip", "length", "width", "mw", "rake", "rate"});
  std::string out;
  writer.begin(out);
  for (std::size_t i = 0; i < ruptures.size(); ++i) {
    const Rupture& r = ruptures[i].rupture;
    // Mw is a 32-bit real and is written as one; the other numbers are 64-bit. Reading the rake
    // without a test relies on point_source_ruptures having set it on each rupture.
    writer.row(out, {Cell::text(names[i]), Cell::real64(r.lon), Cell::real64(r.lat), Cell::real64(r.Ztor),
                     Cell::real64(r.strike), Cell::real64(r.Dip), Cell::real64(r.length), Cell::real64(r.width),
                     Cell::real(r.Mw), Cell::real64(*r.rake), Cell::real64(ruptures[i].rate)});
  }
  writer.end(out);
  return write_or_report(kCommand, out);
}

}  // namespace

// Connects the options to run(), which add_command is given. The depths are registered as plain
// text, so CLI11 does not check them as numbers; run() does.
void add_ruptures_command(CLI::App& app, CommandStatus& status) {
  auto [command, options] =
      add_command<Options>(app, status, "ruptures", "The rupture list of point and area sources", run);
  command->footer(wrapped(
      "The ruptures of the sources of a JSON file (an array of sources, or one), for vesk hazard --ruptures LIST "
      "--sites SITES. A point source: {\"type\": \"point\", \"name\": \"north\", \"lon\": 10, \"lat\": 45, "
      "\"depth\": 10, \"strike\": 0, \"dip\": 90, \"rake\": 0, \"mfd\": {...}} (depth hypocentral, km; name "
      "optional). An area source: \"type\": \"area\" with \"polygon\": [[lon, lat], ...] and \"spacing\" (km) in "
      "place of lon and lat: a point source at each point of a grid of that spacing inside the polygon, the "
      "source's rate shared evenly among them. Each edge runs the shorter way round in longitude, so a polygon across "
      "the antimeridian is the small region it describes; longitudes are written in [-180, 180). Refused: a "
      "polygon going round a pole, a vertex at a pole, an edge spanning 180 degrees of longitude, one that crosses "
      "or touches itself or encloses no area. The mfd, a truncated Gutenberg-Richter distribution: {\"a\": 3.2 or "
      "\"rate\": 0.05 (annual, of Mmin to Mmax), \"b\": 1, \"mmin\": 5, \"mmax\": 7.5, \"bin\": 0.1 (the default)}; "
      "each bin's rate is the exact integral of the distribution over it, its ruptures at its centre.\n"
      "A rupture's length and width come from its magnitude by Wells and Coppersmith (1994), all slip types: "
      "log10 L = -2.44 + 0.59 Mw, log10 W = -1.01 + 0.32 Mw (km). Its plane's centre lies below the point, at the "
      "depth where the layer --upper to --lower allows: a rupture wider than the layer is cut to it (its length "
      "kept), one that would reach out of the layer is moved up or down dip into it.\n"
      "Output, one rupture a row: source (its name, else its number), lon, lat (the top edge's centre), ztor, "
      "strike, dip, length, width, mw, rake, rate."));
  // Without leading dashes this is a positional argument.
  command->add_option("sources", options->sources, "The sources' JSON file")->type_name("SOURCES")->required();
  command->add_option("--upper", options->upper, "The top of the seismogenic layer, km")
      ->type_name("KM")
      ->capture_default_str();
  // Has no default, unlike --upper: the depth of the layer's bottom has to be given.
  command->add_option("--lower", options->lower, "The bottom of the seismogenic layer, km")
      ->type_name("KM")
      ->required();
  add_output_options(*command, options->common.format);
}

}  // namespace vesk::tool
