"""vesk.hazard gives the bits of `vesk hazard --ruptures LIST --sites SITES`,
whatever its threads and however its ruptures are given."""

import csv
import os
import re
import subprocess
import warnings

import numpy as np
import pytest

import vesk
from conftest import COEFFICIENTS, SOURCE_DIR, tool

SOURCES = os.path.join(SOURCE_DIR, "examples", "sources")


def columns(path):
    """A CSV's columns as lists of text; float() reads them with every digit."""
    with open(path, newline="") as file:
        rows = list(csv.DictReader(file))
    return {name: [row[name] for row in rows] for name in rows[0]}


def numbers(table, names):
    return {name: np.array([float(v) for v in table[name]]) for name in names if name in table}


@pytest.fixture(scope="module")
def rupture_list(tmp_path_factory):
    path = tmp_path_factory.mktemp("hazard") / "list.csv"
    run = subprocess.run([tool(), "ruptures", os.path.join(SOURCES, "sources.json"), "--lower", "15"],
                         capture_output=True, text=True, check=True)
    path.write_text(run.stdout)
    return path


@pytest.mark.parametrize("truncation, sigma", [("3", "sigt"), ("none", "sigarb"), ("upper:2", "sigt")])
def test_the_curves_are_the_tools_bits(table, rupture_list, truncation, sigma):
    sites_path = os.path.join(SOURCES, "sites.csv")
    run = subprocess.run([tool(), "hazard", "--coefs", COEFFICIENTS, "--ruptures", str(rupture_list), "--sites",
                          sites_path, "--imt", "PGA,SA(0.2),SA(1.0)", "--levels", "0.01:2:7", "--truncation",
                          truncation, "--sigma", sigma, "--years", "30"], capture_output=True, text=True, check=True)
    expected = numbers(columns_of_text(run.stdout), ("rate", "poe"))
    ruptures = numbers(columns(rupture_list), vesk.Rupture._fields + ("rate",))
    sites = numbers(columns(sites_path), ("lon", "lat", "vs30"))
    h = vesk.hazard(table, ruptures, sites, ["PGA", "SA(0.2)", 1.0], levels="0.01:2:7", truncation=truncation,
                    sigma=sigma, years=30, threads=2)
    assert h.rates.shape == (3, 3, 7) and h.rates.dtype == np.float64
    np.testing.assert_array_equal(h.rates.reshape(-1), expected["rate"])
    np.testing.assert_array_equal(h.poe.reshape(-1), expected["poe"])


def columns_of_text(text):
    rows = list(csv.DictReader(text.splitlines()))
    return {name: [row[name] for row in rows] for name in rows[0]}


def test_threads_and_the_forms_of_ruptures_give_the_same_bits(table, rupture_list):
    listed = numbers(columns(rupture_list), vesk.Rupture._fields + ("rate",))
    ruptures = [vesk.Rupture(**{name: listed[name][i] for name in vesk.Rupture._fields if name in listed})
                for i in range(len(listed["rate"]))]
    grid = np.meshgrid(np.linspace(-118.9, -118.1, 6), np.linspace(33.9, 34.5, 5))
    sites = {"lon": grid[0].ravel(), "lat": grid[1].ravel(), "vs30": 400}
    one = vesk.hazard(table, listed, sites, "PGA", levels=[0.05, 0.2, 0.8], threads=1)
    for threads in (3, 30):
        np.testing.assert_array_equal(vesk.hazard(table, ruptures, sites, "PGA", levels=[0.05, 0.2, 0.8],
                                                  rates=listed["rate"], threads=threads).rates, one.rates)
    assert np.all(np.diff(one.rates, axis=2) <= 0) and np.all(one.rates[:, :, 0] > 0)


def test_two_rupture_lists_together_are_the_sum_of_each(table):
    a = vesk.Rupture(-118.5, 34.2, ztor=5, strike=120, dip=40, length=20, width=15, mw=6.7, rake=90)
    b = vesk.Rupture(-118.3, 34.0, ztor=2, strike=10, dip=90, length=8, width=6, mw=5.9)
    sites = {"lon": [-118.52, -118.2], "lat": [34.15, 34.1]}
    levels = [0.01, 0.1, 1.0]
    both = vesk.hazard(table, [a, b], sites, ["PGA", 1.0], levels, rates=[0.01, 0.03]).rates
    each = (vesk.hazard(table, [a], sites, ["PGA", 1.0], levels, rates=[0.01]).rates +
            vesk.hazard(table, [b], sites, ["PGA", 1.0], levels, rates=[0.03]).rates)
    np.testing.assert_array_equal(both, each)  # two terms: the sum in either order has the same bits


@pytest.mark.parametrize("arguments, error, text", [
    ({"rates": None}, ValueError, "needs its annual rates"),
    ({"rates": [0.01, 0.02]}, ValueError, "2 rates for 1 ruptures"),
    ({"rates": [-1]}, ValueError, "rate of rupture 0: found -1.0"),
    ({"truncation": "upper"}, ValueError, 'truncation "upper"'),
    ({"levels": [0.2, 0.1]}, ValueError, "levels:"),
    ({"levels": "0.1:1"}, ValueError, "FIRST:LAST:COUNT"),
    ({"sigma": "tau"}, ValueError, "sigma must be"),
    ({"sites": {"lon": [0, 0], "lat": [0, 95]}}, vesk.ScenarioError, "site 1, rupture 0"),
    ({"sites": {"lon": [0], "lat": [0], "vs30": [0]}}, vesk.ScenarioError, "site 0, rupture 0"),
    ({"sites": {"lon": [0.1, 0.2], "lat": [0, 0], "z25": [1, 2000]}}, vesk.ScenarioError,
     "site 1, rupture 0: Z25 2000 km is beyond any physical meaning: was it given in metres"),
])
def test_refused_inputs_name_their_place(table, arguments, error, text):
    call = {"ruptures": [vesk.Rupture(0, 0, ztor=1, strike=0, dip=90, length=5, width=5, mw=6)],
            "sites": {"lon": [0.1], "lat": [0]}, "imts": "PGA", "levels": [0.1, 0.2], "rates": [0.01]}
    call.update(arguments)
    with pytest.raises(error, match=text.replace("(", r"\(")) as caught:
        vesk.hazard(table, **call)
    assert str(caught.value)


def test_the_uniform_hazard_levels_are_the_tools(table, rupture_list):
    sites_path = os.path.join(SOURCES, "sites.csv")
    run = subprocess.run([tool(), "hazard", "--coefs", COEFFICIENTS, "--ruptures", str(rupture_list), "--sites",
                          sites_path, "--imt", "PGA,1", "--levels", "0.001:0.5:20", "--uhs", "475,1e6"],
                         capture_output=True, text=True, check=True)
    expected = columns_of_text(run.stdout)
    h = vesk.hazard(table, numbers(columns(rupture_list), vesk.Rupture._fields + ("rate",)),
                    numbers(columns(sites_path), ("lon", "lat", "vs30")), ["PGA", 1], levels="0.001:0.5:20")
    found_levels, found_bounds = [], []
    for return_period in (475, 1e6):
        levels, bounds = vesk.uniform_hazard(h, return_period)
        found_levels.append(levels)
        found_bounds.append(bounds)
    # The tool's rows: site by site, period by period, return period by return period.
    order = lambda a: np.stack(a, axis=-1).reshape(-1)
    np.testing.assert_array_equal(order(found_levels), [float(v) for v in expected["level"]])
    assert list(order(found_bounds)) == expected["bound"]
    assert {"interpolated", "at_least"} <= set(expected["bound"])  # a million years lies beyond 0.5 g


def test_the_range_warnings_are_the_tools_once_for_each_input(table, tmp_path):
    # Mw 9 at every site, a site 445 km away, a site on Vs30 100 m/s: three kinds, each over several pairs.
    (tmp_path / "list.csv").write_text("lon,lat,ztor,strike,dip,length,width,mw,rake,rate\n"
                                       "0,0,1,0,90,5,5,6,0,0.01\n0,0,1,0,90,50,15,9,0,0.001\n"
                                       "0,0.5,1,0,90,5,5,6,0,0.01\n")
    (tmp_path / "sites.csv").write_text("site,lon,lat,vs30\na,0.1,0,400\nb,4,0,400\nc,0.2,0,100\n")
    run = subprocess.run([tool(), "hazard", "--coefs", COEFFICIENTS, "--ruptures", "list.csv", "--sites", "sites.csv",
                          "--imt", "PGA,1", "--levels", "0.1:0.2:2"], capture_output=True, text=True, check=True,
                         cwd=tmp_path)
    told = re.findall(r"warning: list\.csv, line (\d+), site \w \(sites\.csv, line (\d+)\): (.*?)(?: \((\d+) rows in all\))?$",
                      run.stderr, re.MULTILINE)
    expected = [(int(rupture) - 2, int(site) - 2, text, int(count or 1)) for rupture, site, text, count in told]
    assert len(expected) == 3, run.stderr

    ruptures = numbers(columns(tmp_path / "list.csv"), vesk.Rupture._fields + ("rate",))
    sites = numbers(columns(tmp_path / "sites.csv"), ("lon", "lat", "vs30"))
    for threads in (1, 3):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            vesk.hazard(table, ruptures, sites, ["PGA", 1], levels=[0.1, 0.2], threads=threads)
        assert all(w.category is vesk.RangeWarning and w.filename == __file__ for w in caught)
        found = [re.fullmatch(r"site (\d+), rupture (\d+): (.*?)(?: \((\d+) pairs of a rupture and a site in all\))?",
                              str(w.message)).groups() for w in caught]
        assert [(int(rupture), int(site), text, int(count or 1)) for site, rupture, text, count in found] == expected


def test_a_bad_rupture_is_named_alike_in_a_table_and_in_a_list(table):
    good = {"lon": 0.0, "lat": 0.0, "ztor": 1.0, "strike": 0.0, "dip": 90.0, "length": 5.0, "width": 5.0, "mw": 6.0}
    for field, value, text in [("dip", 0.0, "rupture 1: rupture dip: Dip must lie in (0, 90] degrees (dip = 0.0)"),
                               ("mw", float("nan"), "rupture 1: rupture mw: must be a finite number")]:
        listed = [vesk.Rupture(**good), vesk.Rupture(**{**good, field: value})]
        table_form = {name: [getattr(r, name) for r in listed] for name in good} | {"rate": [0.01, 0.01]}
        messages = []
        for ruptures, rates in ((listed, [0.01, 0.01]), (table_form, None)):
            with pytest.raises(vesk.RuptureError) as caught:
                vesk.hazard(table, ruptures, {"lon": [0.1], "lat": [0]}, "PGA", levels=[0.1], rates=rates)
            assert caught.value.field == field
            messages.append(str(caught.value))
        assert messages[0] == messages[1] and messages[0].startswith(text), messages


def test_an_extreme_site_is_taken_when_allowed_as_the_tool_takes_it(table, tmp_path):
    (tmp_path / "list.csv").write_text("lon,lat,ztor,strike,dip,length,width,mw,rake,rate\n0,0,1,0,90,5,5,6,0,0.01\n")
    (tmp_path / "sites.csv").write_text("site,lon,lat,z25\na,0.1,0,1\nb,0.2,0,2000\n")
    run = subprocess.run([tool(), "hazard", "--coefs", COEFFICIENTS, "--ruptures", "list.csv", "--sites", "sites.csv",
                          "--imt", "PGA", "--levels", "0.1:0.2:2", "--allow-extreme"], capture_output=True, text=True,
                         check=True, cwd=tmp_path)
    with pytest.warns(vesk.RangeWarning, match="site 1, rupture 0: Z25 2000 km lies outside 0 to 10 km"):
        h = vesk.hazard(table, numbers(columns(tmp_path / "list.csv"), vesk.Rupture._fields + ("rate",)),
                        numbers(columns(tmp_path / "sites.csv"), ("lon", "lat", "z25")), "PGA", levels="0.1:0.2:2",
                        allow_extreme=True)
    np.testing.assert_array_equal(h.rates.reshape(-1), [float(v) for v in columns_of_text(run.stdout)["rate"]])
