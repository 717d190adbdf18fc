// The y windows of a figure's panels, alone or shared across panels of one
// unit (--share-y).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tool/plot/render.h"

using vesk::tool::plot::Figure;
using vesk::tool::plot::Panel;

namespace {

// Builds small figures in memory and checks the y windows that y_windows returns for them. Each
// case lists its panels as plain values, figure_of turns them into a Figure, and the windows are
// compared in panel order. On a logarithmic axis a window is a pair of decade exponents, on a
// linear axis a pair of plain values.
struct PanelValues {
  std::string group;
  std::vector<double> y, band_low{}, band_high{};
  bool logarithmic = true;
};

Figure figure_of(const std::vector<PanelValues>& panels, bool share_y) {
  Figure f;
  f.share_y = share_y;
  for (const PanelValues& values : panels) {
    Panel& p = f.panels.emplace_back();
    p.y.share_group = values.group;
    p.y.logarithmic = values.logarithmic;
    auto& c = p.curves.emplace_back();
    c.y = values.y;
    // Every x is 1, as only the y side matters here; x is kept as long as y so that the curve's
    // points pair up.
    c.x.assign(values.y.size(), 1.0);
    c.band_low = values.band_low;
    c.band_high = values.band_high;
  }
  return f;
}

struct WindowCase {
  const char* name;
  std::vector<PanelValues> panels;
  bool share_y;
  std::vector<std::pair<double, double>> windows;
};

TEST(PlotRender, YWindowsAreWholeDecadesSharedWithinAGroup) {
  // In EachItsOwn, 0.02 to 0.5 has log10 of about -1.7 to -0.3, widened to -2 and 0. In
  // BandsCount, the band's 0.0005 and 2 push the shared window out to -4 and 1.
  const std::vector<WindowCase> cases = {
      {"EachItsOwn", {{"g", {0.02, 0.5}}, {"g", {0.003, 0.04}}}, false, {{-2, 0}, {-3, -1}}},
      {"Shared", {{"g", {0.02, 0.5}}, {"g", {0.003, 0.04}}}, true, {{-3, 0}, {-3, 0}}},
      {"BandsCount", {{"g", {0.02}, {0.0005}, {2}}, {"g", {0.03}}}, true, {{-4, 1}, {-4, 1}}},
      {"OtherUnitsApart",
       {{"g", {0.02, 0.5}}, {"cm/s", {3, 60}}, {"g", {0.003, 0.04}}},
       true,
       {{-3, 0}, {0, 2}, {-3, 0}}},
      // A decade as a 32-bit real (0.01f) counts as the decade.
      {"DecadeAsFloat", {{"g", {static_cast<double>(0.01f), static_cast<double>(0.1f)}}}, false, {{-2, -1}}},
      // A linear axis: 10 % round the values, at least 0.1 high.
      {"Linear",
       {{"ln", {0.0, 0.2}, {}, {}, false}, {"ln", {0.0, 0.0}, {}, {}, false}},
       true,
       {{-0.01, 0.21}, {-0.01, 0.21}}},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto windows = vesk::tool::plot::y_windows(figure_of(c.panels, c.share_y));
    // Stops before the loop, which indexes both lists by the same i.
    ASSERT_EQ(windows.size(), c.windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
      EXPECT_NEAR(windows[i].first, c.windows[i].first, 1e-12) << i;
      EXPECT_NEAR(windows[i].second, c.windows[i].second, 1e-12) << i;
    }
  }
}

}  // namespace
