"""The distances of sites from a rupture against an independent
computation (the geodesic inverse of the Python port of GeographicLib, then
the rectangle in numpy), the model at a rupture's sites, and the faults."""

import numpy as np
import pytest
from geographiclib.geodesic import Geodesic

import vesk

QUAKE = vesk.Rupture(lon=-118.5, lat=34.2, ztor=5, strike=120, dip=40, length=20, width=15, mw=6.7, rake=90)


def independent_distances(rupture, lon, lat):
    """Rrup, Rjb and Rx from the site's geodesic distance and azimuth from
    the top edge's centre, the rectangle's distances written out again."""
    x = np.empty(len(lon))
    y = np.empty(len(lon))
    for i, (site_lon, site_lat) in enumerate(zip(lon, lat)):
        line = Geodesic.WGS84.Inverse(rupture.lat, rupture.lon, site_lat, site_lon)
        s, azimuth = line["s12"] / 1000, np.radians(line["azi1"])
        x[i], y[i] = s * np.sin(azimuth), s * np.cos(azimuth)
    strike, dip = np.radians(rupture.strike), np.radians(rupture.dip)
    # The rupture's axes: along strike, across strike to its right (the dip
    # side) on the surface, down dip in the plane, and the plane's normal.
    along_axis = np.array([np.sin(strike), np.cos(strike), 0])
    across_axis = np.array([np.cos(strike), -np.sin(strike), 0])
    down_dip_axis = np.cos(dip) * across_axis + np.array([0, 0, np.sin(dip)])
    site = np.stack([x, y, np.full_like(x, -rupture.ztor)], axis=1)  # from the top edge's centre, z down
    along = site @ along_axis
    down_dip = site @ down_dip_axis
    nearest = (np.clip(along, -rupture.length / 2, rupture.length / 2)[:, None] * along_axis
               + np.clip(down_dip, 0, rupture.width)[:, None] * down_dip_axis)
    rrup = np.linalg.norm(site - nearest, axis=1)
    rx = site @ across_axis
    projection_along = np.clip(along, -rupture.length / 2, rupture.length / 2)
    projection_across = np.clip(rx, 0, rupture.width * np.cos(dip))
    rjb = np.hypot(along - projection_along, rx - projection_across)
    return rrup, rjb, rx


@pytest.mark.parametrize("rupture", [
    QUAKE,
    vesk.Rupture(lon=10.5, lat=61, ztor=0, strike=0, dip=90, length=40, width=12, mw=7),
    vesk.Rupture(lon=-72, lat=-33, ztor=2, strike=355, dip=15, length=150, width=80, mw=8, frv=1),
    vesk.Rupture(lon=179.9, lat=-10, ztor=1, strike=235, dip=60, length=5, width=3, mw=5.5, rake=-90),
])
def test_distances_agree_with_an_independent_geodesic_computation_within_a_metre(rupture):
    random = np.random.default_rng(25)
    # Sites up to 300 km away in every direction, the nearest ones over the rupture.
    distance = np.concatenate([random.uniform(0, 30, 300), random.uniform(30, 300, 700)]) * 1000
    azimuth = random.uniform(-180, 180, distance.size)
    lon, lat = np.empty(distance.size), np.empty(distance.size)
    for i in range(distance.size):
        point = Geodesic.WGS84.Direct(rupture.lat, rupture.lon, azimuth[i], distance[i])
        lon[i], lat[i] = point["lon2"], point["lat2"]
    d = vesk.distances(rupture, lon, lat)
    rrup, rjb, rx = independent_distances(rupture, lon, lat)
    metre = 1e-3
    assert np.abs(d.rrup - rrup).max() < metre
    assert np.abs(d.rjb - rjb).max() < metre
    assert np.abs(d.rx - rx).max() < metre
    assert (d.rjb <= d.rrup).all()
    assert (d.rjb == 0).any() or rupture.dip == 90 or rupture.width == 0


def test_sites_broadcast_and_threads_do_not_change_the_distances():
    lon = np.linspace(-119.5, -117.5, 300)
    lat = np.linspace(33.5, 35, 200)[:, None]
    d = vesk.distances(QUAKE, lon, lat)
    assert d.rrup.shape == (200, 300) and d.rrup.dtype == np.float64
    one = vesk.distances(QUAKE, lon, lat, threads=1)
    for mine, theirs in zip(d, one):
        assert np.array_equal(mine, theirs)
    assert vesk.distances(QUAKE, -118.5, 34.2).rrup.shape == ()


def test_the_model_at_a_ruptures_sites_takes_its_distances_rounded_once(table):
    lon = np.linspace(-119.5, -117.5, 41)
    lat = np.linspace(33.5, 35, 31)[:, None]
    vs30 = np.where(lon > -118.5, 400, 760)
    r = vesk.evaluate(table, rupture=QUAKE, lon=lon, lat=lat, vs30=vs30, period=0.2, z25=3)
    d = vesk.distances(QUAKE, lon, lat)
    given = vesk.evaluate(table, mw=np.float32(6.7), rrup=d.rrup.astype(np.float32), rjb=d.rjb.astype(np.float32),
                          vs30=vs30, period=0.2, frv=1, fnm=0, ztor=5, dip=40, z25=3)
    assert r.y.shape == (31, 41)
    for mine, theirs in zip(r, given):
        assert np.array_equal(mine, theirs)
    one_thread = vesk.evaluate(table, rupture=QUAKE, lon=lon, lat=lat, vs30=vs30, period=0.2, z25=3, threads=1)
    assert np.array_equal(one_thread.y, r.y)


def test_the_model_at_a_ruptures_sites_takes_any_period_by_name_as_without_a_rupture(table):
    lon, lat = np.linspace(-119, -118, 5), 34.3
    d = vesk.distances(QUAKE, lon, lat)
    periods = ["SA(0.33)", "PGA", 0.6]
    r = vesk.evaluate(table, rupture=QUAKE, lon=lon[:, None], lat=lat, vs30=400, period=periods)
    given = vesk.evaluate(table, mw=np.float32(6.7), rrup=d.rrup.astype(np.float32)[:, None],
                          rjb=d.rjb.astype(np.float32)[:, None], vs30=400, period=periods, frv=1, fnm=0, ztor=5, dip=40)
    assert r.y.shape == (5, 3)
    for mine, theirs in zip(r, given):
        assert np.array_equal(mine, theirs)


@pytest.mark.parametrize("changes, field, rule", [
    ({"dip": 0}, "dip", "Dip must lie in (0, 90] degrees"),
    ({"lat": 91}, "lat", "lat must lie in [-90, 90] degrees"),
    ({"length": -1}, "length", "a size must not be negative"),
    ({"ztor": -0.1}, "ztor", "a depth must not be negative"),
    ({"mw": 1e39}, "mw", "must be a finite number"),  # beyond float32: infinite
    ({"strike": np.nan}, "strike", "must be a finite number"),
    ({"rake": 181}, "rake", "rake must lie in [-180, 180] degrees"),
    ({"rake": 90, "frv": 0}, "frv", "Frv must agree with the rake: 1 for a rake in (30, 150)"),
    ({"rake": None, "frv": 1, "fnm": 1}, "fnm", "Frv and Fnm must not both be 1"),
    ({"width": "wide"}, "width", "must be a number"),
])
def test_a_bad_rupture_names_its_field(table, changes, field, rule):
    rupture = QUAKE._replace(**changes)
    with pytest.raises(vesk.RuptureError) as caught:
        vesk.distances(rupture, -118, 34)
    assert isinstance(caught.value, ValueError)
    assert (caught.value.field, caught.value.rule) == (field, rule)
    assert str(caught.value).startswith(f"rupture {field}: ")
    with pytest.raises(vesk.RuptureError):
        vesk.evaluate(table, rupture=rupture, lon=-118, lat=34, vs30=760, period=1.0)


def test_a_bad_site_or_a_mix_of_arguments_is_refused(table):
    with pytest.raises(vesk.ScenarioError) as caught:
        vesk.distances(QUAKE, [-118, -118, -118], [34, 95, np.nan])
    assert (caught.value.argument, caught.value.index, caught.value.value) == ("lat", (1,), 95.0)
    with pytest.raises(vesk.ScenarioError) as caught:
        vesk.evaluate(table, rupture=QUAKE, lon=[-118, np.inf], lat=34, vs30=760, period=1.0)
    assert (caught.value.argument, caught.value.index) == ("lon", (1,))
    with pytest.raises(vesk.ScenarioError) as caught:
        vesk.evaluate(table, rupture=QUAKE, lon=-118, lat=34, vs30=[760, 0], period=1.0)
    assert (caught.value.argument, caught.value.index, caught.value.rule) == ("vs30", (1,), "Vs30 must be above 0")
    with pytest.raises(vesk.ScenarioError, match="not a period of the coefficient table"):
        vesk.evaluate(table, rupture=QUAKE, lon=-118, lat=34, vs30=760, period=0.33, exact_periods=True)
    with pytest.raises(vesk.ScenarioError, match="outside the table's spectral periods"):
        vesk.evaluate(table, rupture=QUAKE, lon=-118, lat=34, vs30=760, period="SA(20)")
    with pytest.raises(TypeError, match="takes mw, dip from the rupture"):
        vesk.evaluate(table, mw=6, rupture=QUAKE, lon=-118, lat=34, vs30=760, period=1.0, dip=90)
    with pytest.raises(TypeError, match="missing required arguments: lat"):
        vesk.evaluate(table, rupture=QUAKE, lon=-118, vs30=760, period=1.0)
    with pytest.raises(TypeError, match="lon and lat with rupture= only"):
        vesk.evaluate(table, 6, 10, 10, 760, 1.0, lon=1, lat=2)
    with pytest.raises(TypeError, match="missing required arguments: rjb"):
        vesk.evaluate(table, 6, 10, vs30=760, period=1.0)
    with pytest.raises(TypeError, match="must be a vesk.Rupture"):
        vesk.distances({"lon": 1}, 0, 0)
    # The defaults given by value are not taken for defaults left alone.
    assert vesk.evaluate(table, 7, 10, 10, 760, 1.0, dip=90.0).y == vesk.evaluate(table, 7, 10, 10, 760, 1.0).y


def test_at_sites_the_plausibility_tiers_hold_as_without_a_rupture(table):
    with pytest.raises(vesk.ScenarioError, match="beyond any physical meaning") as caught:
        vesk.evaluate(table, rupture=QUAKE, lon=[-118.5, -118.5], lat=[34.2, 34.3], vs30=[400, 9000], period=1.0)
    assert (caught.value.argument, caught.value.index) == ("vs30", (1,))
    with pytest.warns(vesk.RangeWarning, match="vs30 at index"):
        r = vesk.evaluate(table, rupture=QUAKE, lon=[-118.5, -118.5], lat=[34.2, 34.3], vs30=[400, 9000], period=1.0,
                          allow_extreme=True)
    assert np.isfinite(r.y).all()
    with pytest.raises(vesk.ScenarioError, match="mw: Mw 11 is beyond any physical meaning"):
        vesk.evaluate(table, rupture=QUAKE._replace(mw=11), lon=-118.5, lat=34.2, vs30=400, period=1.0)
