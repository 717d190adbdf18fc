#include "tool/rupture_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "tool/number_text.h"
#include "tool/scenario_csv.h"
#include "tool/scenario_options.h"

namespace vesk::tool {

namespace {

struct RuptureField {
  std::string_view key;  // as the file names it, and as the rules' member names lower-cased
  bool required;
  bool single;  // a 32-bit real of the model
  void (*set)(Rupture&, double);
};

// double to float only for values parse_real has already found in range:
// these come from text read to the nearest 32-bit real.
float narrow(double value) { return static_cast<float>(value); }

constexpr std::array<RuptureField, 11> kFields = {{
    {"lon", true, false, [](Rupture& r, double v) { r.lon = v; }},
    {"lat", true, false, [](Rupture& r, double v) { r.lat = v; }},
    {"ztor", true, false, [](Rupture& r, double v) { r.Ztor = v; }},
    {"strike", true, false, [](Rupture& r, double v) { r.strike = v; }},
    {"dip", true, false, [](Rupture& r, double v) { r.Dip = v; }},
    {"length", true, false, [](Rupture& r, double v) { r.length = v; }},
    {"width", true, false, [](Rupture& r, double v) { r.width = v; }},
    {"mw", true, true, [](Rupture& r, double v) { r.Mw = narrow(v); }},
    {"rake", false, false, [](Rupture& r, double v) { r.rake = v; }},
    {"frv", false, true, [](Rupture& r, double v) { r.Frv = narrow(v); }},
    {"fnm", false, true, [](Rupture& r, double v) { r.Fnm = narrow(v); }},
}};

std::size_t field_index(std::string_view key) {
  std::size_t i = 0;
  while (i + 1 < kFields.size() && kFields[i].key != key) ++i;
  return i;
}

using Json = nlohmann::json;

// The one object's fields as the text of their numbers, through the JSON
// library's SAX interface, which hands over a number's text as written.
class FieldCollector : public nlohmann::json_sax<Json> {
 public:
  std::array<std::optional<std::string>, kFields.size()> texts;
  std::optional<std::string> error;

  bool null() override { return found("null"); }
  bool boolean(bool value) override { return found(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return number(std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return number(std::to_string(value)); }
  bool number_float(number_float_t, const string_t& text) override { return number(text); }
  bool string(string_t& value) override { return found(Json(value).dump(-1, ' ', false, Json::error_handler_t::replace)); }
  bool binary(binary_t&) override { return found("binary data"); }
  bool start_object(std::size_t) override {
    if (depth_++ == 0) return true;
    return found("an object");
  }
  bool key(string_t& name) override {
    const std::string key = column_key(name);
    field_ = field_index(key);
    if (kFields[field_].key != key) return fail("\"" + name + "\" is not a field of a rupture; its fields are " + rupture_fields_text());
    if (texts[field_]) return fail("the field " + key + " is given twice");
    return true;
  }
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return fail("the file holds an array, not one object");
    return found("an array");
  }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // "[json.exception.parse_error.101] parse error at line 2, column 5: ..." without its label.
    std::string what = e.what();
    const std::size_t label_end = what.find("] ");
    return fail("not valid JSON: " + (label_end == std::string::npos ? what : what.substr(label_end + 2)));
  }

 private:
  bool number(std::string text) {
    if (depth_ == 0) return fail("the file holds a number, not one object");
    texts[field_] = std::move(text);
    return true;
  }
  bool found(const std::string& what) {
    if (depth_ == 0) return fail("the file holds " + what + ", not one object");
    return fail("field " + std::string(kFields[field_].key) + ": found " + what + ", not a number");
  }
  bool fail(std::string message) {
    if (!error) error = std::move(message);
    return false;
  }

  int depth_ = 0;
  std::size_t field_ = 0;
};

}  // namespace

std::string rupture_fields_text() {
  return "lon, lat, ztor, strike, dip, length, width and mw; rake, or frv and fnm";
}

Expected<Rupture, std::string> parse_rupture(std::string_view text) {
  FieldCollector collector;
  Json::sax_parse(text, &collector);
  if (collector.error) return unexpected(*collector.error);

  std::string missing;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i].required && !collector.texts[i]) missing += (missing.empty() ? "" : ", ") + std::string(kFields[i].key);
  }
  if (!missing.empty()) return unexpected("no field " + missing + "; a rupture needs " + rupture_fields_text());

  Rupture rupture;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (!collector.texts[i]) continue;
    const std::string& number = *collector.texts[i];
    std::optional<std::string> problem;
    double value = 0;
    if (kFields[i].single) {
      Expected<float, std::string> single = parse_real(number);
      if (single) value = *single;
      else problem = single.error();
    } else {
      Expected<double, std::string> full = parse_double(number);
      if (full) value = *full;
      else problem = full.error();
    }
    if (problem) return unexpected("field " + std::string(kFields[i].key) + ": found " + number + ": " + *problem);
    kFields[i].set(rupture, value);
  }
  if (std::optional<GeometryError> problem = check_rupture(rupture)) {
    const std::string key = column_key(problem->field);
    const std::optional<std::string>& text = collector.texts[field_index(key)];
    std::string found = text ? *text : "nothing";
    if ((key == "frv" || key == "fnm") && rupture.rake) found += " with rake " + *collector.texts[field_index("rake")];
    return unexpected("field " + key + ": found " + found + ": " + std::string(problem->rule));
  }
  return rupture;
}

Expected<Rupture, std::string> read_rupture_file(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return unexpected("cannot open " + path + ": " + std::strerror(errno));
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(descriptor);
      return unexpected("cannot read " + path + ": " + std::strerror(error));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMaxRuptureFileBytes) {
      ::close(descriptor);
      return unexpected(path + ": a rupture file is one small JSON object; this one is longer than 1 MiB");
    }
  }
  ::close(descriptor);
  Expected<Rupture, std::string> rupture = parse_rupture(text);
  if (!rupture) return unexpected(path + ": " + rupture.error());
  return rupture;
}

Expected<MapRupture, std::string> read_map_rupture(const std::string& rupture_file, const std::string& period,
                                                   const Scenario& site) {
  const std::vector<float> periods = option_periods("--period", period);
  if (periods.size() != 1) throw CLI::ValidationError("--period", "a map is of one period, found \"" + period + "\"");
  Expected<Rupture, std::string> rupture = read_rupture_file(rupture_file);
  if (!rupture) return unexpected(rupture.error());
  // Checked at the nearest a site can be: on the top edge, Rrup Ztor.
  MapRupture map{*rupture, site_scenario(*rupture, SiteDistances{.Rrup = rupture->Ztor})};
  map.site.Vs30 = site.Vs30, map.site.Z25 = site.Z25, map.site.T = periods.front();
  if (std::optional<ScenarioProblem> problem = check_scenario(map.site)) {
    return unexpected("the map's scenario is refused: " + describe_problem(map.site, *problem));
  }
  return map;
}

}  // namespace vesk::tool
