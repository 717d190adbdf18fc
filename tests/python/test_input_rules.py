"""The input rules of `vesk scenarios`, as far as they concern arrays of
inputs, through the module: impossible scenarios, the range warnings,
values beyond any physical meaning, results that are not numbers; and what
the module shows of itself."""

import pickle
import warnings

import numpy as np
import pytest

import vesk
from conftest import COEFFICIENTS

# Mw 7, Rrup 30, Vs30 300, T 3 s.
BASE = dict(mw=7, rrup=30, rjb=30, vs30=300, period=3.0)

# (arguments, outcome): a float32 y, ("ScenarioError", argument, text) or
# ("RangeWarning", text) with the y it still gives.
CASES = {
    "basin depth given": ({"z25": 6}, np.float32(0.098949805)),
    "basin depth default": ({}, np.float32(0.07817897)),
    "rupture below the site": ({"rrup": 1, "rjb": 1, "ztor": 5}, ("ScenarioError", "rrup", "Rrup must not be less than Ztor (rrup = 1.0, ztor = 5.0)")),
    "magnitude zero": ({"mw": 0}, ("ScenarioError", "mw", "Mw must be above 0")),
    "vs30 outside": ({"vs30": [300, 4000, 2000]}, ("RangeWarning", "vs30 at index (1,): Vs30 4000 m/s lies outside 150 to 1500 m/s, the range the coefficients are meant for (2 scenarios in all)")),
    "dip outside": ({"dip": 10}, ("RangeWarning", "dip: Dip 10 degrees lies outside 15 to 90 degrees")),
    "basin depth in metres": ({"z25": 2000}, ("ScenarioError", "z25", "z25: Z25 2000 km is beyond any physical meaning: was it given in metres? (allow_extreme=True takes it as it is)")),
    "magnitude without its point": ({"mw": [7, 65]}, ("ScenarioError", "mw", "mw at index (1,): Mw 65 is beyond any physical meaning: was its decimal point left out?")),
    "vs30 in km/s": ({"vs30": 0.76}, ("ScenarioError", "vs30", "was it given in km/s?")),
    "vs30 in ft/s": ({"vs30": 6000}, ("ScenarioError", "vs30", "was it given in ft/s?")),
    "rupture top in metres": ({"rrup": 3000, "ztor": 3000}, ("ScenarioError", "ztor", "Ztor 3000 km is beyond")),
}


@pytest.mark.parametrize("name", list(CASES))
def test_the_input_rules(table, name):
    arguments, outcome = CASES[name]
    call = {**BASE, **arguments}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if isinstance(outcome, tuple) and outcome[0] == "ScenarioError":
            with pytest.raises(vesk.ScenarioError) as error:
                vesk.evaluate(table, **call)
            assert error.value.argument == outcome[1]
            assert outcome[2] in str(error.value), str(error.value)
            return
        r = vesk.evaluate(table, **call)
    ranges = [str(w.message) for w in caught if issubclass(w.category, vesk.RangeWarning)]
    if isinstance(outcome, tuple):
        assert len(ranges) == 1 and outcome[1] in ranges[0], ranges
        assert all(w.filename == __file__ for w in caught)  # the warning points at the caller
    else:
        assert ranges == []
        assert r.y.view(np.uint32) == outcome.view(np.uint32)


def test_extreme_values_are_taken_when_allowed_with_their_range_warning(table):
    with pytest.warns(vesk.RangeWarning, match="Z25 30 km lies outside 0 to 10 km"):
        r = vesk.evaluate(table, **BASE, z25=30, allow_extreme=True)
    assert np.isfinite(r.y)
    with pytest.raises(vesk.ScenarioError):
        vesk.spectrum(table, mw=7, rrup=30, rjb=30, vs30=300, z25=30)
    with pytest.raises(vesk.ScenarioError):
        vesk.trellis(table, mw=[10], periods=[1.0])


def test_a_result_that_is_not_a_number_is_a_model_error_unless_allowed(table):
    c = table.coefficients
    c[0, vesk.column_names.index("c0")] = np.float32(1e39)  # row 1 (0.01 s): infinite, as the file reads 1E39
    broken = vesk.CoefficientTable(c)
    with pytest.raises(vesk.ModelError) as caught:
        vesk.evaluate(broken, mw=7, rrup=30, rjb=30, vs30=300, period=[1.0, 0.01])
    e = caught.value
    assert (e.index, e.row, e.period, e.error_number) == ((1,), 1, np.float32(0.01), 0)
    assert "y at index (1,) (period 0.01, row 1) is inf" in str(e)
    with pytest.raises(vesk.ModelError, match=r"row 1\) is inf"):
        vesk.spectrum(broken, mw=7, rrup=30, rjb=30, vs30=300)
    r = vesk.evaluate(broken, mw=7, rrup=30, rjb=30, vs30=300, period=0.01, allow_nonfinite=True)
    assert np.isinf(r.y)


def test_the_table_says_where_it_came_from(table):
    assert repr(table) == f"CoefficientTable({COEFFICIENTS!r}: 24 rows, periods 0.01 to 10 s, PGA, PGV, PGD)"
    assert repr(pickle.loads(pickle.dumps(table))) == repr(table)
    assert repr(vesk.CoefficientTable(table.coefficients)).startswith("CoefficientTable(from an array: 24 rows")


def test_the_module_shows_its_public_names_only():
    assert dir(vesk) == sorted(vesk.__all__)
    assert "RangeWarning" in vesk.__all__
    for name in vesk.__all__:
        assert hasattr(vesk, name), name
