/*
 * Turns a rupture rectangle and a site position into the distances Rx, Rrup and Rjb in km, and
 * packs them into a model scenario. A site's longitude and latitude become east and north offsets
 * from the top edge's centre, which are rotated into the rupture's own axes and compared with the
 * rectangle. The public distance and outline functions run check_rupture before they build a
 * RuptureFrame, because neither rupture_frame nor frame_distances tests its input. The batch
 * overload builds the frame once and reuses it for each site.
 */
#include "vesk/geometry.h"

#include <GeographicLib/AzimuthalEquidistant.hpp>
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Math.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/rupture_frame.h"
#include "vesk/rounding.h"
#include "vesk/sweeps.h"

namespace vesk {

namespace {

constexpr double kMetresPerKm = 1000.0;
// Normal faulting uses the same two bounds with the sign turned round, so changing one of them
// moves both styles.
constexpr double kReverseLow = 30.0, kReverseHigh = 150.0;  // rakes of reverse faulting, ends excluded

std::optional<GeometryError> rupture_fault(std::string_view field, std::string_view rule) {
  return GeometryError{GeometryError::Kind::invalid_rupture, field, rule};
}

bool flag(float value) { return value == 0.0f || value == 1.0f; }

// Between its bounds; a NaN stays NaN (std::clamp would have no answer).
double clamped(double value, double low, double high) { return std::min(std::max(value, low), high); }

// x east and y north, km, of the site in the azimuthal equidistant frame
// about the top edge's centre: what GeographicLib's AzimuthalEquidistant
// gives, without the reduced length it also works out.
void frame_position(const Rupture& rupture, const Site& site, double& east, double& north) {
  double s12 = 0, azi1 = 0, azi2 = 0;
  // The azimuth used is azi1, the one at the rupture, in degrees clockwise from north; azi2
  // belongs to the site's end of the line.
  GeographicLib::Geodesic::WGS84().Inverse(rupture.lat, rupture.lon, site.lat, site.lon, s12, azi1, azi2);
  double sin_azimuth = 0, cos_azimuth = 0;
  GeographicLib::Math::sincosd(azi1, sin_azimuth, cos_azimuth);
  // The distance s12 comes in metres, so 5000 m at azimuth 90 gives east = 5 and north = 0.
  east = s12 / kMetresPerKm * sin_azimuth;
  north = s12 / kMetresPerKm * cos_azimuth;
}

std::optional<GeometryError> check_site(const Site& site) {
  // Longitude has no range test, only a finite one, since the geodesic solver accepts angles
  // beyond a full turn.
  if (!std::isfinite(site.lon))
    return GeometryError{GeometryError::Kind::invalid_site, "lon", "must be a finite number"};
  // Written as a negated range so that a NaN latitude, which fails both comparisons, is refused
  // here too.
  if (!(site.lat >= -90.0 && site.lat <= 90.0)) {
    return GeometryError{GeometryError::Kind::invalid_site, "lat", "lat must lie in [-90, 90] degrees"};
  }
  return std::nullopt;
}

}  // namespace

std::optional<GeometryError> check_rupture(const Rupture& r) {
  // An absent rake or flag stands in as 0 and so passes. This sweep comes first because the plain
  // comparisons below, such as Ztor < 0, are false for a NaN and would let it through.
  const std::pair<double, std::string_view> members[] = {{r.lon, "lon"},
                                                         {r.lat, "lat"},
                                                         {r.Ztor, "Ztor"},
                                                         {r.strike, "strike"},
                                                         {r.Dip, "Dip"},
                                                         {r.length, "length"},
                                                         {r.width, "width"},
                                                         {r.Mw, "Mw"},
                                                         {r.rake.value_or(0.0), "rake"},
                                                         {r.Frv.value_or(0.0f), "Frv"},
                                                         {r.Fnm.value_or(0.0f), "Fnm"}};
  for (const auto& [value, field] : members) {
    if (!std::isfinite(value)) return rupture_fault(field, "must be a finite number");
  }
  if (!(r.lat >= -90.0 && r.lat <= 90.0)) return rupture_fault("lat", "lat must lie in [-90, 90] degrees");
  if (r.Ztor < 0) return rupture_fault("Ztor", "a depth must not be negative");
  // A dip of 0 is refused while 90, a vertical rupture, is accepted.
  if (!(r.Dip > 0 && r.Dip <= 90)) return rupture_fault("Dip", "Dip must lie in (0, 90] degrees");
  if (r.length < 0) return rupture_fault("length", "a size must not be negative");
  if (r.width < 0) return rupture_fault("width", "a size must not be negative");
  if (r.rake && !(*r.rake >= -180.0 && *r.rake <= 180.0))
    return rupture_fault("rake", "rake must lie in [-180, 180] degrees");
  if (r.Frv && !flag(*r.Frv)) return rupture_fault("Frv", "Frv must be 0 or 1");
  if (r.Fnm && !flag(*r.Fnm)) return rupture_fault("Fnm", "Fnm must be 0 or 1");
  // Needed for ruptures without a rake; with one, the agreement test below would refuse such a
  // pair as well.
  if (r.Frv.value_or(0.0f) == 1.0f && r.Fnm.value_or(0.0f) == 1.0f)
    return rupture_fault("Fnm", "Frv and Fnm must not both be 1");
  // Only flags that were given are compared with the rake. For example, a rake of 90 implies Frv =
  // 1 and Fnm = 0, so a given Frv of 0 is refused while an absent one is fine.
  if (r.rake) {
    const FaultingStyle style = faulting_style(*r.rake);
    if (r.Frv && *r.Frv != style.Frv)
      return rupture_fault("Frv", "Frv must agree with the rake: 1 for a rake in (30, 150)");
    if (r.Fnm && *r.Fnm != style.Fnm)
      return rupture_fault("Fnm", "Fnm must agree with the rake: 1 for a rake in (-150, -30)");
  }
  return std::nullopt;
}

// Both ranges leave out their ends: 90 gives reverse, -90 gives normal, and 30, 0 or 180 give the
// default style.
FaultingStyle faulting_style(double rake) {
  if (rake > kReverseLow && rake < kReverseHigh) return {1.0f, 0.0f};
  if (rake > -kReverseHigh && rake < -kReverseLow) return {0.0f, 1.0f};
  return {};
}

// The rake decides whenever it is present, and the flags count only without it, each absent one as
// 0.
FaultingStyle faulting_style(const Rupture& rupture) {
  if (rupture.rake) return faulting_style(*rupture.rake);
  return {rupture.Frv.value_or(0.0f), rupture.Fnm.value_or(0.0f)};
}

RuptureFrame rupture_frame(const Rupture& rupture) {
  RuptureFrame frame;
  // GeographicLib's sines and cosines of degrees are exact at multiples of
  // 90: a vertical rupture has no extent across strike at all.
  GeographicLib::Math::sincosd(rupture.strike, frame.sin_strike, frame.cos_strike);
  GeographicLib::Math::sincosd(rupture.Dip, frame.sin_dip, frame.cos_dip);
  frame.half_length = rupture.length / 2;
  frame.width = rupture.width;
  frame.Ztor = rupture.Ztor;
  // The rectangle's width seen from above: a width of 10 km at a dip of 60 degrees covers 5 km.
  frame.surface_width = rupture.width * frame.cos_dip;
  return frame;
}

SiteDistances frame_distances(const RuptureFrame& f, double east, double north) {
  // The site in the rupture's own axes: along strike from the top edge's
  // centre, across strike on the surface (Rx), then down dip in the plane
  // and along the plane's normal from the top edge.
  const double along = east * f.sin_strike + north * f.cos_strike;
  // Positive Rx lies to the right of the strike direction, the side towards which the plane dips.
  // With strike 0, Rx is simply east.
  const double Rx = east * f.cos_strike - north * f.sin_strike;
  // The site is at the surface, Ztor above the top edge, hence the minus sign here and the plus
  // sign in the normal. With Ztor = 0, Dip = 45 and Rx = 10, both come to about 7.07.
  const double down_dip = Rx * f.cos_dip - f.Ztor * f.sin_dip;
  const double normal = Rx * f.sin_dip + f.Ztor * f.cos_dip;

  // Each of these three is the signed overshoot past an interval and is 0 inside it. With
  // half_length = 10, along = 13 gives 3 and along = -12 gives -2; the sign vanishes when squared.
  const double beyond_end = along - clamped(along, -f.half_length, f.half_length);
  const double beyond_edge = down_dip - clamped(down_dip, 0.0, f.width);
  const double beyond_projection = Rx - clamped(Rx, 0.0, f.surface_width);
  SiteDistances d;
  d.Rx = Rx;
  d.Rrup = std::sqrt(beyond_end * beyond_end + beyond_edge * beyond_edge + normal * normal);
  // Rjb cannot exceed Rrup: the closest point of the rectangle lies above
  // its own projection. Where the two are equal (a footwall site of a
  // rupture that reaches the surface) their roundings can differ in the
  // last place.
  d.Rjb = std::min(std::sqrt(beyond_end * beyond_end + beyond_projection * beyond_projection), d.Rrup);
  return d;
}

Expected<SiteDistances, GeometryError> distances(const Rupture& rupture, const Site& site) {
  if (std::optional<GeometryError> fault = check_rupture(rupture)) return unexpected(*fault);
  if (std::optional<GeometryError> fault = check_site(site)) return unexpected(*fault);
  double east = 0, north = 0;
  frame_position(rupture, site, east, north);
  return frame_distances(rupture_frame(rupture), east, north);
}

std::optional<SiteBatchError> distances(const Rupture& rupture, std::span<const Site> sites,
                                        std::span<SiteDistances> results) {
  // The sizes are compared before anything is written, and index 0 here does not point at a
  // particular site.
  if (results.size() != sites.size()) return SiteBatchError{0, GeometryError{GeometryError::Kind::sizes_differ}};
  if (std::optional<GeometryError> fault = check_rupture(rupture)) return SiteBatchError{0, *fault};
  const RuptureFrame frame = rupture_frame(rupture);
  for (std::size_t i = 0; i < sites.size(); ++i) {
    // A bad site stops the loop with its index i. The results before i have been written by then,
    // and those from i on are untouched.
    if (std::optional<GeometryError> fault = check_site(sites[i])) return SiteBatchError{i, *fault};
    double east = 0, north = 0;
    frame_position(rupture, sites[i], east, north);
    results[i] = frame_distances(frame, east, north);
  }
  return std::nullopt;
}

Expected<SiteDistances, GeometryError> distances_across_strike(const Rupture& rupture, double Rx) {
  if (std::optional<GeometryError> fault = check_rupture(rupture)) return unexpected(*fault);
  if (!std::isfinite(Rx))
    return unexpected(GeometryError{GeometryError::Kind::invalid_site, "Rx", "must be a finite number"});
  const RuptureFrame frame = rupture_frame(rupture);
  // Turns Rx into an offset with no part along strike: frame_distances gets along = Rx (cos sin -
  // sin cos) = 0 and recovers Rx from cos^2 + sin^2 = 1. The site is therefore level with the top
  // edge's centre.
  return frame_distances(frame, Rx * frame.cos_strike, -Rx * frame.sin_strike);
}

Expected<std::array<Site, 4>, GeometryError> surface_outline(const Rupture& rupture) {
  if (std::optional<GeometryError> fault = check_rupture(rupture)) return unexpected(*fault);
  const RuptureFrame f = rupture_frame(rupture);
  const GeographicLib::AzimuthalEquidistant projection(GeographicLib::Geodesic::WGS84());
  // (along strike, across strike) of each corner.
  const std::array<std::array<double, 2>, 4> corners = {{{-f.half_length, 0.0},
                                                         {f.half_length, 0.0},
                                                         {f.half_length, f.surface_width},
                                                         {-f.half_length, f.surface_width}}};
  std::array<Site, 4> outline;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const auto [along, across] = corners[i];
    // The inverse of the rotation in frame_distances; the two must keep the same sign convention.
    // With strike 0, along goes to north and across to east.
    const double east = along * f.sin_strike + across * f.cos_strike;
    const double north = along * f.cos_strike - across * f.sin_strike;
    // Reverse takes metres, and writes latitude before longitude.
    projection.Reverse(rupture.lat, rupture.lon, east * kMetresPerKm, north * kMetresPerKm, outline[i].lat,
                       outline[i].lon);
  }
  return outline;
}

Scenario site_scenario(const Rupture& rupture, const SiteDistances& distances) {
  // Starts from the defaults because a rupture and its distances say nothing of T, Vs30 or Z25;
  // callers that need other values set them afterwards.
  Scenario s = default_scenario();
  const FaultingStyle style = faulting_style(rupture);
  s.Mw = rupture.Mw;
  s.Frv = style.Frv;
  s.Fnm = style.Fnm;
  s.Ztor = round_to_float(rupture.Ztor);
  s.Dip = round_to_float(rupture.Dip);
  s.Rrup = round_to_float(distances.Rrup);
  s.Rjb = round_to_float(distances.Rjb);
  return s;
}

}  // namespace vesk
