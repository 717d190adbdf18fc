#include "tool/plot/data_file.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace vesk::plot {
namespace {

template <typename Real>
std::string shortest_text(Real value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

void append_field(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\n\r") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string shortest(float value) { return shortest_text(value); }
std::string shortest(double value) { return shortest_text(value); }

std::string data_file_text(const Figure& figure) {
  std::string out = "panel,curve,x,y,y_low,y_high\n";
  for (const Panel& panel : figure.panels) {
    for (const Curve& curve : panel.curves) {
      auto number = [&](double v) {
        return curve.single_precision ? shortest(static_cast<float>(v)) : shortest(v);
      };
      const bool band = curve.band_low.size() == curve.x.size() && curve.band_high.size() == curve.x.size();
      for (std::size_t i = 0; i < curve.x.size(); ++i) {
        append_field(out, panel.title);
        out += ',';
        append_field(out, curve.name);
        out += ',';
        const double x = curve.listed_x.value_or(curve.x[i]);
        out += static_cast<double>(static_cast<float>(x)) == x ? shortest(static_cast<float>(x)) : shortest(x);
        out += ',';
        out += number(curve.y[i]);
        out += ',';
        if (band) {
          out += shortest(curve.band_low[i]);
          out += ',';
          out += shortest(curve.band_high[i]);
        } else {
          out += ',';
        }
        out += '\n';
      }
    }
  }
  return out;
}

}  // namespace vesk::plot
