/*
 * Writes a figure's numbers as CSV text with six fields a line. A ready-made table in the figure
 * is returned as it stands; otherwise each panel gives its raster, then its boxes when they are
 * named, then its curves, one line a point. Notes and the legend are not listed.
 */
#include "tool/plot/data_file.h"

#include <string_view>

#include "tool/number_text.h"
#include "tool/output.h"

namespace vesk::tool::plot {

std::string data_file_text(const Figure& figure) {
  if (figure.data_table) return *figure.data_table;
  std::string out = "panel,curve,x,y,y_low,y_high\n";
  for (const Panel& panel : figure.panels) {
    if (const std::optional<Raster>& raster = panel.raster) {
      for (std::size_t i = 0; i < raster->values.size(); ++i) {
        tool::append_csv_text(out, panel.title);
        out += ',';
        // A row of the grid is a curve along x.
        tool::append_csv_text(out,
                              raster->name + " at " + raster->y_name + " " + real_text(raster->y[i / raster->columns]));
        // With 3 columns, value 7 takes x[7 % 3] = x[1], and its name takes y[7 / 3] = y[2].
        out += ',' + real_text(raster->x[i % raster->columns]) + ',' +
               real_text(static_cast<float>(raster->values[i])) + ",,\n";
      }
    }
    if (!panel.boxes_name.empty()) {
      for (const Box& box : panel.boxes) {
        tool::append_csv_text(out, panel.title);
        out += ',';
        tool::append_csv_text(out, panel.boxes_name);
        out += ',' + real_text((box.x_from + box.x_to) / 2) + ',' + real_text(box.y_to) + ",,\n";
      }
    }
    for (const Curve& curve : panel.curves) {
      // A derived value that is a 32-bit real (a period, a level of a
      // hazard curve read as a bound) is listed as one, as the tables list it.
      auto number = [](double v, bool single_precision) {
        // A derived value that a float holds exactly, such as 0.5, also gets the short digits; the
        // double 0.1 does not.
        return single_precision || static_cast<double>(static_cast<float>(v)) == v ? real_text(static_cast<float>(v))
                                                                                   : real_text(v);
      };
      // Both edges need one value a point, or neither is listed.
      const bool band = curve.band_low.size() == curve.x.size() && curve.band_high.size() == curve.x.size();
      for (std::size_t i = 0; i < curve.x.size(); ++i) {
        tool::append_csv_text(out, panel.title);
        out += ',';
        tool::append_csv_text(out, curve.name);
        out += ',';
        const double x = curve.listed_x.value_or(curve.x[i]);
        out += number(x, false);
        out += ',';
        out += number(curve.y[i], curve.single_precision);
        out += ',';
        if (band) {
          out += real_text(curve.band_low[i]);
          out += ',';
          out += real_text(curve.band_high[i]);
        } else {
          // With the comma before it, this leaves both band fields empty.
          out += ',';
        }
        out += '\n';
      }
    }
  }
  return out;
}

}  // namespace vesk::tool::plot
