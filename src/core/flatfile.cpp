/*
 * Maps the columns of a flatfile to the keys of inputs and measures, and reads its recorded
 * values. A mapping starts from ngaw2_mapping or from the caller, with_entries lays the entries
 * read by parse_column_entry over it, and map_flatfile_header matches it against the file's column
 * names and writes a new header made of keys. Keys are compared through key_identity, so two
 * spellings of one input count as the same. Recorded values take a separate path, on which NaN
 * stands for a missing one.
 */
#include "vesk/flatfile.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "vesk/intensity_measure.h"
#include "vesk/scenario_inputs.h"

namespace vesk {

namespace {

// The NGA-West2 flatfile's columns; its spectral accelerations are the
// T<seconds>S columns besides these.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kNgaWest2Columns = {{
    {kEventKey, "EQID"},
    {"mw", "Earthquake Magnitude"},
    {"rrup", "ClstD (km)"},
    {"rjb", "Joyner-Boore Dist. (km)"},
    {"vs30", "Vs30 (m/s) selected for analysis"},
    {"ztor", "Depth to Top Of Fault Rupture Model"},
    {"dip", "Dip (deg)"},
    {kRakeKey, "Rake Angle (deg)"},
    {"z25 (m)", "Z2.5 (m)"},
    {"PGA", "PGA (g)"},
    {"PGV", "PGV (cm/sec)"},
}};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "T0.010S" -> "SA(0.010)"; nothing for any other name.
std::optional<std::string> spectral_period_column(std::string_view name) {
  // At least three characters leave one or more between T and S, so front() and back() below have
  // something to read.
  if (name.size() < 3 || name.front() != 'T' || name.back() != 'S') return std::nullopt;
  const std::string_view seconds = name.substr(1, name.size() - 2);
  std::size_t points = 0;
  for (char c : seconds) {
    if (c == '.') {
      ++points;
    } else if (!is_digit(c)) {
      return std::nullopt;
    }
  }
  // A point must stand between digits: "T10S" gives "SA(10)", while "T.5S", "T1.S" and "T1.0.0S"
  // give nothing.
  if (points > 1 || !is_digit(seconds.front()) || !is_digit(seconds.back())) return std::nullopt;
  return "SA(" + std::string(seconds) + ")";
}

// The key the name of a measure or an input is read as, for comparing keys:
// "SA(1.0)" and "sa(1.00)" are one key, as are "z25 (m)" and "Z2.5".
std::string key_identity(std::string_view key) {
  if (key == kEventKey || key == kRakeKey) return std::string(key);
  // A key can be read without naming an input, with a null pointer as the result; it then goes on
  // to be tried as a measure.
  if (Expected<InputColumn, std::string> input = read_input_column(key); input && input->input != nullptr)
    return std::string(input->input->column);
  if (Expected<float, std::string> period = parse_intensity_measure(key); period)
    return intensity_measure_name(*period);
  // A key that nothing recognises is its own identity, so it equals only the same spelling.
  return std::string(key);
}

}  // namespace

// Success does not mean that a value is there: a missing one comes back as NaN, which the caller
// has to test for. The missing marks are taken first because NaN would fail the finite test below.
Expected<double, std::string> recorded_value(double value) {
  if (std::isnan(value) || value == kMissingValue) return std::numeric_limits<double>::quiet_NaN();
  if (!std::isfinite(value) || value <= 0)
    return unexpected(
        std::string("a recorded value must be a finite number above 0 (empty, -999 or nan mark a missing value)"));
  return value;
}

Expected<double, std::string> read_recorded_value(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return std::numeric_limits<double>::quiet_NaN();
  // Setting bit 0x20 turns an ASCII capital into its small letter, so "NaN" and "NAN" match as
  // well.
  if (text.size() == 3 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'a' && (text[2] | 0x20) == 'n')
    return std::numeric_limits<double>::quiet_NaN();
  // from_chars takes no leading plus.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for a double, such as 1e999, also ends here. The word "inf" does not:
  // from_chars reads it, and recorded_value refuses it.
  if (fault != std::errc() || end != text.data() + text.size())
    return unexpected(std::string("not a number (empty, -999 or nan mark a missing value)"));
  // Only the bare word nan marks a missing value: "-nan" and "nan(1)" are refused with the infinities.
  if (std::isnan(value)) return recorded_value(HUGE_VAL);
  return recorded_value(value);
}

ColumnMapping ngaw2_mapping() {
  ColumnMapping mapping;
  for (const auto& [key, name] : kNgaWest2Columns) mapping.entries.push_back({std::string(key), std::string(name)});
  // Lets map_flatfile_header take the T<seconds>S columns by the form of their names, as the table
  // has no entries for them.
  mapping.spectral_period_columns = true;
  return mapping;
}

std::string ngaw2_mapping_text() {
  std::string text;
  for (const auto& [key, name] : kNgaWest2Columns) text += std::string(key) + "=" + std::string(name) + ", ";
  return text + "SA(T)=T<T>S (T0.010S ... T10.000S)";
}

Expected<ColumnEntry, std::string> parse_column_entry(std::string_view text) {
  // The first equals sign splits the text, so a column name may contain further ones but a key
  // cannot.
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos)
    return unexpected("found \"" + std::string(text) + "\": write KEY=NAME, e.g. mw=\"Earthquake Magnitude\"");
  const std::string key(trimmed(text.substr(0, equals)));
  const std::string name(trimmed(text.substr(equals + 1)));
  if (name.empty()) return unexpected("found \"" + std::string(text) + "\": the column name after = is empty");
  if (key == kEventKey || key == kRakeKey) return ColumnEntry{key, name};
  Expected<InputColumn, std::string> input = read_input_column(key);
  if (!input) return unexpected("found \"" + std::string(text) + "\": " + input.error());
  if (input->input != nullptr) {
    // T is an input of the scenario like the others, but here the period comes with the key, as in
    // SA(1.0), so no column may supply it.
    if (input->input->field == &Scenario::T)
      return unexpected("found \"" + key + "\": the period is the measure's, not a column of the flatfile");
    return ColumnEntry{key, name};
  }
  // A measure: PGA, PGV or SA(T); a bare number is not one here.
  if (!key.empty() && ((key.front() | 0x20) >= 'a' && (key.front() | 0x20) <= 'z')) {
    if (Expected<float, std::string> period = parse_intensity_measure(key); period) return ColumnEntry{key, name};
  }
  return unexpected("found \"" + key +
                    "\": the key is event, rake, an input's column (mw, rrup, ..., z25 (m)) or a measure (PGA, PGV, "
                    "SA(T))");
}

// Entries given twice for one input are refused, while an entry that meets one already in the
// mapping replaces it in place. Over the NGA-West2 mapping, "vs30=Site Vs30" takes the place of
// the standard vs30 column, and an SA(1.0) entry, which has no counterpart there, is appended.
Expected<ColumnMapping, std::string> with_entries(ColumnMapping mapping, const std::vector<ColumnEntry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string identity = key_identity(entries[i].key);
    // Checked against the earlier entries before anything is stored; otherwise the later of two
    // would silently replace the first.
    for (std::size_t j = 0; j < i; ++j) {
      if (key_identity(entries[j].key) == identity)
        return unexpected("--column: " + entries[j].key + " and " + entries[i].key + " map one input twice");
    }
    bool replaced = false;
    for (ColumnEntry& entry : mapping.entries) {
      if (key_identity(entry.key) == identity) {
        entry = entries[i];
        replaced = true;
      }
    }
    if (!replaced) mapping.entries.push_back(entries[i]);
  }
  return mapping;
}

Expected<MappedHeader, std::string> map_flatfile_header(const std::vector<std::string>& names,
                                                        const ColumnMapping& mapping) {
  // Holds one key for each column of the file, by position; an empty string means not mapped so
  // far.
  std::vector<std::string> keys(names.size());
  MappedHeader mapped;
  bool faulting_flags = false;
  for (const ColumnEntry& entry : mapping.entries) {
    std::optional<std::size_t> found;
    for (std::size_t column = 0; column < names.size(); ++column) {
      // The file's name is trimmed but the entry's is not, and case counts.
      if (trimmed(names[column]) != entry.name) continue;
      // The search runs on after a match so that a repeated name is noticed. Only names the
      // mapping asks for are checked; other columns may repeat.
      if (found) return unexpected("the file has two columns named " + entry.name + " (mapped to " + entry.key + ")");
      found = column;
    }
    if (!found) return unexpected("no column named " + entry.name + " (mapped to " + entry.key + ")");
    if (!keys[*found].empty())
      return unexpected("the column " + entry.name + " is mapped twice, to " + keys[*found] + " and " + entry.key);
    keys[*found] = entry.key;
    if (entry.key == kRakeKey) mapped.rake_column = *found;
    // The identity is compared, not the key itself, so that another spelling of frv or fnm is
    // recognised too.
    const std::string identity = key_identity(entry.key);
    faulting_flags = faulting_flags || identity == "frv" || identity == "fnm";
  }
  // Decided only after the loop, since the rake entry may come before or after the faulting flags.
  if (mapped.rake_column && faulting_flags)
    return unexpected(std::string("rake gives the faulting style: it is not mapped beside frv or fnm"));
  // Writes one name per column in the file's order, so positions in the new header match those in
  // the file. With mw mapped and period columns on, "Earthquake Magnitude", "Notes", "T0.010S"
  // become "mw,#1,SA(0.010)". The rake column gets a # name as well and is found through
  // rake_column instead.
  for (std::size_t column = 0; column < names.size(); ++column) {
    // Only columns still without a key are tried, so an explicit entry for a T<seconds>S column
    // wins over the form of its name.
    if (keys[column].empty() && mapping.spectral_period_columns) {
      if (std::optional<std::string> key = spectral_period_column(trimmed(names[column]))) keys[column] = *key;
    }
    if (column > 0) mapped.header += ',';
    // A column not mapped takes a name that no input or measure has.
    mapped.header += keys[column].empty() || keys[column] == kRakeKey ? "#" + std::to_string(column) : keys[column];
  }
  return mapped;
}

}  // namespace vesk
