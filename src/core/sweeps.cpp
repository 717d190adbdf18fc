#include "vesk/sweeps.h"

#include <cmath>

namespace vesk {

Scenario default_scenario() {
  Scenario s;
  s.Frv = 0.0f;
  s.Fnm = 0.0f;
  s.Ztor = 0.0f;
  s.Dip = 90.0f;
  s.Vs30 = 760.0f;
  s.Z25 = 2.0f;
  return s;
}

std::vector<float> log_spaced(float first, float last, std::size_t count) {
  std::vector<float> values;
  values.reserve(count);
  if (count == 0) return values;
  if (count == 1) return {first};
  const double low = std::log10(static_cast<double>(first));
  const double span = std::log10(static_cast<double>(last)) - low;
  for (std::size_t i = 0; i < count; ++i) {
    if (i == 0) {
      values.push_back(first);
    } else if (i + 1 == count) {
      values.push_back(last);
    } else {
      const double fraction = static_cast<double>(i) / static_cast<double>(count - 1);
      values.push_back(static_cast<float>(std::pow(10.0, low + span * fraction)));
    }
  }
  return values;
}

float rjb_for_vertical_rupture(float Rrup, float Ztor) {
  const double squared = static_cast<double>(Rrup) * Rrup - static_cast<double>(Ztor) * Ztor;
  return static_cast<float>(std::sqrt(squared > 0.0 ? squared : 0.0));
}

}  // namespace vesk
