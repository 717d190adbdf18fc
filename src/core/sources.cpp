#include "vesk/sources.h"

#include <GeographicLib/AzimuthalEquidistant.hpp>
#include <GeographicLib/Geodesic.hpp>
#include <boost/geometry/algorithms/area.hpp>
#include <boost/geometry/algorithms/convex_hull.hpp>
#include <boost/geometry/algorithms/correct.hpp>
#include <boost/geometry/algorithms/is_valid.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <boost/geometry/geometries/ring.hpp>
#include <boost/geometry/strategies/strategies.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "vesk/rupture_scaling.h"

namespace vesk {

namespace {

HazardError refused(std::string_view parameter, std::string_view rule) {
  return HazardError{HazardError::Kind::out_of_domain, parameter, rule};
}

// A longitude in [-180, 180); exact, and the identity inside (-180, 180).
double longitude_in_range(double lon) {
  lon = std::remainder(lon, 360);
  return lon == 180 ? -180 : lon;
}

// The mean of the vertices' longitudes with each edge taken the shorter way
// round (a polygon across the antimeridian is the small region it
// describes), or why that cannot be: an edge spanning 180 degrees goes
// either way, and edges whose turns do not cancel go round a pole. A vertex
// keeps its own value (taken into [-180, 180], exactly) plus whole turns,
// so that a polygon away from the antimeridian has the plain mean of its
// longitudes.
Expected<double, HazardError> mean_longitude(std::span<const Site> polygon) {
  const auto lon = [&](std::size_t i) { return std::remainder(polygon[i].lon, 360); };
  double mean = 0, turns = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const double step = lon(i) - lon(i == 0 ? polygon.size() - 1 : i - 1);
    const double shorter = std::remainder(step, 360);
    if (std::abs(shorter) == 180)
      return unexpected(refused("polygon",
                                "must not have an edge spanning 180 degrees of longitude, "
                                "which could go either way round"));
    if (i > 0) turns -= (step - shorter) / 360;
    mean += (lon(i) + 360 * turns) / static_cast<double>(polygon.size());
  }
  // The closing edge brings the turns back to 0, unless the ring circles a pole.
  const double closing = lon(0) - lon(polygon.size() - 1);
  if (turns - (closing - std::remainder(closing, 360)) / 360 != 0)
    return unexpected(refused("polygon",
                              "must not go round a pole: its edges, each the shorter way in longitude, "
                              "circle the Earth"));
  return mean;
}

// Why the ring of projected vertices is not a simple polygon with an area,
// as Boost.Geometry checks it, or nothing.
std::optional<HazardError> ring_fault(const std::vector<double>& x, const std::vector<double>& y) {
  namespace geometry = boost::geometry;
  using Point = geometry::model::d2::point_xy<double>;
  geometry::model::polygon<Point> ring;
  for (std::size_t i = 0; i < x.size(); ++i) ring.outer().emplace_back(x[i], y[i]);
  geometry::correct(ring);  // closed, and turning the way the library's polygons turn
  geometry::validity_failure_type failure = geometry::no_failure;
  try {
    if (geometry::is_valid(ring, failure)) return std::nullopt;
  } catch (const geometry::exception&) {
    return refused("polygon", "could not be checked for edges that cross");
  }
  // After correct(), an orientation still wrong is an area of 0: a line, or
  // loops of opposite turn that cancel, as a figure eight's.
  if (failure == geometry::failure_wrong_orientation || failure == geometry::failure_spikes) {
    geometry::model::ring<Point> hull;
    geometry::convex_hull(ring, hull);
    if (geometry::area(hull) == 0) return refused("polygon", "must enclose an area: its vertices lie on one line");
  }
  switch (failure) {
    case geometry::failure_few_points: return refused("polygon", "must have at least 3 distinct vertices");
    case geometry::failure_spikes: return refused("polygon", "must not turn back along one of its own edges");
    case geometry::failure_wrong_orientation:
    case geometry::failure_self_intersections:
      return refused("polygon", "must not cross or touch itself: two of its edges meet away from a shared vertex");
    default: return refused("polygon", "must be one simple ring of vertices");
  }
}

}  // namespace

Expected<std::vector<SourceRupture>, HazardError> point_source_ruptures(const PointSource& point,
                                                                        const TruncatedGutenbergRichter& distribution,
                                                                        double width, SeismogenicDepths depths) {
  if (!std::isfinite(depths.upper) || !std::isfinite(depths.lower) || depths.upper < 0 ||
      !(depths.lower > depths.upper))
    return unexpected(refused("depths", "must be finite, the upper not negative and the lower below it"));
  if (!(point.depth >= depths.upper && point.depth <= depths.lower))
    return unexpected(refused("depth", "must lie within the seismogenic depths"));
  Rupture probe{.lon = point.lon, .lat = point.lat, .strike = point.strike, .Dip = point.Dip, .rake = point.rake};
  if (std::optional<GeometryError> problem = check_rupture(probe)) {
    // "Dip must lie in ...": the rule without the name the error's message puts first.
    std::string_view rule = problem->rule;
    if (rule.starts_with(problem->field) && rule.size() > problem->field.size())
      rule.remove_prefix(problem->field.size() + 1);
    return unexpected(refused(problem->field, rule));
  }
  if (!std::isfinite(width) || !(width > 0)) return unexpected(refused("bin width", "must be a finite number above 0"));
  if ((distribution.Mmax() - distribution.Mmin()) / width > static_cast<double>(kMaximumSourceRuptures))
    return unexpected(
        HazardError{HazardError::Kind::too_many_bins, "bin width", "gives more ruptures than a source may have"});
  Expected<std::vector<MagnitudeBin>, HazardError> bins = magnitude_bins(distribution, width);
  if (!bins) return unexpected(bins.error());

  const double dip = point.Dip * std::numbers::pi / 180;
  const double sin_dip = std::sin(dip), cos_dip = std::cos(dip);
  std::vector<SourceRupture> ruptures;
  ruptures.reserve(bins->size());
  for (const MagnitudeBin& bin : *bins) {
    Expected<RuptureDimensions, HazardError> size = wells_coppersmith_1994(bin.magnitude);
    if (!size) return unexpected(size.error());
    const double layer = depths.lower - depths.upper;
    const double down_dip = std::min(size->width, layer / sin_dip);
    const double Ztor =
        std::clamp(point.depth - down_dip / 2 * sin_dip, depths.upper, depths.lower - down_dip * sin_dip);
    Rupture rupture = probe;
    rupture.Ztor = Ztor;
    rupture.length = size->length;
    rupture.width = down_dip;
    rupture.Mw = static_cast<float>(bin.magnitude);
    GeographicLib::Geodesic::WGS84().Direct(point.lat, point.lon, point.strike - 90, 1000 * down_dip / 2 * cos_dip,
                                            rupture.lat, rupture.lon);
    rupture.lon = longitude_in_range(rupture.lon);
    ruptures.push_back({rupture, bin.rate});
  }
  return ruptures;
}

Expected<std::vector<Site>, HazardError> area_source_points(std::span<const Site> polygon, double spacing) {
  if (polygon.size() < 3) return unexpected(refused("polygon", "must have at least 3 vertices"));
  double lat = 0;
  for (const Site& vertex : polygon) {
    // A vertex at a pole has no longitude to tell which way its edges go round.
    if (!std::isfinite(vertex.lon) || !std::isfinite(vertex.lat) || !(std::abs(vertex.lat) < 90))
      return unexpected(refused("polygon", "must have finite vertices with lat in (-90, 90), a pole's excluded"));
    lat += vertex.lat / static_cast<double>(polygon.size());
  }
  if (!std::isfinite(spacing) || !(spacing > 0))
    return unexpected(refused("spacing", "must be a finite number above 0"));
  Expected<double, HazardError> mean = mean_longitude(polygon);
  if (!mean) return unexpected(mean.error());
  const double lon = *mean;
  const GeographicLib::AzimuthalEquidistant projection(GeographicLib::Geodesic::WGS84());
  std::vector<double> x(polygon.size()), y(polygon.size());
  double azimuth = 0, scale = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    projection.Forward(lat, lon, polygon[i].lat, polygon[i].lon, x[i], y[i], azimuth, scale);
    x[i] /= 1000, y[i] /= 1000;
  }
  if (std::optional<HazardError> fault = ring_fault(x, y)) return unexpected(*fault);
  const auto [x_low, x_high] = std::minmax_element(x.begin(), x.end());
  const auto [y_low, y_high] = std::minmax_element(y.begin(), y.end());
  const double first_x = std::ceil(*x_low / spacing), last_x = std::floor(*x_high / spacing);
  const double first_y = std::ceil(*y_low / spacing), last_y = std::floor(*y_high / spacing);
  if ((last_x - first_x + 1) * (last_y - first_y + 1) > static_cast<double>(kMaximumSourceRuptures))
    return unexpected(
        HazardError{HazardError::Kind::too_many_bins, "spacing", "gives more grid points than a source may have"});
  std::vector<Site> points;
  for (double j = first_y; j <= last_y; ++j) {
    for (double i = first_x; i <= last_x; ++i) {
      const double px = i * spacing, py = j * spacing;
      bool inside = false;
      for (std::size_t a = 0, b = polygon.size() - 1; a < polygon.size(); b = a++) {
        if ((y[a] > py) != (y[b] > py) && px < (x[b] - x[a]) * (py - y[a]) / (y[b] - y[a]) + x[a]) inside = !inside;
      }
      if (!inside) continue;
      Site point;
      projection.Reverse(lat, lon, 1000 * px, 1000 * py, point.lat, point.lon, azimuth, scale);
      point.lon = longitude_in_range(point.lon);
      points.push_back(point);
    }
  }
  if (points.empty()) return unexpected(refused("spacing", "leaves no grid point inside the polygon"));
  return points;
}

}  // namespace vesk
