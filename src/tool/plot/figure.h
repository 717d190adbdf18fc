// What a plot draws, apart from how: panels of curves with optional bands,
// a legend and a title. The figure builders fill it from the library's
// numbers; the renderer draws it and the data writer lists the very same
// values, so the picture and its --data file never disagree.
//
//   Figure f;
//   f.title = "Median against distance";
//   Panel& p = f.panels.emplace_back();
//   p.x.title = "Rrup (km)"; p.y.title = "SA (g)"; p.y.share_group = "g";
//   Curve& c = p.curves.emplace_back();
//   c.name = "Mw 6"; c.style = 1; c.x = {1, 10, 100}; c.y = {0.3, 0.1, 0.01};
//   f.legend.push_back({"Mw 6", 1, -1, Draw::line});
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::tool::plot {

// dots: small round marks of the style's colour, for a cloud of many points.
enum class Draw { line, points, line_and_points, dots };

struct Curve {
  std::string name;  // in the --data file, and the legend's text
  int style = 0;     // colour, line pattern and marker, from the renderer's palette
  int pattern = -1;  // a line pattern of another style, or -1 for the style's own
  Draw draw = Draw::line;
  double width = 2.0;  // of the line, in PLplot's units
  // y held as 32-bit reals (the model's own numbers) is listed with the
  // digits of a 32-bit real; derived values with those of a 64-bit one.
  bool single_precision = true;
  std::vector<double> x, y;
  std::vector<double> band_low, band_high;  // empty, or one per point
  // Listed in --data in place of x, when the point stands where its value
  // cannot (PGA, period 0, drawn at the left edge of a log axis).
  std::optional<double> listed_x;
};

// Text written next to a point, e.g. "PGA" beside the marker at the left edge.
struct Note {
  double x = 0, y = 0;
  std::string text;
  double justification = 0.5;  // 0 text starts at x, 0.5 centred on it, 1 ends at it
};

// A filled rectangle, e.g. a bar of a deaggregation, coloured by `shade`
// on the renderer's colour scale (0 its blue end, 1 its red end).
struct Box {
  double x_from = 0, x_to = 0, y_from = 0, y_to = 0;
  double shade = 0;
};

struct Axis {
  std::string title;
  bool logarithmic = true;
  // Limits, when fixed; otherwise taken from the data (whole decades on a
  // logarithmic axis).
  bool fixed = false;
  double min = 0, max = 0;
  // Axes of one group (a unit: "g", "cm/s") take one range across the
  // figure when it shares its y ranges.
  std::string share_group;
};

// Values on a regular grid drawn as colours on a logarithmic scale, with a
// labelled colour bar beside the panel; the grid's cells fill the panel's
// fixed x and y windows.
struct Raster {
  std::string name;       // in the --data file: "<name> at <y_name> <y>" for each row
  std::string y_name;     // "latitude"
  std::string bar_title;  // "SA (g)"
  std::size_t columns = 0, rows = 0;
  std::vector<double> x, y;    // the points' x (one a column) and y (one a row)
  std::vector<double> values;  // rows of constant y from the first, each from the first x; all above 0
};

struct Panel {
  std::string title;
  Axis x, y;
  std::vector<Curve> curves;
  std::vector<Note> notes;
  std::vector<Box> boxes;  // under the curves
  bool zero_line = false;  // a thin line at y = 0, for differences
  // When not empty, the --data file lists each box as a curve of this
  // name: x its middle, y its top (a histogram's bars).
  std::string boxes_name;
  // An extent of x shaded across the panel's height, under everything
  // else: a rupture's surface projection on a profile.
  std::optional<std::pair<double, double>> x_span;
  std::optional<Raster> raster;  // drawn under the curves
  // When above 0, the length on the page of one unit of x against one of
  // y: cos(latitude) for a map in degrees. The panel shrinks to keep it.
  double aspect = 0;
};

struct LegendEntry {
  std::string text;
  int style = 0;
  int pattern = -1;
  Draw draw = Draw::line;
  bool band = false;
  std::optional<double> shade;  // a filled box of this colour on the scale, in place of a line
};

struct Figure {
  std::string title;
  std::string subtitle;  // lines apart at '\n'
  int columns = 1;       // panels fill rows of this many, left to right
  std::vector<Panel> panels;
  std::vector<LegendEntry> legend;  // an entry without text leaves a gap
  std::string legend_title;
  bool share_y = false;  // one y range for the panels of each share group
  // The --data file, for a figure whose numbers are a table rather than
  // its curves' points (a deaggregation's shares).
  std::optional<std::string> data_table;
};

}  // namespace vesk::tool::plot
