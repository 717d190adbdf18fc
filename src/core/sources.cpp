#include "vesk/sources.h"

#include <GeographicLib/AzimuthalEquidistant.hpp>
#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vesk/rupture_scaling.h"

namespace vesk {

namespace {

HazardError refused(std::string_view parameter, std::string_view rule) {
  return HazardError{HazardError::Kind::out_of_domain, parameter, rule};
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
    ruptures.push_back({rupture, bin.rate});
  }
  return ruptures;
}

Expected<std::vector<Site>, HazardError> area_source_points(std::span<const Site> polygon, double spacing) {
  if (polygon.size() < 3) return unexpected(refused("polygon", "must have at least 3 vertices"));
  double lon = 0, lat = 0;
  for (const Site& vertex : polygon) {
    if (!std::isfinite(vertex.lon) || !std::isfinite(vertex.lat) || std::abs(vertex.lat) > 90)
      return unexpected(refused("polygon", "must have finite vertices with lat in [-90, 90]"));
    lon += vertex.lon / static_cast<double>(polygon.size());
    lat += vertex.lat / static_cast<double>(polygon.size());
  }
  if (!std::isfinite(spacing) || !(spacing > 0))
    return unexpected(refused("spacing", "must be a finite number above 0"));
  const GeographicLib::AzimuthalEquidistant projection(GeographicLib::Geodesic::WGS84());
  std::vector<double> x(polygon.size()), y(polygon.size());
  double azimuth = 0, scale = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    projection.Forward(lat, lon, polygon[i].lat, polygon[i].lon, x[i], y[i], azimuth, scale);
    x[i] /= 1000, y[i] /= 1000;
  }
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
      points.push_back(point);
    }
  }
  if (points.empty()) return unexpected(refused("spacing", "leaves no grid point inside the polygon"));
  return points;
}

}  // namespace vesk
