#include "tool/plot/render.h"

#include <plplot/plstream.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string_view>

namespace vesk::tool::plot {
namespace {

struct Style {
  int red, green, blue;
  std::vector<PLINT> dash_mark, dash_space;  // micrometres; empty: solid
  const char* marker;
};

// Colours of clearly different lightness (the first three dark, light and
// between in grey), and a line pattern and a marker
// of their own each, so that curves stay apart when printed in grey.
const std::array<Style, 6> kStyles = {{
    {0, 70, 150, {}, {}, "●"},
    {235, 140, 30, {3000}, {1500}, "■"},
    {0, 150, 90, {5000, 1000}, {1200, 1200}, "▲"},
    {150, 50, 160, {800}, {900}, "◆"},
    {90, 170, 230, {6000}, {2500}, "▼"},
    {60, 60, 60, {2500, 700}, {900, 900}, "✚"},
}};

constexpr PLINT kAxisColour = 1;
constexpr PLINT kGridColour = 2;
constexpr PLINT kFirstLineColour = 3;
constexpr PLINT kFirstBandColour = kFirstLineColour + static_cast<PLINT>(kStyles.size());
constexpr double kBandOpacity = 0.16;
constexpr int kSpanStyle = 5;            // grey: a shaded extent of x reads as no curve
constexpr double kLegendRowLines = 1.6;  // from one row of a legend above the panels to the next, in characters

const Style& style_of(int style) { return kStyles[static_cast<std::size_t>(style) % kStyles.size()]; }
bool draws_line(Draw draw) { return draw == Draw::line || draw == Draw::line_and_points; }
const char* marker_of(Draw draw, int style) { return draw == Draw::dots ? "•" : style_of(style).marker; }
double marker_scale(Draw draw) { return draw == Draw::dots ? 0.9 : 0.8; }
PLINT line_colour(int style) { return kFirstLineColour + style % static_cast<int>(kStyles.size()); }
PLINT band_colour(int style) { return kFirstBandColour + style % static_cast<int>(kStyles.size()); }

// PLplot reads '#' as the start of an escape sequence.
std::string plot_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '#') out += '#';
  }
  return out;
}

struct AxisKinds {
  bool x_logarithmic = true, y_logarithmic = true;
};

// Decades as plain numbers (0.01, 1, 100) where that is short, else as a
// power of ten; a linear axis in plain numbers, never scaled by a factor.
void axis_label(PLINT axis, PLFLT value, char* label, PLINT length, PLPointer data) {
  const AxisKinds& kinds = *static_cast<const AxisKinds*>(data);
  if (!(axis == PL_X_AXIS ? kinds.x_logarithmic : kinds.y_logarithmic)) {
    const double shown = std::fabs(value) < 1e-12 ? 0.0 : value;
    std::snprintf(label, static_cast<std::size_t>(length), "%.6g", shown);
    return;
  }
  const long decade = std::lround(value);
  if (std::fabs(value - static_cast<double>(decade)) > 1e-6) {
    std::snprintf(label, static_cast<std::size_t>(length), "%s", "");
  } else if (decade >= 0 && decade <= 4) {
    std::snprintf(label, static_cast<std::size_t>(length), "%.0f", std::pow(10.0, static_cast<double>(decade)));
  } else if (decade < 0 && decade >= -3) {
    std::snprintf(label, static_cast<std::size_t>(length), "%.*f", static_cast<int>(-decade),
                  std::pow(10.0, static_cast<double>(decade)));
  } else {
    std::snprintf(label, static_cast<std::size_t>(length), "10#u%ld#d", decade);
  }
}

double to_axis(const Axis& axis, double value) { return axis.logarithmic ? std::log10(value) : value; }
bool drawable(const Axis& axis, double value) { return std::isfinite(value) && (!axis.logarithmic || value > 0); }

struct Range {
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  void take(const Axis& axis, double value) {
    if (!drawable(axis, value)) return;
    min = std::min(min, value);
    max = std::max(max, value);
  }
};

// The window of an axis, in its own coordinates (log10 for a log axis).
std::pair<double, double> window_of(const Axis& axis, const Range& data) {
  if (axis.fixed) return {to_axis(axis, axis.min), to_axis(axis, axis.max)};
  if (!(data.min <= data.max)) return axis.logarithmic ? std::pair{-1.0, 0.0} : std::pair{0.0, 1.0};
  if (axis.logarithmic) {
    // Values that are decades as 32-bit reals (0.01f) count as the decade.
    double low = std::floor(std::log10(data.min) + 1e-6);
    double high = std::ceil(std::log10(data.max) - 1e-6);
    if (high <= low) high = low + 1;
    return {low, high};
  }
  // At least 0.1 high: differences of rounding alone stay a flat line.
  const double centre = (data.max + data.min) / 2;
  const double half = std::max((data.max - data.min) / 2 * 1.1, 0.05);
  return {centre - half, centre + half};
}

// The y values a panel draws, bands included.
Range y_range(const Panel& panel) {
  Range ys;
  for (const Curve& c : panel.curves) {
    for (const std::vector<double>* values : {&c.y, &c.band_low, &c.band_high}) {
      for (double y : *values) ys.take(panel.y, y);
    }
  }
  for (const Box& b : panel.boxes) {
    ys.take(panel.y, b.y_from);
    ys.take(panel.y, b.y_to);
  }
  return ys;
}

// With the figure's y ranges shared, each panel's is that of all panels of
// its group.
std::vector<Range> y_ranges(const Figure& figure) {
  std::vector<Range> ranges;
  for (const Panel& panel : figure.panels) ranges.push_back(y_range(panel));
  if (!figure.share_y) return ranges;
  std::map<std::string, Range> groups;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    Range& group = groups[figure.panels[i].y.share_group];
    group.min = std::min(group.min, ranges[i].min);
    group.max = std::max(group.max, ranges[i].max);
  }
  for (std::size_t i = 0; i < ranges.size(); ++i) ranges[i] = groups[figure.panels[i].y.share_group];
  return ranges;
}

struct PageLayout {
  double width_mm, height_mm, char_mm;
  double line_scale;  // lines widen with the page, as the text does
};

class Renderer {
 public:
  Renderer(plstream& pls, const PageLayout& page, AxisKinds& kinds) : pls_(pls), page_(page), kinds_(kinds) {}

  void set_line_style(int style, int pattern) {
    const Style& s = style_of(pattern >= 0 ? pattern : style);
    if (s.dash_mark.empty()) {
      pls_.lsty(1);
    } else {
      std::vector<PLINT> mark, space;
      for (PLINT m : s.dash_mark) mark.push_back(static_cast<PLINT>(std::lround(m * page_.line_scale)));
      for (PLINT m : s.dash_space) space.push_back(static_cast<PLINT>(std::lround(m * page_.line_scale)));
      pls_.styl(static_cast<PLINT>(mark.size()), mark.data(), space.data());
    }
  }

  void draw_panel(const Panel& panel, std::pair<double, double> y_window, double left, double right, double bottom,
                  double top) {
    Range xs;
    for (const Curve& c : panel.curves) {
      for (double x : c.x) xs.take(panel.x, x);
    }
    for (const Note& n : panel.notes) xs.take(panel.x, n.x);
    for (const Box& b : panel.boxes) {
      xs.take(panel.x, b.x_from);
      xs.take(panel.x, b.x_to);
    }
    auto [x0, x1] = window_of(panel.x, xs);
    auto [y0, y1] = y_window;

    if (panel.raster) right -= page_.char_mm * 10;  // room for the colour bar and its labels
    if (panel.aspect > 0 && x1 > x0 && y1 > y0) {
      const double wanted = (x1 - x0) * panel.aspect / (y1 - y0);  // width over height
      const double width = right - left, height = top - bottom;
      if (width > height * wanted) {
        const double spare = width - height * wanted;
        left += spare / 2, right -= spare / 2;
      } else {
        const double spare = height - width / wanted;
        bottom += spare / 2, top -= spare / 2;
      }
    }

    pls_.svpa(left, right, bottom, top);
    pls_.wind(x0, x1, y0, y1);

    if (panel.x_span) {
      const double low = std::max(to_axis(panel.x, panel.x_span->first), std::min(x0, x1));
      const double high = std::min(to_axis(panel.x, panel.x_span->second), std::max(x0, x1));
      if (low < high) {
        PLFLT sx[4] = {low, high, high, low}, sy[4] = {y0, y0, y1, y1};
        pls_.col0(band_colour(kSpanStyle));
        pls_.fill(4, sx, sy);
      }
    }

    if (panel.raster) draw_raster(*panel.raster, x0, x1, y0, y1, right, bottom, top);
    pls_.svpa(left, right, bottom, top);
    pls_.wind(x0, x1, y0, y1);

    // Bands first, so that every curve lies on top of every band.
    for (const Curve& c : panel.curves) {
      if (c.band_low.size() != c.x.size() || c.band_high.size() != c.x.size()) continue;
      std::vector<PLFLT> px, py;
      for (std::size_t i = 0; i < c.x.size(); ++i) {
        if (!drawable(panel.x, c.x[i]) || !drawable(panel.y, c.band_high[i])) continue;
        px.push_back(to_axis(panel.x, c.x[i]));
        py.push_back(to_axis(panel.y, c.band_high[i]));
      }
      for (std::size_t i = c.x.size(); i-- > 0;) {
        if (!drawable(panel.x, c.x[i]) || !drawable(panel.y, c.band_low[i])) continue;
        px.push_back(to_axis(panel.x, c.x[i]));
        py.push_back(to_axis(panel.y, c.band_low[i]));
      }
      if (px.size() < 3) continue;
      pls_.col0(band_colour(c.style));
      pls_.fill(static_cast<PLINT>(px.size()), px.data(), py.data());
    }

    // Light grid lines at the decades, under the curves.
    pls_.col0(kGridColour);
    pls_.width(0.5 * page_.line_scale);
    pls_.lsty(1);
    pls_.box(panel.x.logarithmic ? "gl" : "g", panel.x.logarithmic ? 1.0 : 0.0, 0, panel.y.logarithmic ? "gl" : "g",
             panel.y.logarithmic ? 1.0 : 0.0, 0);

    for (const Box& b : panel.boxes) draw_box(panel, b);

    if (panel.zero_line && !panel.y.logarithmic) {
      pls_.col0(kAxisColour);
      pls_.width(1.0 * page_.line_scale);
      PLFLT zx[2] = {x0, x1}, zy[2] = {0, 0};
      pls_.line(2, zx, zy);
    }

    for (const Curve& c : panel.curves) draw_curve(panel, c);

    pls_.col0(kAxisColour);
    pls_.width(1.2 * page_.line_scale);
    pls_.lsty(1);
    kinds_ = {panel.x.logarithmic, panel.y.logarithmic};
    std::string xopt = panel.x.logarithmic ? "bcnstlo" : "bcnsto";
    std::string yopt = panel.y.logarithmic ? "bcnstlov" : "bcnstov";
    pls_.box(xopt.c_str(), panel.x.logarithmic ? 1.0 : 0.0, 0, yopt.c_str(), panel.y.logarithmic ? 1.0 : 0.0, 0);

    pls_.schr(0, 1.0);
    for (const Note& n : panel.notes) {
      if (!drawable(panel.x, n.x) || !drawable(panel.y, n.y)) continue;
      pls_.ptex(to_axis(panel.x, n.x), to_axis(panel.y, n.y), 1, 0, n.justification, plot_text(n.text).c_str());
    }

    pls_.mtex("b", 3.0, 0.5, 0.5, plot_text(panel.x.title).c_str());
    pls_.mtex("l", 5.0, 0.5, 0.5, plot_text(panel.y.title).c_str());
    pls_.schr(0, 1.1);
    pls_.mtex("t", 1.0, 0.5, 0.5, plot_text(panel.title).c_str());
    pls_.schr(0, 1.0);
  }

  // The raster's colours over the window, then the colour bar to the right
  // of the panel, labelled at 1, 2 and 5 of each decade.
  void draw_raster(const Raster& r, double x0, double x1, double y0, double y1, double panel_right, double bottom,
                   double top) {
    double low = std::numeric_limits<double>::infinity(), high = -low;
    std::vector<PLFLT> logs(r.values.size());
    for (std::size_t i = 0; i < r.values.size(); ++i) {
      logs[i] = std::log10(r.values[i]);
      if (!std::isfinite(logs[i])) continue;
      low = std::min(low, logs[i]);
      high = std::max(high, logs[i]);
    }
    if (!(low <= high)) low = -1, high = 0;  // nothing drawable
    if (!(low < high)) high = low + 1;
    // A value of 0 (a motion that underflowed) takes the lowest colour.
    for (PLFLT& value : logs) {
      if (!std::isfinite(value)) value = low;
    }
    // A dark blue through green to yellow scale whose lightness rises
    // steadily, so that it reads in grey too.
    const PLFLT where[5] = {0, 0.25, 0.5, 0.75, 1};
    const PLFLT red[5] = {0.27, 0.23, 0.13, 0.37, 0.99}, green[5] = {0.00, 0.32, 0.57, 0.79, 0.91};
    const PLFLT blue[5] = {0.33, 0.55, 0.55, 0.38, 0.14};
    pls_.scmap1n(256);
    pls_.scmap1l(true, 5, where, red, green, blue, nullptr);
    // PLplot takes the image column by column: image[x][y].
    std::vector<std::vector<PLFLT>> columns(r.columns, std::vector<PLFLT>(r.rows));
    std::vector<const PLFLT*> image(r.columns);
    for (std::size_t i = 0; i < r.columns; ++i) {
      for (std::size_t j = 0; j < r.rows; ++j) columns[i][j] = logs[j * r.columns + i];
      image[i] = columns[i].data();
    }
    pls_.image(image.data(), static_cast<PLINT>(r.columns), static_cast<PLINT>(r.rows), x0, x1, y0, y1, low, high, x0,
               x1, y0, y1);

    // The bar spans x 0 to 1 of a window wide enough for its labels,
    // which would be clipped outside it.
    constexpr double kBarWindow = 4.5;
    const double bar_left = panel_right + page_.char_mm * 1.2, bar_width = page_.char_mm * 1.4;
    pls_.svpa(bar_left, bar_left + bar_width * kBarWindow, bottom, top);
    pls_.wind(0, kBarWindow, low, high);
    constexpr int kSteps = 128;
    for (int j = 0; j < kSteps; ++j) {
      const double from = low + (high - low) * j / kSteps, to = low + (high - low) * (j + 1) / kSteps;
      PLFLT sx[4] = {0, 1, 1, 0}, sy[4] = {from, from, to, to};
      pls_.col1((j + 0.5) / kSteps);
      pls_.fill(4, sx, sy);
    }
    pls_.col0(kAxisColour);
    pls_.width(1.0 * page_.line_scale);
    pls_.lsty(1);
    PLFLT fx[5] = {0, 1, 1, 0, 0}, fy[5] = {low, low, high, high, low};
    pls_.line(5, fx, fy);
    pls_.schr(0, 0.85);
    for (int decade = static_cast<int>(std::floor(low)); decade <= static_cast<int>(std::ceil(high)); ++decade) {
      for (double step : {1.0, 2.0, 5.0}) {
        const double value = step * std::pow(10.0, decade);
        const double at = std::log10(value);
        if (at < low || at > high) continue;
        PLFLT tx[2] = {0.7, 1.0}, ty[2] = {at, at};
        pls_.line(2, tx, ty);
        char label[32];
        std::snprintf(label, sizeof label, "%.3g", value);
        pls_.ptex(1.3, at, 1, 0, 0, label);
      }
    }
    pls_.schr(0, 1.0);
    pls_.svpa(bar_left, bar_left + bar_width, bottom, top);
    pls_.wind(0, 1, low, high);
    pls_.col0(kAxisColour);
    pls_.box("bc", 0, 0, "bc", 0, 0);
    pls_.mtex("r", 5.0, 0.5, 0.5, plot_text(r.bar_title).c_str());
  }

  void draw_curve(const Panel& panel, const Curve& c) {
    std::vector<PLFLT> px, py;
    auto flush = [&] {
      if (px.size() >= 2 && draws_line(c.draw)) {
        pls_.col0(line_colour(c.style));
        pls_.width(c.width * page_.line_scale);
        set_line_style(c.style, c.pattern);
        pls_.line(static_cast<PLINT>(px.size()), px.data(), py.data());
      }
      if (c.draw != Draw::line && !px.empty()) {
        pls_.col0(line_colour(c.style));
        pls_.lsty(1);
        pls_.schr(0, marker_scale(c.draw));
        pls_.string(static_cast<PLINT>(px.size()), px.data(), py.data(), marker_of(c.draw, c.style));
        pls_.schr(0, 1.0);
      }
      px.clear();
      py.clear();
    };
    for (std::size_t i = 0; i < c.x.size(); ++i) {
      if (!drawable(panel.x, c.x[i]) || !drawable(panel.y, c.y[i])) {
        flush();
        continue;
      }
      px.push_back(to_axis(panel.x, c.x[i]));
      py.push_back(to_axis(panel.y, c.y[i]));
    }
    flush();
    pls_.lsty(1);
  }

  // Filled in its shade, edged in a thin dark line, so that a pale shade
  // still stands out from the page.
  void draw_box(const Panel& panel, const Box& b) {
    if (!drawable(panel.x, b.x_from) || !drawable(panel.x, b.x_to) || !drawable(panel.y, b.y_from) ||
        !drawable(panel.y, b.y_to))
      return;
    const PLFLT x0 = to_axis(panel.x, b.x_from), x1 = to_axis(panel.x, b.x_to);
    const PLFLT y0 = to_axis(panel.y, b.y_from), y1 = to_axis(panel.y, b.y_to);
    fill_shade(x0, x1, y0, y1, b.shade);
  }

  void fill_shade(PLFLT x0, PLFLT x1, PLFLT y0, PLFLT y1, double shade) {
    PLFLT bx[5] = {x0, x1, x1, x0, x0}, by[5] = {y0, y0, y1, y1, y0};
    pls_.col1(std::clamp(shade, 0.0, 1.0));
    pls_.fill(4, bx, by);
    pls_.col0(kAxisColour);
    pls_.width(0.4 * page_.line_scale);
    pls_.lsty(1);
    pls_.line(5, bx, by);
  }

  void draw_sample(const LegendEntry& e, double x0, double x1, double y, double line_mm) {
    if (e.shade) {
      fill_shade(x0 + (x1 - x0) * 0.2, x1 - (x1 - x0) * 0.2, y - line_mm * 0.3, y + line_mm * 0.3, *e.shade);
      return;
    }
    if (e.band) {
      PLFLT bx[4] = {x0, x1, x1, x0};
      PLFLT by[4] = {y - line_mm * 0.3, y - line_mm * 0.3, y + line_mm * 0.3, y + line_mm * 0.3};
      pls_.col0(band_colour(e.style));
      pls_.fill(4, bx, by);
    }
    PLFLT lx[2] = {x0, x1}, ly[2] = {y, y};
    if (draws_line(e.draw)) {
      pls_.col0(line_colour(e.style));
      pls_.width(2.0 * page_.line_scale);
      set_line_style(e.style, e.pattern);
      pls_.line(2, lx, ly);
      pls_.lsty(1);
    }
    if (e.draw != Draw::line) {
      PLFLT mx[1] = {(x0 + x1) / 2}, my[1] = {y};
      pls_.col0(line_colour(e.style));
      pls_.schr(0, marker_scale(e.draw));
      pls_.string(1, mx, my, marker_of(e.draw, e.style));
      pls_.schr(0, 1.0);
    }
  }

  // An estimate of the width of a text, in mm, from the advance widths of a
  // wide sans-serif face (DejaVu Sans, the usual default): PLplot has no
  // call that measures text, and an SVG viewer takes a face of its own.
  double text_mm(std::string_view text) const {
    static constexpr std::string_view kNarrow = "iljtfr .,;:'|!()[]";
    double ems = 0;
    for (char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte & 0xC0) == 0x80) continue;  // within a UTF-8 letter
      if (byte >= 0x80) ems += 0.75;
      else if (kNarrow.find(c) != std::string_view::npos) ems += 0.36;
      else if (c == 'm' || c == 'w' || c == 'M' || c == 'W') ems += 0.92;
      else if (c >= 'A' && c <= 'Z') ems += 0.72;
      else ems += 0.63;
    }
    // PLplot's character height is three quarters of the face's em.
    return ems * page_.char_mm * 1.33;
  }

  // The largest of `scale` and below at which `text` fits across `width` mm.
  double fitting_scale(std::string_view text, double scale, double width) const {
    const double needed = text_mm(text) * scale;
    return needed > width ? scale * width / needed : scale;
  }

  double legend_row_entry_mm(const LegendEntry& e) const {
    return e.text.empty() ? page_.char_mm * 2.5 : page_.char_mm * (4.0 + 0.7 + 2.5) + text_mm(e.text);
  }

  std::string row_legend_title(const Figure& figure) const {
    return figure.legend_title.empty() ? std::string() : figure.legend_title + ":";
  }

  // The legend in rows across `width` mm: the index of each row's first
  // entry. The title, if any, leads the first row.
  std::vector<std::size_t> legend_rows(const Figure& figure, double width) const {
    std::vector<std::size_t> starts = {0};
    double used = figure.legend_title.empty() ? 0 : text_mm(row_legend_title(figure)) + page_.char_mm;
    for (std::size_t i = 0; i < figure.legend.size(); ++i) {
      const double entry = legend_row_entry_mm(figure.legend[i]);
      if (used > 0 && used + entry > width) {
        starts.push_back(i);
        used = 0;
      }
      used += entry;
    }
    return starts;
  }

  // The legend in rows of `starts`, each centred on `centre`, the first at
  // height y (mm), the next below it.
  void draw_legend_rows(const Figure& figure, const std::vector<std::size_t>& starts, double centre, double y) {
    const double sample_mm = page_.char_mm * 4.0, gap_mm = page_.char_mm * 2.5, line_mm = page_.char_mm * 2.0;
    pls_.svpa(0, page_.width_mm, 0, page_.height_mm);
    pls_.wind(0, page_.width_mm, 0, page_.height_mm);
    for (std::size_t r = 0; r < starts.size(); ++r, y -= kLegendRowLines * page_.char_mm) {
      const std::size_t end = r + 1 < starts.size() ? starts[r + 1] : figure.legend.size();
      const std::string title = r == 0 ? row_legend_title(figure) : std::string();
      double total = title.empty() ? 0 : text_mm(title) + page_.char_mm;
      for (std::size_t i = starts[r]; i < end; ++i) total += legend_row_entry_mm(figure.legend[i]);
      double x = centre - (total - gap_mm) / 2;
      pls_.col0(kAxisColour);
      if (!title.empty()) {
        pls_.ptex(x, y - page_.char_mm * 0.35, 1, 0, 0, plot_text(title).c_str());
        x += text_mm(title) + page_.char_mm;
      }
      for (std::size_t i = starts[r]; i < end; ++i) {
        const LegendEntry& e = figure.legend[i];
        if (e.text.empty()) {
          x += gap_mm;
          continue;
        }
        draw_sample(e, x, x + sample_mm, y, line_mm);
        x += sample_mm + page_.char_mm * 0.7;
        pls_.col0(kAxisColour);
        pls_.ptex(x, y - page_.char_mm * 0.35, 1, 0, 0, plot_text(e.text).c_str());
        x += text_mm(e.text) + gap_mm;
      }
    }
  }

  double legend_width(const Figure& figure) const {
    double widest = text_mm(figure.legend_title) * 1.05;
    for (const LegendEntry& e : figure.legend) widest = std::max(widest, page_.char_mm * 6.5 + text_mm(e.text));
    return widest;
  }

  double legend_height(const Figure& figure) const {
    double lines = figure.legend_title.empty() ? 0.25 : 1.25;
    for (const LegendEntry& e : figure.legend) lines += e.text.empty() ? 0.6 : 1.0;
    return lines * page_.char_mm * 2.0;
  }

  // The legend, in a box whose top left corner is at (left, top), in mm.
  void draw_legend(const Figure& figure, double left, double right, double top) {
    const double line_mm = page_.char_mm * 2.0;
    const double sample_mm = page_.char_mm * 5.0;
    const double height = legend_height(figure);
    pls_.svpa(left, right, top - height, top);
    pls_.wind(left, right, top - height, top);
    double y = top - line_mm * 0.75;
    pls_.col0(kAxisColour);
    if (!figure.legend_title.empty()) {
      pls_.schr(0, 1.05);
      pls_.ptex(left, y, 1, 0, 0, plot_text(figure.legend_title).c_str());
      pls_.schr(0, 1.0);
      y -= line_mm;
    }
    for (const LegendEntry& e : figure.legend) {
      if (e.text.empty()) {
        y -= line_mm * 0.6;
        continue;
      }
      double x0 = left + page_.char_mm * 0.5, x1 = x0 + sample_mm;
      draw_sample(e, x0, x1, y, line_mm);
      pls_.col0(kAxisColour);
      pls_.ptex(x1 + page_.char_mm, y - page_.char_mm * 0.35, 1, 0, 0, plot_text(e.text).c_str());
      y -= line_mm;
    }
  }

 private:
  plstream& pls_;
  PageLayout page_;
  AxisKinds& kinds_;
};

std::string xml_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// PLplot's SVG driver writes every letter as a character reference
// ("&#x52;&#x72;" for "Rr"): as UTF-8 the words read, and search, as words
// in the file too. The three characters XML reserves stay references.
std::string readable_text(std::string_view svg) {
  std::string out;
  out.reserve(svg.size());
  while (!svg.empty()) {
    const std::size_t at = svg.find("&#x");
    const std::size_t end = at == std::string_view::npos ? at : svg.find(';', at);
    if (end == std::string_view::npos) break;
    out += svg.substr(0, at);
    std::uint32_t c = 0;
    const std::string_view digits = svg.substr(at + 3, end - at - 3);
    auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), c, 16);
    if (error != std::errc() || last != digits.data() + digits.size() || c == 0 || c > 0x10FFFF) {
      out += svg.substr(at, end + 1 - at);
    } else if (c == '&' || c == '<' || c == '>') {
      out += xml_text(std::string(1, static_cast<char>(c)));
    } else {
      append_utf8(out, c);
    }
    svg.remove_prefix(end + 1);
  }
  out += svg;
  return out;
}

// The figure's title as the SVG's own, for a viewer's window and for
// screen readers.
std::string with_title(std::string svg, const Figure& figure) {
  const std::size_t tag = svg.find("<svg");
  const std::size_t tag_end = tag == std::string::npos ? tag : svg.find('>', tag);
  if (tag_end != std::string::npos) svg.insert(tag_end + 1, "\n<title>" + xml_text(figure.title) + "</title>");
  return svg;
}

// What a driver writes, held in memory: a file is written only whole, by
// the tool's writer, once the figure is complete.
struct DriverOutput {
  std::string bytes;
  bool failed = false;
  bool closed = false;
};

ssize_t keep_bytes(void* cookie, const char* data, std::size_t size) {
  DriverOutput& output = *static_cast<DriverOutput*>(cookie);
  try {
    output.bytes.append(data, size);
  } catch (const std::bad_alloc&) {
    output.failed = true;
    return 0;
  }
  return static_cast<ssize_t>(size);
}

int mark_closed(void* cookie) {
  static_cast<DriverOutput*>(cookie)->closed = true;
  return 0;
}

// PLplot ends the process on a fault of its own; no file has been touched
// by then.
int report_and_end(const char* message) {
  std::fprintf(stderr, "vesk plot: %s\n", message);
  return 1;
}

}  // namespace

std::vector<std::pair<double, double>> y_windows(const Figure& figure) {
  std::vector<std::pair<double, double>> windows;
  const std::vector<Range> ranges = y_ranges(figure);
  for (std::size_t i = 0; i < ranges.size(); ++i) windows.push_back(window_of(figure.panels[i].y, ranges[i]));
  return windows;
}

Expected<std::string, std::string> render(const Figure& figure, ImageFormat format, int width, int height) {
  DriverOutput output;
  std::FILE* stream = ::fopencookie(&output, "w", cookie_io_functions_t{nullptr, keep_bytes, nullptr, mark_closed});
  if (stream == nullptr) return unexpected(std::string("cannot draw the figure: ") + std::strerror(errno));
  plsexit(report_and_end);

  auto pls = std::make_unique<plstream>();
  pls->sdev(format == ImageFormat::svg ? "svg" : "pngcairo");
  pls->sfile(stream);
  pls->spage(0, 0, width, height, 0, 0);
  pls->scolbga(255, 255, 255, 1.0);
  if (format == ImageFormat::png) pls->setopt("drvopt", "text_anti_aliasing=2,graphics_anti_aliasing=2");
  pls->scmap0n(static_cast<PLINT>(kFirstBandColour + kStyles.size()));
  pls->scol0(kAxisColour, 0, 0, 0);
  pls->scol0(kGridColour, 225, 225, 225);
  for (std::size_t i = 0; i < kStyles.size(); ++i) {
    const Style& s = kStyles[i];
    pls->scol0(kFirstLineColour + static_cast<PLINT>(i), s.red, s.green, s.blue);
    pls->scol0a(kFirstBandColour + static_cast<PLINT>(i), s.red, s.green, s.blue, kBandOpacity);
  }
  // The colour scale of boxes: blue through pale yellow to red, each end
  // dark enough to read in grey.
  {
    PLFLT at[5] = {0, 0.25, 0.5, 0.75, 1};
    PLFLT red[5] = {49, 116, 255, 244, 165}, green[5] = {54, 173, 255, 109, 0}, blue[5] = {149, 209, 191, 67, 38};
    for (PLFLT* channel : {red, green, blue}) {
      for (int i = 0; i < 5; ++i) channel[i] /= 255;
    }
    pls->scmap1n(256);
    pls->scmap1l(true, 5, at, red, green, blue, nullptr);
  }
  pls->init();
  pls->adv(0);
  AxisKinds kinds;
  pls->slabelfunc(axis_label, &kinds);

  PLFLT xmin_mm, xmax_mm, ymin_mm, ymax_mm;
  pls->gspa(xmin_mm, xmax_mm, ymin_mm, ymax_mm);
  const double page_w = xmax_mm - xmin_mm, page_h = ymax_mm - ymin_mm;
  // Text scales with the page, so that a figure reads the same at any size.
  const double char_mm = std::min(page_w / 110.0, page_h / 62.0);
  pls->schr(char_mm, 1.0);
  PLFLT def_mm, char_height_mm;
  pls->gchr(def_mm, char_height_mm);

  const double line_scale = std::min(width / 1200.0, height / 800.0);
  Renderer renderer(*pls, {page_w, page_h, char_height_mm, line_scale}, kinds);

  // Title and subtitle lines, smaller where a line would not fit across.
  const double text_width = page_w - char_height_mm * 2;
  pls->vpor(0, 1, 0, 1);
  pls->wind(0, 1, 0, 1);
  pls->col0(kAxisColour);
  pls->schr(0, renderer.fitting_scale(figure.title, 1.35, text_width));
  pls->mtex("t", -1.6, 0.5, 0.5, plot_text(figure.title).c_str());
  int subtitle_lines = 0;
  for (std::size_t start = 0; start < figure.subtitle.size(); ++subtitle_lines) {
    std::size_t end = std::min(figure.subtitle.find('\n', start), figure.subtitle.size());
    const std::string line = figure.subtitle.substr(start, end - start);
    pls->schr(0, renderer.fitting_scale(line, 1.0, text_width));
    pls->mtex("t", -4.3 - 1.6 * subtitle_lines, 0.5, 0.5, plot_text(line).c_str());
    start = end + 1;
  }
  pls->schr(0, 1.0);

  // Panels fill a grid of cells. The legend takes the first free cell of
  // the grid when it fits there; else a strip on the right beside one or
  // two panels, when narrow enough; else rows under the title.
  const int columns = std::max(1, figure.columns);
  const int count = static_cast<int>(figure.panels.size());
  const int rows = std::max(1, (count + columns - 1) / columns);
  const double margin_left = char_height_mm * 7.5, margin_right = char_height_mm * 1.5;
  const double margin_bottom = char_height_mm * 4.4, margin_top = char_height_mm * 2.9;
  const double edge = char_height_mm * 0.5;
  const double below_title = page_h - char_height_mm * (4.0 + 1.6 * subtitle_lines);
  const double full_cell_w = (page_w - 2 * edge) / columns, full_cell_h = (below_title - edge) / rows;
  const bool has_legend = !figure.legend.empty();
  const bool legend_in_cell = has_legend && rows * columns > count &&
                              renderer.legend_width(figure) <= full_cell_w - margin_left - margin_right &&
                              renderer.legend_height(figure) <= full_cell_h - margin_top;
  const double strip_width = renderer.legend_width(figure) + char_height_mm * 2.5;
  const bool legend_in_strip = has_legend && !legend_in_cell && count <= 2 && strip_width <= page_w * 0.4;
  const std::vector<std::size_t> legend_rows = has_legend && !legend_in_cell && !legend_in_strip
                                                   ? renderer.legend_rows(figure, text_width)
                                                   : std::vector<std::size_t>();
  const double top_mm = below_title - char_height_mm * kLegendRowLines * static_cast<double>(legend_rows.size());
  const double right_mm = page_w - (legend_in_strip ? strip_width : 0.0) - edge;
  const double cell_w = (right_mm - edge) / columns;
  const double cell_h = (top_mm - edge) / rows;

  const std::vector<std::pair<double, double>> windows = y_windows(figure);
  for (int i = 0; i < count; ++i) {
    const int row = i / columns, column = i % columns;
    const double cx = edge + column * cell_w, cy = top_mm - (row + 1) * cell_h;
    const auto panel = static_cast<std::size_t>(i);
    renderer.draw_panel(figure.panels[panel], windows[panel], cx + margin_left, cx + cell_w - margin_right,
                        cy + margin_bottom, cy + cell_h - margin_top);
  }
  if (legend_in_cell) {
    const int row = count / columns, column = count % columns;
    const double cx = edge + column * cell_w, cy = top_mm - row * cell_h;
    renderer.draw_legend(figure, cx + margin_left, cx + cell_w - margin_right, cy - margin_top);
  } else if (legend_in_strip) {
    renderer.draw_legend(figure, right_mm + char_height_mm, page_w - char_height_mm, top_mm - margin_top);
  } else if (has_legend) {
    renderer.draw_legend_rows(figure, legend_rows, page_w / 2, below_title - char_height_mm * 0.4);
  }

  pls.reset();  // ends the stream: the driver writes the rest and closes it
  if (!output.closed) std::fclose(stream);
  if (output.failed) return unexpected(std::string("cannot draw the figure: ") + std::strerror(ENOMEM));
  if (format == ImageFormat::png) return std::move(output.bytes);
  return with_title(readable_text(output.bytes), figure);
}

}  // namespace vesk::tool::plot
