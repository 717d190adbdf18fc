// The error value of the hazard calculations (hazard.h,
// magnitude_frequency.h, rupture_scaling.h): the parameter refused and the
// rule it breaks, in plain words.
//
//   auto poe = vesk::probability_of_exceedance(-1.0, 50.0);
//   if (!poe) std::puts(poe.error().message().c_str());  // "rate must not be negative"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

struct HazardError {
  enum class Kind {
    out_of_domain,  // a parameter outside its range: NaN, negative rate, b <= 0, Mmax <= Mmin, ...
    not_a_curve,    // rates that are negative, not finite or rise with the level
    sizes_differ,   // spans that must be as long as each other are not
    too_many_bins,  // more bins than kMaximumBins
    no_exceedance,  // a deaggregation to which no rupture contributed
    syntax,         // a text that does not read as what it stands for
  };
  Kind kind = Kind::out_of_domain;
  std::string_view parameter;  // "rate", "sigma", "b", "Mmax", "levels", "truncation", ...
  std::string_view rule;       // e.g. "must be above Mmin"

  // "<parameter> <rule>", e.g. "Mmax must be above Mmin".
  std::string message() const { return std::string(parameter) + " " + std::string(rule); }
};

// The most bins a magnitude-frequency distribution or a deaggregation may
// have, so that memory stays bounded whatever the parameters.
inline constexpr std::size_t kMaximumBins = 1'000'000;

}  // namespace vesk
