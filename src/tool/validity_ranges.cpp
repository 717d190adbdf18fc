#include "tool/validity_ranges.h"

#include "tool/number_text.h"

namespace vesk::tool {

std::string validity_ranges_text() {
  return "Mw " + std::string(kValidityRanges[0].text) + ", Rrup and Rjb " + std::string(kValidityRanges[1].text);
}

const ValidityRange* outside_validity_range(const Scenario& s) {
  for (const ValidityRange& range : kValidityRanges) {
    float value = s.*range.field;
    if (value < range.low || value > range.high) return &range;
  }
  return nullptr;
}

std::string describe_outside(const ValidityRange& range, const Scenario& s) {
  std::string text(range.input);
  text += ' ';
  text += real_text(s.*range.field);
  text += range.unit;
  text += " lies outside ";
  text += range.text;
  text += ", the range the coefficients are meant for";
  return text;
}

}  // namespace vesk::tool
