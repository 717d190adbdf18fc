"""Every fault raises its exception with its fields: the argument and the
first offending index, the coefficient file's error number, record and
position, and the model's error 22."""

import os

import numpy as np
import pytest

import vesk
from conftest import COEFFICIENTS

BASE = dict(mw=6.5, rrup=20, rjb=18, vs30=400, period=0.2)


@pytest.mark.parametrize("arguments, argument, index, rule", [
    ({"mw": [6, np.nan, np.nan]}, "mw", (1,), "must be a finite number"),
    ({"vs30": 1e39}, "vs30", (), "must be a finite number"),  # beyond float32: infinite
    ({"period": -np.inf}, "period", (), "must be a finite number"),
    ({"rrup": [[20, 20], [20, -1]], "rjb": 0}, "rrup", (1, 1), "a distance must not be negative"),
    ({"rjb": [0, 19, 21]}, "rjb", (2,), "Rjb must not exceed Rrup"),
    ({"vs30": [400, 0]}, "vs30", (1,), "Vs30 must be above 0"),
    ({"dip": [[90], [0]]}, "dip", (1, 0), "Dip must lie in (0, 90] degrees"),
    ({"dip": 90.001}, "dip", (), "Dip must lie in (0, 90] degrees"),
    ({"ztor": -0.5}, "ztor", (), "a depth must not be negative"),
    ({"z25": [1, -1]}, "z25", (1,), "a depth must not be negative"),
    ({"frv": 0.5}, "frv", (), "Frv must be 0 or 1"),
    ({"frv": 1, "fnm": [0, 1]}, "fnm", (1,), "Frv and Fnm must not both be 1"),
    ({"period": [[0.2, 0.2, 0.6]], "exact_periods": True}, "period", (0, 2), "not a period of the coefficient table"),
    ({"period": [[0.2, -0.5]]}, "period", (0, 1), "not a period of the coefficient table"),
    ({"period": [0.2, 20]}, "period", (1,), "outside the table's spectral periods"),
    ({"period": ["SA(0.2)", "SA(0)"]}, "period", (1,), "SA(T) takes a period above 0 s: found 0"),
    ({"period": "PGX"}, "period", (), "not a number: a period is a number of seconds, PGA, PGV, PGD or SA(T)"),
])
def test_a_bad_scenario_names_the_argument_and_the_first_index(table, arguments, argument, index, rule):
    with pytest.raises(vesk.ScenarioError) as caught:
        vesk.evaluate(table, **{**BASE, **arguments})
    e = caught.value
    assert isinstance(e, ValueError)
    assert (e.argument, e.index, e.rule) == (argument, index, rule)
    assert str(e).startswith(argument) and rule in str(e)


def test_the_first_bad_scenario_is_named_whatever_the_threads(table):
    rjb = np.zeros(200_000, dtype=np.float32)
    rjb[[150_001, 170_000]] = 50
    mw = np.full(200_000, 6.0)
    mw[190_000] = np.nan
    for threads in (1, 3, 15):
        with pytest.raises(vesk.ScenarioError) as caught:
            vesk.evaluate(table, mw, 20, rjb, 400, 0.2, threads=threads)
        assert (caught.value.argument, caught.value.index, caught.value.value) == ("rjb", (150_001,), 50.0)


def test_a_missing_period_lists_those_the_table_has(table):
    with pytest.raises(vesk.ScenarioError, match=r"period: 0\.6 is not a period of the coefficient table; "
                                                 r"it has 0\.01, 0\.02, .*, 10\.0, 0\.0, -1\.0, -2\.0$"):
        vesk.evaluate(table, **{**BASE, "period": 0.6}, exact_periods=True)


def test_a_period_beyond_the_table_names_its_span(table):
    with pytest.raises(vesk.ScenarioError, match=r"^period at index \(1,\): 0\.005 lies outside the table's spectral "
                                                 r"periods, 0\.01 to 10\.0 s: a period between two of them is"):
        vesk.evaluate(table, **{**BASE, "period": [0.2, 0.005]})


def test_shapes_that_do_not_broadcast_name_the_arguments(table):
    with pytest.raises(vesk.ScenarioError) as caught:
        vesk.evaluate(table, [5, 6, 7], [10, 20], 0, 400, 0.2)
    assert caught.value.argument == "rrup" and caught.value.index is None
    assert str(caught.value) == "rrup has shape (2,), which does not broadcast with shape (3,) of mw (3,)"


def test_inputs_that_are_not_numbers(table):
    with pytest.raises(vesk.ScenarioError, match="^vs30 must be a number"):
        vesk.evaluate(table, **{**BASE, "vs30": "stiff soil"})
    with pytest.raises(ValueError, match="threads must be a whole number of at least 1"):
        vesk.evaluate(table, **BASE, threads=0)
    with pytest.raises(ValueError, match="rrup must be the pair"):
        vesk.trellis(table, rrup=(1, 10, 100))
    with pytest.raises(vesk.ScenarioError, match="^rrup: both ends must be finite and above 0 km"):
        vesk.trellis(table, rrup=(0, 100))


def broken_table(table, row, sig_ln_af):
    """The table with one row's SigLnAF changed (column 21)."""
    c = table.coefficients.copy()
    c[row - 1, 21] = sig_ln_af
    return vesk.CoefficientTable(c)


def test_error_22_raises_a_model_error_at_the_first_scenario_that_meets_it(table):
    # Row 8 (0.2 s) whose SigLnAF exceeds its SigLnY.
    bad = broken_table(table, 8, 2.0)
    vesk.evaluate(bad, **{**BASE, "period": 1.0})  # other rows are still fine
    with pytest.raises(vesk.ModelError) as caught:
        vesk.evaluate(bad, **{**BASE, "period": [[1.0, 1.0], [1.0, 0.2]]})
    e = caught.value
    assert (e.error_number, e.index, e.period, e.row, e.root) == (22, (1, 1), np.float32(0.2), 8, "SigLnYB")
    assert not isinstance(e, ValueError) and "square root of a negative number" in str(e)
    assert "SigLnYB's argument SigLnY^2 - SigLnAF^2 is -3.697, with the selected row's SigLnY 0.55" in e.message
    with pytest.raises(vesk.ModelError) as caught:
        vesk.spectrum(bad, [6, 7], 20, 18, 400)
    assert (caught.value.index, caught.value.row) == ((0,), 8)


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def test_coefficient_file_faults_give_number_record_and_position(tmp_path):
    shipped = open(COEFFICIENTS, "rb").read()
    lines = shipped.split(b"\r\n")
    malformed = b"\r\n".join(lines[:5] + [lines[5].replace(b"-3.3290", b"-3.3x90", 1)] + lines[6:])
    cases = [
        ("missing.txt", None, 137, 0, 0),
        ("short.txt", b"\r\n".join(lines[:8]), 94, 9, 0),
        ("malformed.txt", malformed, 112, 6, 13),
    ]
    for name, data, number, record, position in cases:
        path = os.path.join(tmp_path, name) if data is None else write(tmp_path, name, data)
        with pytest.raises(vesk.CoefficientFileError) as caught:
            vesk.read_coefficients(path)
        e = caught.value
        assert (e.error_number, e.record, e.position, e.path) == (number, record, position, path), name
        assert str(e).startswith(f"{path}, line {record}") and e.message in str(e)


def test_error_22_of_a_rho_above_one_names_sigmas_root_with_alpha_and_rho(table):
    # Row 8 (0.2 s) with Rho 1.2: at Vs30 150 alpha is -1.239.
    c = table.coefficients.copy()
    c[7, vesk.column_names.index("Rho")] = 1.2
    bad = vesk.CoefficientTable(c)
    vesk.evaluate(bad, mw=7, rrup=5, rjb=5, vs30=400, period=0.2)  # alpha -0.6: fine
    with pytest.raises(vesk.ModelError) as caught:
        vesk.evaluate(bad, mw=7, rrup=5, rjb=5, vs30=[400, 150], period=0.2)
    e = caught.value
    assert (e.index, e.row, e.root) == ((1,), 8, "Sigma")
    assert "Sigma's argument" in e.message and "with alpha -1.239 and Rho 1.2" in e.message
    assert str(e).startswith("error 22 at index (1,) (period 0.2, row 8): the model asked for the square root")


def test_nan_results_are_the_positive_quiet_nan(table):
    # SigLnAF 1e20: SigLnY^2 - SigLnAF^2 rounds to minus infinity, whose root
    # is NaN: a ModelError, unless allow_nonfinite returns it.
    c = table.coefficients.copy()
    c[7, vesk.column_names.index("SigLnAF")] = 1e20
    with pytest.raises(vesk.ModelError, match=r"sigma \(period 0.2, row 8\) is nan"):
        vesk.evaluate(vesk.CoefficientTable(c), mw=6.5, rrup=20, rjb=18, vs30=400, period=0.2)
    r = vesk.evaluate(vesk.CoefficientTable(c), mw=6.5, rrup=20, rjb=18, vs30=400, period=0.2, allow_nonfinite=True)
    for value in (r.sigma, r.sigt, r.sigarb):
        assert np.isnan(value) and value.view(np.uint32) == 0x7fc00000
    assert np.isfinite(r.y)
