// The scenarios a run builds from options, one by one, against the model's
// rules, the inputs' physical limits (unless --allow-extreme) and the
// validity ranges: the first scenario refused ends the run as a fault in
// the data; those outside a range are evaluated all the same, counted, and
// the first of them named in one warning.
//
//   ScenarioScreen screen;
//   for (const Scenario& s : sweep) {
//     if (std::optional<std::string> refused = screen.refused(s)) {
//       report_error("trellis", *refused);  // "the scenario Mw 6, Rrup 1, Rjb 2 is refused: Rjb must not exceed Rrup"
//       return kDataFault;
//     }
//   }
//   screen.warn("trellis");  // "warning: Rrup 316.22775 km lies outside 0 to 300 km, ... (2 points in all)"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/model.h"

namespace vesk::tool {

class ScenarioScreen {
 public:
  explicit ScenarioScreen(bool allow_extreme = false) : allow_extreme_(allow_extreme) {}
  std::optional<std::string> refused(const Scenario& s);
  void warn(std::string_view command) const;

 private:
  bool allow_extreme_;
  std::uint64_t outside_ = 0;
  std::string first_outside_;
};

}  // namespace vesk::tool
