// Draws a Figure as the bytes of an SVG or PNG file: SVG with PLplot's own
// driver, whose letters are text that an editor can change, PNG with its
// cairo driver. Nothing is written to a file here (tool/output.h writes
// the bytes whole).
//
// The same figure and size give the same bytes on a machine: the drivers
// write no clock or random name. The page is laid out in grid cells, text
// and lines scaled with the page.
//
//   vesk::tool::plot::Figure f = ...;
//   auto svg = vesk::tool::plot::render(f, vesk::tool::plot::ImageFormat::svg, 1200, 800);
//   if (!svg) std::cerr << svg.error() << '\n';   // "cannot draw the figure: Cannot allocate memory"
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tool/plot/figure.h"
#include "vesk/expected.h"

namespace vesk::tool::plot {

enum class ImageFormat { svg, png };

// Width and height in pixels (PNG) or points (SVG).
Expected<std::string, std::string> render(const Figure& figure, ImageFormat format, int width, int height);

// Each panel's y window in its axis' coordinates (log10 on a logarithmic
// axis): whole decades round its values or, when the figure shares its y
// ranges, round the values of every panel of its share group. Panels of
// 0.02 to 0.5 g and of 0.003 to 0.04 g give {-2, 0} and {-3, -1}; shared,
// {-3, 0} both.
std::vector<std::pair<double, double>> y_windows(const Figure& figure);

}  // namespace vesk::tool::plot
