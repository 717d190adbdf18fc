#include "tool/plot/render.h"

#include <plplot/plstream.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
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

const Style& style_of(int style) { return kStyles[static_cast<std::size_t>(style) % kStyles.size()]; }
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

  void draw_panel(const Panel& panel, double left, double right, double bottom, double top) {
    Range xs, ys;
    for (const Curve& c : panel.curves) {
      for (double x : c.x) xs.take(panel.x, x);
      for (double y : c.y) ys.take(panel.y, y);
      for (double y : c.band_low) ys.take(panel.y, y);
      for (double y : c.band_high) ys.take(panel.y, y);
    }
    for (const Note& n : panel.notes) xs.take(panel.x, n.x);
    auto [x0, x1] = window_of(panel.x, xs);
    auto [y0, y1] = window_of(panel.y, ys);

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
    pls_.box(panel.x.logarithmic ? "gl" : "g", panel.x.logarithmic ? 1.0 : 0.0, 0,
             panel.y.logarithmic ? "gl" : "g", panel.y.logarithmic ? 1.0 : 0.0, 0);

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

  void draw_curve(const Panel& panel, const Curve& c) {
    std::vector<PLFLT> px, py;
    auto flush = [&] {
      if (px.size() >= 2 && c.draw != Draw::points) {
        pls_.col0(line_colour(c.style));
        pls_.width(c.width * page_.line_scale);
        set_line_style(c.style, c.pattern);
        pls_.line(static_cast<PLINT>(px.size()), px.data(), py.data());
      }
      if (c.draw != Draw::line && !px.empty()) {
        pls_.col0(line_colour(c.style));
        pls_.lsty(1);
        pls_.schr(0, 0.8);
        pls_.string(static_cast<PLINT>(px.size()), px.data(), py.data(), style_of(c.style).marker);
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

  void draw_sample(const LegendEntry& e, double x0, double x1, double y, double line_mm) {
    if (e.band) {
      PLFLT bx[4] = {x0, x1, x1, x0};
      PLFLT by[4] = {y - line_mm * 0.3, y - line_mm * 0.3, y + line_mm * 0.3, y + line_mm * 0.3};
      pls_.col0(band_colour(e.style));
      pls_.fill(4, bx, by);
    }
    PLFLT lx[2] = {x0, x1}, ly[2] = {y, y};
    if (e.draw != Draw::points) {
      pls_.col0(line_colour(e.style));
      pls_.width(2.0 * page_.line_scale);
      set_line_style(e.style, e.pattern);
      pls_.line(2, lx, ly);
      pls_.lsty(1);
    }
    if (e.draw != Draw::line) {
      PLFLT mx[1] = {(x0 + x1) / 2}, my[1] = {y};
      pls_.col0(line_colour(e.style));
      pls_.schr(0, 0.8);
      pls_.string(1, mx, my, style_of(e.style).marker);
      pls_.schr(0, 1.0);
    }
  }

  // An estimate of the width of a text, in mm; PLplot has no public call
  // that measures one.
  double text_mm(std::string_view text) const {
    std::size_t characters = 0;
    for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return page_.char_mm * 0.74 * static_cast<double>(characters);
  }

  // The legend in one row, centred on `centre` at height y (mm).
  void draw_legend_row(const Figure& figure, double centre, double y) {
    const double sample_mm = page_.char_mm * 4.0, gap_mm = page_.char_mm * 2.5, line_mm = page_.char_mm * 2.0;
    double total = 0;
    if (!figure.legend_title.empty()) total += text_mm(figure.legend_title + ":") + page_.char_mm;
    for (const LegendEntry& e : figure.legend) {
      total += e.text.empty() ? gap_mm : sample_mm + page_.char_mm * 0.7 + text_mm(e.text) + gap_mm;
    }
    double x = centre - total / 2;
    pls_.svpa(0, page_.width_mm, 0, page_.height_mm);
    pls_.wind(0, page_.width_mm, 0, page_.height_mm);
    pls_.col0(kAxisColour);
    if (!figure.legend_title.empty()) {
      pls_.ptex(x, y - page_.char_mm * 0.35, 1, 0, 0, plot_text(figure.legend_title + ":").c_str());
      x += text_mm(figure.legend_title + ":") + page_.char_mm;
    }
    for (const LegendEntry& e : figure.legend) {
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

  double legend_width(const Figure& figure) const {
    double widest = text_mm(figure.legend_title);
    for (const LegendEntry& e : figure.legend) widest = std::max(widest, page_.char_mm * 7.0 + text_mm(e.text));
    return widest + page_.char_mm;
  }

  // The legend, in a box whose top left corner is at (left, top), in mm.
  void draw_legend(const Figure& figure, double left, double right, double top) {
    const double line_mm = page_.char_mm * 2.0;
    const double sample_mm = page_.char_mm * 5.0;
    double height = line_mm * (static_cast<double>(figure.legend.size()) + (figure.legend_title.empty() ? 0 : 1)) +
                    line_mm * 0.5;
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

// Cairo draws every letter as an outline, so the SVG would hold no word of
// its own: its <title> and <desc> carry the figure's texts, for search and
// for screen readers.
bool add_svg_description(const Figure& figure, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return false;
  in.close();
  const std::size_t tag = svg.find("<svg");
  const std::size_t tag_end = tag == std::string::npos ? tag : svg.find('>', tag);
  if (tag_end == std::string::npos) return false;
  std::string desc = figure.subtitle;
  for (const Panel& p : figure.panels) desc += "\n" + p.title + ": " + p.x.title + " / " + p.y.title;
  for (const LegendEntry& e : figure.legend) {
    if (!e.text.empty()) desc += "\n" + e.text;
  }
  svg.insert(tag_end + 1, "\n<title>" + xml_text(figure.title) + "</title>\n<desc>" + xml_text(desc) + "</desc>");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << svg;
  out.close();
  return static_cast<bool>(out);
}

std::string* active_output = nullptr;

// PLplot ends the process on a fault of its own; no half-written file may
// stay behind then.
int remove_output_and_end(const char* message) {
  std::fprintf(stderr, "vesk plot: %s\n", message);
  if (active_output) std::remove(active_output->c_str());
  return 1;
}

}  // namespace

std::optional<std::string> render(const Figure& figure, const std::string& path, ImageFormat format, int width,
                                  int height) {
  std::FILE* probe = std::fopen(path.c_str(), "wb");
  if (!probe) return "cannot write " + path;
  std::fclose(probe);

  std::string output = path;
  active_output = &output;
  plsexit(remove_output_and_end);

  auto pls = std::make_unique<plstream>();
  pls->sdev(format == ImageFormat::svg ? "svgcairo" : "pngcairo");
  pls->sfnam(path.c_str());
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

  // Title.
  pls->vpor(0, 1, 0, 1);
  pls->wind(0, 1, 0, 1);
  pls->col0(kAxisColour);
  pls->schr(0, 1.35);
  pls->mtex("t", -1.6, 0.5, 0.5, plot_text(figure.title).c_str());
  pls->schr(0, 1.0);
  int subtitle_lines = 0;
  for (std::size_t start = 0; start < figure.subtitle.size(); ++subtitle_lines) {
    std::size_t end = std::min(figure.subtitle.find('\n', start), figure.subtitle.size());
    pls->mtex("t", -4.3 - 1.6 * subtitle_lines, 0.5, 0.5, plot_text(figure.subtitle.substr(start, end - start)).c_str());
    start = end + 1;
  }

  // Panels fill a grid of cells; the legend takes the first free cell, or a
  // strip on the right when the grid is full.
  const int columns = std::max(1, figure.columns);
  const int count = static_cast<int>(figure.panels.size());
  const int rows = std::max(1, (count + columns - 1) / columns);
  // The legend takes the first free cell of the grid; else a strip on the
  // right beside one or two panels, or a row under the title above more.
  const bool legend_in_cell = !figure.legend.empty() && rows * columns > count;
  const bool legend_in_strip = !figure.legend.empty() && !legend_in_cell && count <= 2;
  const bool legend_in_row = !figure.legend.empty() && !legend_in_cell && !legend_in_strip;
  const double legend_strip = legend_in_strip ? renderer.legend_width(figure) + char_height_mm : 0.0;
  const double legend_row_y = page_h - char_height_mm * (4.0 + 1.6 * subtitle_lines);
  const double top_mm = legend_row_y - (legend_in_row ? char_height_mm * 1.6 : 0.0);
  const double bottom_mm = char_height_mm * 0.5;
  const double left_mm = char_height_mm * 0.5;
  const double right_mm = page_w - legend_strip - char_height_mm * 0.5;
  const double cell_w = (right_mm - left_mm) / columns;
  const double cell_h = (top_mm - bottom_mm) / rows;
  const double margin_left = char_height_mm * 7.5, margin_right = char_height_mm * 1.5;
  const double margin_bottom = char_height_mm * 4.4, margin_top = char_height_mm * 2.9;

  for (int i = 0; i < count; ++i) {
    const int row = i / columns, column = i % columns;
    const double cx = left_mm + column * cell_w, cy = top_mm - (row + 1) * cell_h;
    renderer.draw_panel(figure.panels[static_cast<std::size_t>(i)], cx + margin_left, cx + cell_w - margin_right,
                        cy + margin_bottom, cy + cell_h - margin_top);
  }
  if (!figure.legend.empty()) {
    if (legend_in_cell) {
      const int row = count / columns, column = count % columns;
      const double cx = left_mm + column * cell_w, cy = top_mm - row * cell_h;
      renderer.draw_legend(figure, cx + margin_left, cx + cell_w - margin_right, cy - margin_top);
    } else if (legend_in_strip) {
      renderer.draw_legend(figure, right_mm + char_height_mm, page_w - char_height_mm * 0.5, top_mm - margin_top);
    } else {
      renderer.draw_legend_row(figure, page_w / 2, legend_row_y - char_height_mm * 0.4);
    }
  }

  pls.reset();  // ends the stream, which writes and closes the file
  active_output = nullptr;

  std::FILE* written = std::fopen(path.c_str(), "rb");
  if (!written) return "cannot write " + path;
  std::fseek(written, 0, SEEK_END);
  long size = std::ftell(written);
  std::fclose(written);
  if (size <= 0) return "cannot write " + path;
  if (format == ImageFormat::svg && !add_svg_description(figure, path)) return "cannot write " + path;
  return std::nullopt;
}

}  // namespace vesk::tool::plot
