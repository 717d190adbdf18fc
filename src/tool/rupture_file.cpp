/*
 * Turns the text of a JSON object or of a CSV row into a checked Rupture. Both forms meet in
 * kFields: the JSON collector and the list header each map names to its indices, and the values
 * stay as text until rupture_from_texts converts them and runs check_rupture. Missing names are
 * looked for first, so a wrong number is reported only once the required fields are all there.
 * Errors are built from the inside out, each caller adding the words that go in front. For a list,
 * the header must be read before any record, since the reader finds its fields through the columns
 * found there.
 */
#include "tool/rupture_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "tool/csv_reader.h"
#include "tool/number_text.h"
#include "tool/scenario_csv.h"
#include "tool/scenario_options.h"

namespace vesk::tool {

namespace {

// One row of the table that drives both input forms. A field added here also needs
// kRuptureFieldCount raised in the header, because RuptureListColumns has one slot for each row.
struct RuptureField {
  std::string_view key;  // as the file names it, and as the rules' member names lower-cased
  bool required;
  // Chooses the parser in rupture_from_texts: the nearest 32-bit real when true, the nearest
  // 64-bit one when false.
  bool single;  // a 32-bit real of the model
  void (*set)(Rupture&, double);
};

// double to float only for values parse_real has already found in range:
// these come from text read to the nearest 32-bit real.
float narrow(double value) { return static_cast<float>(value); }

// The order is shared: an index here is also the index into the collector's texts and into
// field_columns. It also sets the order in which missing fields are listed and bad numbers are
// found.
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

// The search stops at the last row even when nothing matched, so an unknown key such as "vs30"
// gives 10, the index of fnm. Callers with a name from the input must compare kFields[i].key with
// it before using the index.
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
  // By kFields index; empty means not given. Keeping text lets mw be rounded once, from decimal to
  // 32 bits, instead of first to 64 bits and then again.
  std::array<std::optional<std::string>, kFields.size()> texts;
  std::optional<std::string> error;

  // The value handlers share one convention: returning false stops the parse. Only the number
  // handlers can return true.
  bool null() override { return found("null"); }
  bool boolean(bool value) override { return found(value ? "true" : "false"); }
  // The library hands integers over as values, so their text is made again here; only number_float
  // brings the text as written.
  bool number_integer(number_integer_t value) override { return number(std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return number(std::to_string(value)); }
  bool number_float(number_float_t, const string_t& text) override { return number(text); }
  bool string(string_t& value) override {
    // Dumping puts the text back in quotes with its escapes, so that the message shows a JSON
    // string. The replace handler substitutes bytes that are not valid UTF-8, where the default
    // one would throw.
    return found(Json(value).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  bool binary(binary_t&) override { return found("binary data"); }
  // Only the outermost object is let in. For {"dip": {}} the depth is already 1, so the inner
  // object is refused as the value of dip.
  bool start_object(std::size_t) override {
    if (depth_++ == 0) return true;
    return found("an object");
  }
  bool key(string_t& name) override {
    const std::string key = column_key(name);
    field_ = field_index(key);
    // Needed because field_index answers with the last row for an unknown name.
    if (kFields[field_].key != key)
      return fail("\"" + name + "\" is not a field of a rupture; its fields are " + rupture_fields_text());
    // A field seen before must have its text by now, since any value but a number would have ended
    // the parse.
    if (texts[field_]) return fail("the field " + key + " is given twice");
    return true;
  }
  bool end_object() override { return --depth_, true; }
  // Both branches refuse, so end_array below is there only to complete the interface.
  bool start_array(std::size_t) override {
    if (depth_ == 0) return fail("the file holds an array, not one object");
    return found("an array");
  }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // "[json.exception.parse_error.101] parse error at line 2, column 5: ..." without its label.
    std::string what = e.what();
    // Cuts after the first "] "; a message without a label is passed on whole.
    const std::size_t label_end = what.find("] ");
    return fail("not valid JSON: " + (label_end == std::string::npos ? what : what.substr(label_end + 2)));
  }

 private:
  // Inside the object a value follows its key, so field_ is the one key() has just set. At depth 0
  // there was no key, and the number is the whole file.
  bool number(std::string text) {
    if (depth_ == 0) return fail("the file holds a number, not one object");
    texts[field_] = std::move(text);
    return true;
  }
  bool found(const std::string& what) {
    if (depth_ == 0) return fail("the file holds " + what + ", not one object");
    return fail("field " + std::string(kFields[field_].key) + ": found " + what + ", not a number");
  }
  // Keeps the first message and returns false, so a handler can report and stop the parse in one
  // return statement.
  bool fail(std::string message) {
    if (!error) error = std::move(message);
    return false;
  }

  // 0 before the object opens, 1 among its fields; this tells a bare top-level value from a
  // field's value.
  int depth_ = 0;
  std::size_t field_ = 0;
};

}  // namespace

std::string rupture_fields_text() { return "lon, lat, ztor, strike, dip, length, width and mw; rake, or frv and fnm"; }

namespace {

// A rupture from the text of its fields' numbers (kFields' order), or the
// field at fault and what was found there.
struct RuptureFault {
  // Views a key of kFields, whose text lasts as long as the program.
  std::string_view field;
  std::string found_and_rule;  // "found 120: Dip must lie in (0, 90] degrees"
};
// Text is std::string for the JSON collector and std::string_view for a CSV row. A field without
// text is left as Rupture's own default, and the first bad number ends the reading.
template <typename Text>
Expected<Rupture, RuptureFault> rupture_from_texts(const std::array<std::optional<Text>, kFields.size()>& texts) {
  Rupture rupture;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (!texts[i]) continue;
    const std::string_view number = *texts[i];
    std::optional<std::string> problem;
    double value = 0;
    // A 32-bit value passes through the double unchanged, so narrow() gets back the same float
    // that parse_real chose.
    if (kFields[i].single) {
      Expected<float, std::string> single = parse_real(number);
      if (single) value = *single;
      else problem = single.error();
    } else {
      Expected<double, std::string> full = parse_double(number);
      if (full) value = *full;
      else problem = full.error();
    }
    if (problem) return unexpected(RuptureFault{kFields[i].key, "found " + std::string(number) + ": " + *problem});
    kFields[i].set(rupture, value);
  }
  // Runs after every given field is set, because some rules join several fields, such as a rake
  // and its frv and fnm.
  if (std::optional<GeometryError> problem = check_rupture(rupture)) {
    const std::string key = column_key(problem->field);
    const std::size_t at = field_index(key);
    // A rule can fail on a field that was not given; the message then says "found nothing".
    std::string found = texts[at] ? std::string(std::string_view(*texts[at])) : "nothing";
    // For a style that disagrees with the rake, both values are shown, as in "found 1 with rake
    // 0".
    if ((key == "frv" || key == "fnm") && rupture.rake)
      found += " with rake " + std::string(std::string_view(*texts[field_index("rake")]));
    return unexpected(RuptureFault{kFields[at].key, "found " + found + ": " + std::string(problem->rule)});
  }
  return rupture;
}

// `present` takes a kFields index, so one function serves the JSON texts and the CSV columns. With
// lat and dip absent it gives "lat, dip"; with nothing required absent, an empty string.
std::string missing_fields(const auto& present) {
  std::string missing;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i].required && !present(i)) missing += (missing.empty() ? "" : ", ") + std::string(kFields[i].key);
  }
  return missing;
}

}  // namespace

Expected<Rupture, std::string> parse_rupture(std::string_view text) {
  FieldCollector collector;
  // The result is not needed: a parse that stops early has left its reason in collector.error.
  Json::sax_parse(text, &collector);
  if (collector.error) return unexpected(*collector.error);

  const std::string missing = missing_fields([&](std::size_t i) { return collector.texts[i].has_value(); });
  if (!missing.empty()) return unexpected("no field " + missing + "; a rupture needs " + rupture_fields_text());
  Expected<Rupture, RuptureFault> rupture = rupture_from_texts(collector.texts);
  if (!rupture)
    return unexpected("field " + std::string(rupture.error().field) + ": " + rupture.error().found_and_rule);
  return *rupture;
}

Expected<RuptureListColumns, std::string> read_rupture_list_header(std::string_view header) {
  std::vector<std::string_view> fields;
  std::string scratch;
  if (auto problem = split_fields(header, fields, scratch)) {
    return unexpected("column " + std::to_string(problem->field + 1) + ": " + problem->message);
  }
  RuptureListColumns columns;
  std::optional<std::size_t> rate;
  for (std::size_t column = 0; column < fields.size(); ++column) {
    // Copied, so that the names outlive the header text.
    columns.names.emplace_back(fields[column]);
    const std::string key = column_key(fields[column]);
    // Points at the place where this column's index belongs, or stays null for a column that is
    // not used.
    std::optional<std::size_t>* slot = nullptr;
    if (key == kRuptureRateColumn) slot = &rate;
    else if (const std::size_t i = field_index(key); kFields[i].key == key) slot = &columns.field_columns[i];
    if (slot == nullptr) continue;  // another column (a source's name, an id): passed over
    // Only columns that are used must be unique; two passed-over columns may share a name.
    if (*slot) return unexpected("the column " + key + " appears twice");
    *slot = column;
  }
  std::string missing = missing_fields([&](std::size_t i) { return columns.field_columns[i].has_value(); });
  // rate is no field of a rupture and so not in kFields; it is added to the list by hand.
  if (!rate) missing += (missing.empty() ? "" : ", ") + std::string(kRuptureRateColumn);
  if (!missing.empty()) {
    return unexpected("no column named " + missing + "; a rupture list needs the columns " + rupture_fields_text() +
                      ", and rate (annual)");
  }
  columns.rate = *rate;
  return columns;
}

// Returns nothing on success. `rupture` is assigned before the rate is checked, so after an error
// neither output should be used.
std::optional<std::string> RuptureListReader::read(std::string_view record, Rupture& rupture, double& rate) {
  const std::vector<std::string>& names = columns_.names;
  if (std::optional<std::string> problem = split_record(record, names, fields_, scratch_)) return problem;
  std::array<std::optional<std::string_view>, kFields.size()> texts;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    // An empty field of an optional column is not given: a list may mix
    // ruptures with a rake and ruptures with frv and fnm.
    if (!columns_.field_columns[i]) continue;
    const std::string_view text = fields_[*columns_.field_columns[i]];
    // An empty required field is kept, so that the number parser refuses it. Blank means spaces
    // and tabs only.
    if (!kFields[i].required && text.find_first_not_of(" \t") == std::string_view::npos) continue;
    texts[i] = text;
  }
  Expected<Rupture, RuptureFault> read = rupture_from_texts(texts);
  if (!read) {
    const std::size_t column = *columns_.field_columns[field_index(read.error().field)];
    return ", column " + names[column] + ": " + read.error().found_and_rule;
  }
  rupture = *read;
  const std::string_view rate_text = fields_[columns_.rate];
  Expected<double, std::string> value = parse_double(rate_text);
  // A rate of 0 is accepted.
  if (!value || *value < 0) {
    return ", column " + names[columns_.rate] + ": found \"" + std::string(rate_text) +
           "\": an annual rate must be a finite number, not negative";
  }
  rate = *value;
  return std::nullopt;
}

// The limit is checked on what has been read, not on a size asked for beforehand, so it also holds
// for a pipe. At most one buffer beyond the limit is held.
Expected<std::string, std::string> read_small_file(const std::string& path, std::size_t limit, std::string_view what) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return unexpected("cannot open " + path + ": " + std::strerror(errno));
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    // A signal interrupted the read before any byte came; it is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first, since close may change errno.
      const int error = errno;
      ::close(descriptor);
      return unexpected("cannot read " + path + ": " + std::strerror(error));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // A file of exactly `limit` bytes passes. The message divides in whole MiB, so limits should
    // be multiples of 1 MiB.
    if (text.size() > limit) {
      ::close(descriptor);
      return unexpected(path + ": " + std::string(what) + "; this one is longer than " +
                        std::to_string(limit / (1024 * 1024)) + " MiB");
    }
  }
  ::close(descriptor);
  return text;
}

Expected<Rupture, std::string> read_rupture_file(const std::string& path) {
  Expected<std::string, std::string> text =
      read_small_file(path, kMaxRuptureFileBytes, "a rupture file is one small JSON object");
  if (!text) return unexpected(text.error());
  Expected<Rupture, std::string> rupture = parse_rupture(*text);
  // Only parse errors need the path; those of read_small_file already carry it.
  if (!rupture) return unexpected(path + ": " + rupture.error());
  return rupture;
}

Expected<MapRupture, std::string> read_map_rupture(const std::string& rupture_file, const std::string& period,
                                                   const Scenario& site) {
  // The option is checked before the file is opened, so a usage error comes ahead of any fault in
  // the file.
  const std::vector<float> periods = option_periods("--period", period);
  if (periods.size() != 1) throw CLI::ValidationError("--period", "a map is of one period, found \"" + period + "\"");
  Expected<Rupture, std::string> rupture = read_rupture_file(rupture_file);
  if (!rupture) return unexpected(rupture.error());
  // Checked at the nearest a site can be: on the top edge, Rrup Ztor.
  MapRupture map{*rupture, site_scenario(*rupture, SiteDistances{.Rrup = rupture->Ztor})};
  // These must be set before check_scenario, which judges the whole scenario and not just the
  // rupture's part.
  map.site.Vs30 = site.Vs30, map.site.Z25 = site.Z25, map.site.T = periods.front();
  if (std::optional<ScenarioProblem> problem = check_scenario(map.site)) {
    return unexpected("the map's scenario is refused: " + describe_problem(map.site, *problem));
  }
  return map;
}

}  // namespace vesk::tool
