// Draws a Figure into an SVG or PNG file with PLplot's cairo drivers.
//
// The same figure and size give the same bytes on a machine: the drivers
// write no clock or random name, and every letter is drawn as an outline
// from the fonts installed. An SVG also carries the figure's texts in its
// <title> and <desc>, since its letters are outlines and not text. The page
// is laid out in grid cells, text and lines scaled with the page.
//
//   vesk::tool::plot::Figure f = ...;
//   if (auto problem = vesk::tool::plot::render(f, "out.svg.part", vesk::tool::plot::ImageFormat::svg, 1200, 800))
//     std::cerr << *problem << '\n';
#pragma once

#include <optional>
#include <string>

#include "tool/plot/figure.h"

namespace vesk::tool::plot {

enum class ImageFormat { svg, png };

// Width and height in pixels (PNG) or points (SVG). Returns a message when
// the file could not be written.
std::optional<std::string> render(const Figure& figure, const std::string& path, ImageFormat format, int width,
                                  int height);

}  // namespace vesk::tool::plot
