/*
 * Writes recordings as CSV text: a header line, then one line for each recording with its event
 * label, scenario inputs and measures. Each measure column is the recording's observed value times
 * that measure's factor, so observed 0.5 with factor 2 gives 1.
 */
#include "support/synthetic_flatfile.h"

#include <charconv>

#include "tool/number_text.h"

std::string synthetic_flatfile(const std::vector<SyntheticRecording>& recordings,
                               const std::vector<std::pair<std::string, double>>& measures) {
  const auto double_text = [](double value) {
    char buffer[32];
    auto [end, fault] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
  };
  std::string text = "event,mw,rrup,rjb,frv,fnm,ztor,dip,vs30,z25";
  for (const auto& measure : measures) text += "," + measure.first;
  text += "\n";
  for (const SyntheticRecording& rec : recordings) {
    const vesk::Scenario& s = rec.scenario;
    text += "ev" + std::to_string(rec.event);
    // This order must match the column names in the header text above.
    for (float value : {s.Mw, s.Rrup, s.Rjb, s.Frv, s.Fnm, s.Ztor, s.Dip, s.Vs30, s.Z25})
      text += "," + vesk::tool::real_text(value);
    for (const auto& measure : measures) text += "," + double_text(rec.observed * measure.second);
    text += "\n";
  }
  return text;
}
