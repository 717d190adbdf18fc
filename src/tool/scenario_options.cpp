#include "tool/scenario_options.h"

#include "tool/coefficient_loading.h"
#include "tool/number_text.h"
#include "vesk/sweeps.h"

namespace vesk::tool {

Scenario SecondaryOptions::scenario() const {
  Scenario s = default_scenario();
  const std::pair<const std::optional<std::string>*, std::pair<const char*, float Scenario::*>> given[] = {
      {&Frv, {"--frv", &Scenario::Frv}},    {&Fnm, {"--fnm", &Scenario::Fnm}},
      {&Ztor, {"--ztor", &Scenario::Ztor}}, {&Dip, {"--dip", &Scenario::Dip}},
      {&Vs30, {"--vs30", &Scenario::Vs30}}, {&Z25, {"--z25", &Scenario::Z25}},
  };
  for (const auto& [text, target] : given) {
    if (*text) s.*target.second = option_real(target.first, **text);
  }
  return s;
}

std::string secondary_defaults_text() {
  const Scenario s = default_scenario();
  return "Frv " + real_text(s.Frv) + ", Fnm " + real_text(s.Fnm) + ", Ztor " + real_text(s.Ztor) + " km, Dip " +
         real_text(s.Dip) + " degrees, Vs30 " + real_text(s.Vs30) + " m/s, Z25 " + real_text(s.Z25) + " km";
}

void add_secondary_options(CLI::App& command, SecondaryOptions& options) {
  const Scenario s = default_scenario();
  command.add_option("--frv", options.Frv, "Reverse faulting, 1 or 0 (default " + real_text(s.Frv) + ")")->type_name("NUMBER");
  command.add_option("--fnm", options.Fnm, "Normal faulting, 1 or 0 (default " + real_text(s.Fnm) + ")")->type_name("NUMBER");
  command.add_option("--ztor", options.Ztor, "Depth to the top of the rupture, km (default " + real_text(s.Ztor) + ")")->type_name("NUMBER");
  command.add_option("--dip", options.Dip, "Dip, degrees, in (0, 90] (default " + real_text(s.Dip) + ")")->type_name("NUMBER");
  command.add_option("--vs30", options.Vs30, "Vs30, m/s (default " + real_text(s.Vs30) + ")")->type_name("NUMBER");
  command.add_option("--z25", options.Z25, "Depth to the 2.5 km/s horizon, km (default " + real_text(s.Z25) + ")")->type_name("NUMBER");
}

float option_real(const std::string& option, const std::string& text) {
  Expected<float, std::string> value = parse_real(text);
  if (!value) throw CLI::ValidationError(option, "found \"" + text + "\": " + value.error());
  return *value;
}

std::vector<float> option_reals(const std::string& option, const std::string& text) {
  std::vector<float> values;
  for (const std::string& part : split_list(text)) values.push_back(option_real(option, part));
  return values;
}

std::vector<float> option_periods(const std::string& option, const std::string& text) {
  std::vector<float> values;
  for (const std::string& part : split_list(text)) {
    Expected<float, std::string> value = parse_period(part);
    if (!value) throw CLI::ValidationError(option, "found \"" + part + "\": " + value.error());
    values.push_back(*value);
  }
  return values;
}

std::pair<float, float> option_range(const std::string& option, const std::string& text) {
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) throw CLI::ValidationError(option, "found \"" + text + "\", expected FIRST:LAST");
  float first = option_real(option, text.substr(0, colon));
  float last = option_real(option, text.substr(colon + 1));
  if (!(first > 0) || !(last > 0)) {
    throw CLI::ValidationError(option, "found \"" + text + "\": log-spaced distances need FIRST and LAST above 0");
  }
  return {first, last};
}

std::vector<std::string> scenario_columns() {
  return {"mw", "rrup", "rjb", "frv", "fnm", "ztor", "dip", "vs30", "z25"};
}

void append_scenario_cells(std::vector<Cell>& cells, const Scenario& s) {
  for (float value : {s.Mw, s.Rrup, s.Rjb, s.Frv, s.Fnm, s.Ztor, s.Dip, s.Vs30, s.Z25}) cells.push_back(Cell::real(value));
}

}  // namespace vesk::tool
