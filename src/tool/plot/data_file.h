// The --data file of a plot: every point of every curve, as drawn.
//
//   panel,curve,x,y,y_low,y_high
//   T = 0.2 s,Mw 5,1,0.2387,0.1301,0.4379
//
// x and y as the figure holds them (y_low and y_high empty without a band),
// each with the fewest digits that read back as the same 32-bit real (the
// model's values) or 64-bit real (values derived from them).
#pragma once

#include <string>

#include "tool/plot/figure.h"

namespace vesk::tool::plot {

std::string data_file_text(const Figure& figure);

}  // namespace vesk::tool::plot
