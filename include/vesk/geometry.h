// A rupture plane and sites on the ground: the model's distances (Rrup,
// Rjb) and the site's offset Rx across strike, from the rupture's position,
// depth, strike, dip and size, and the scenario that goes with them.
//
// The frame: each site is placed on the plane tangent at the top edge's
// centre by the azimuthal equidistant projection about that centre, on the
// WGS84 ellipsoid (GeographicLib's geodesics): its geodesic distance s and
// azimuth a from the centre give x = s sin a east and y = s cos a north, in
// km, and the site lies at depth 0. The rupture is the rectangle whose top
// edge, `length` km long and centred at (0, 0, Ztor), runs along `strike`
// and whose other sides run `width` km down dip, to the right of strike.
// The distances are then exact Euclidean distances in that frame:
//   Rrup  the closest distance from the site to the rectangle;
//   Rjb   the closest horizontal distance to the rectangle's projection on
//         the surface (0 over it);
//   Rx    the horizontal distance from the site to the line of the top
//         edge (the whole line, not only the edge), perpendicular to strike:
//         positive on the side the rupture dips to (the hanging wall), and
//         for a vertical rupture on the right of strike.
// They are computed in 64-bit reals; site_scenario() rounds them to the
// model's 32 bits once.
//
// Calls are pure functions, thread-safe and without allocation; a rupture
// or site that breaks a rule comes back as an error value.
//
//   vesk::Rupture quake{.lon = -118.5, .lat = 34.2, .Ztor = 5, .strike = 120, .Dip = 40,
//                       .length = 20, .width = 15, .Mw = 6.7f, .rake = 90};
//   auto d = vesk::distances(quake, vesk::Site{.lon = -118.52, .lat = 34.15});
//   // d->Rrup 7.5104, d->Rjb 0 (over the rupture), d->Rx 5.7253 (the hanging wall:
//   // the rupture dips to the south-south-west, to the right of its strike)
//   vesk::Scenario s = vesk::site_scenario(quake, *d);  // Mw 6.7, Frv 1, Ztor 5, Dip 40, ...
//   s.Vs30 = 400;
//   s.T = 1.0f;
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "vesk/expected.h"
#include "vesk/model.h"

namespace vesk {

// A planar rectangular rupture and its earthquake. Positions in degrees on
// WGS84, depths and sizes in km, angles in degrees.
struct Rupture {
  double lon = 0, lat = 0;  // the centre of the top edge; lat in [-90, 90]
  double Ztor = 0;          // depth of the top edge, not negative
  double strike = 0;        // clockwise from north; the rupture dips to its right
  double Dip = 90;          // in (0, 90]
  double length = 0;        // along strike, not negative
  double width = 0;         // down dip, not negative
  float Mw = 0;
  // The faulting style: from the rake when it is given (in [-180, 180]),
  // else from Frv and Fnm (0 when not given). When both are given they must
  // agree.
  std::optional<double> rake = std::nullopt;
  std::optional<float> Frv = std::nullopt, Fnm = std::nullopt;
};

// A site on the ground, in degrees on WGS84; lat in [-90, 90].
struct Site {
  double lon = 0, lat = 0;
};

// km, in 64-bit reals.
struct SiteDistances {
  double Rrup = 0, Rjb = 0, Rx = 0;
};

// A rupture or site that breaks a rule: the member at fault, as Rupture or
// Site names it, and the rule in plain words.
struct GeometryError {
  enum class Kind {
    invalid_rupture,
    invalid_site,
    sizes_differ,  // a batch whose result span is not as long as its sites
  };
  Kind kind;
  std::string_view field = {};  // "Dip", "lat", ...
  std::string_view rule = {};   // "Dip must lie in (0, 90] degrees"
};

// The rule the rupture breaks, if any: every member finite, lat in
// [-90, 90], Ztor, length and width not negative, Dip in (0, 90], rake in
// [-180, 180], Frv and Fnm each 0 or 1 and not both 1, and given together
// with a rake, the rake's.
std::optional<GeometryError> check_rupture(const Rupture& rupture);

// The model's faulting flags for a rake: reverse (Frv 1) for a rake in
// (30, 150), normal (Fnm 1) in (-150, -30), strike-slip (both 0) else; the
// ends of the intervals are strike-slip.
struct FaultingStyle {
  float Frv = 0, Fnm = 0;
};
FaultingStyle faulting_style(double rake);

// The rupture's flags: its rake's, else its Frv and Fnm (0 when not given).
FaultingStyle faulting_style(const Rupture& rupture);

Expected<SiteDistances, GeometryError> distances(const Rupture& rupture, const Site& site);

struct SiteBatchError {
  std::size_t index;  // of the first site that failed; 0 for a rupture at fault
  GeometryError error;
};

// results[i] = distances(rupture, sites[i]), in order, up to the first
// site that fails: the results before it are set, the rest untouched.
std::optional<SiteBatchError> distances(const Rupture& rupture, std::span<const Site> sites,
                                        std::span<SiteDistances> results);

// The distances of the point `Rx` km from the top edge's centre on the line
// across strike through it (a hanging-wall profile): Rx positive on the
// side the rupture dips to.
Expected<SiteDistances, GeometryError> distances_across_strike(const Rupture& rupture, double Rx);

// The corners of the rupture's projection on the surface: the top edge's
// ends (the first at the start of the strike, the second at its end), then
// the bottom edge's projected ends, the second's neighbour first, so that
// they go round the outline.
Expected<std::array<Site, 4>, GeometryError> surface_outline(const Rupture& rupture);

// default_scenario() with the rupture's Mw, faulting flags, Ztor and Dip
// and the site's Rrup and Rjb, each rounded to 32 bits; Vs30, Z25 and T are
// left for the caller.
Scenario site_scenario(const Rupture& rupture, const SiteDistances& distances);

}  // namespace vesk
