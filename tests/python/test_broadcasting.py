"""Inputs broadcast as numpy does and are taken as 32-bit reals; results
come back as float32 arrays of the broadcast shape."""

import inspect

import numpy as np
import pytest

import _vesk
import vesk
from conftest import INPUTS, RESULTS, bits

BASE = dict(mw=6.5, rrup=20, rjb=18, vs30=400, period=0.2)


def one(table, **arguments):
    """evaluate() of one scenario, as plain float32 values."""
    return np.array([getattr(vesk.evaluate(table, **{**BASE, **arguments}), name) for name in RESULTS])


@pytest.mark.parametrize("arguments, shape", [
    ({}, ()),
    ({"mw": [5, 6, 7]}, (3,)),
    ({"mw": [[5], [7]], "rrup": [20, 30, 50]}, (2, 3)),
    ({"mw": np.full((2, 1), 6.0), "vs30": [[300, 500]], "period": np.float32([1.0, -1, 0.2])[:, None, None]}, (3, 2, 2)),
    ({"rrup": np.zeros(0) + 20}, (0,)),
    ({"mw": [[6.0]]}, (1, 1)),
])
def test_results_have_the_broadcast_shape_and_each_its_scenario(table, arguments, shape):
    r = vesk.evaluate(table, **{**BASE, **arguments})
    assert all(getattr(r, name).shape == shape and getattr(r, name).dtype == np.float32 for name in RESULTS)
    arrays = np.broadcast_arrays(*(np.asarray(v) for v in {**BASE, **arguments}.values()))
    names = list({**BASE, **arguments})
    for index in np.ndindex(shape):
        expected = one(table, **{n: a[index] for n, a in zip(names, arrays)})
        np.testing.assert_array_equal(bits([getattr(r, name)[index] for name in RESULTS]), bits(expected))


def test_strided_fortran_and_integer_inputs_give_the_same_bits(table):
    mw = np.linspace(5, 8, 40).reshape(8, 5)
    reference = vesk.evaluate(table, np.ascontiguousarray(mw[::2]), 20, 18, 400, 0.2)
    for given in (mw[::2], np.asfortranarray(mw[::2]), mw[::2].tolist()):
        np.testing.assert_array_equal(bits(vesk.evaluate(table, given, 20, 18, 400, 0.2).y), bits(reference.y))
    integers = vesk.evaluate(table, 7, np.int64(20), np.int32(18), 400, 0.2, frv=True)
    floats = vesk.evaluate(table, 7.0, 20.0, 18.0, 400.0, 0.2, frv=1.0)
    assert bits(integers.y) == bits(floats.y)


def test_a_python_float_is_rounded_to_the_nearest_float32(table):
    # 6.05 lies between two float32 values; the float64 given is rounded once.
    nearest = np.float32(6.05)
    assert vesk.evaluate(table, 6.05, 20, 18, 400, 0.2).y == vesk.evaluate(table, nearest, 20, 18, 400, 0.2).y
    above = np.nextafter(nearest, np.float32(7))
    assert vesk.evaluate(table, above, 20, 18, 400, 0.2).y != vesk.evaluate(table, nearest, 20, 18, 400, 0.2).y


def test_the_keyword_defaults_are_the_library_default_scenario(table):
    d = vesk.default_scenario()
    assert d == {"frv": 0.0, "fnm": 0.0, "ztor": 0.0, "dip": 90.0, "vs30": 760.0, "z25": 2.0}
    implicit = vesk.evaluate(table, 6, 20, 20, 760, 1.0)
    explicit = vesk.evaluate(table, 6, 20, 20, 760, 1.0, frv=0, fnm=0, ztor=0, dip=90, z25=2)
    assert bits(implicit.y) == bits(explicit.y) and bits(implicit.sigarb) == bits(explicit.sigarb)


def test_the_arguments_are_the_library_inputs_with_its_defaults(table):
    inputs = _vesk.scenario_inputs()
    assert tuple(argument for argument, *_ in inputs) == INPUTS
    for function, taken in ((vesk.evaluate, INPUTS), (vesk.spectrum, INPUTS[:-1])):
        parameters = inspect.signature(function).parameters
        assert {name for name in parameters if name in INPUTS} == set(taken), function.__name__
        for argument, _, _, default, required in inputs:
            if argument in taken:
                # evaluate() takes a rupture in place of mw, rrup and rjb, so its
                # required inputs default to None and are refused when missing.
                empty = None if function is vesk.evaluate else inspect.Parameter.empty
                expected = empty if required else default
                assert parameters[argument].default == expected, (function.__name__, argument)
    for argument, *_, required in inputs:
        if required:
            given = dict(mw=6, rrup=10, rjb=10, vs30=760, period=1.0)
            del given[argument]
            with pytest.raises(TypeError, match=f"missing required arguments: {argument}$"):
                vesk.evaluate(table, **given)
    assert vesk.GRID_PERIODS == (0.01, 0.2, 1.0, 3.0, -1.0)


def test_trellis_is_evaluate_over_log_spaced_rrup(table):
    # From Rrup 3 km: no site is nearer than the top of a rupture 3 km down.
    t = vesk.trellis(table, mw=[5, 6.5], rrup=(3, 300), points=7, periods=[0.2, -1], ztor=3)
    assert t.y.shape == (2, 2, 7) and t.kinds == ["spectral", "PGV"] and t.units == ["g", "cm/s"]
    assert t.rrup[0] == np.float32(3) and t.rrup[-1] == np.float32(300)
    np.testing.assert_allclose(np.log10(t.rrup), np.linspace(np.log10(3), np.log10(300), 7), rtol=1e-6)
    # Rjb of a vertical rupture whose top is 3 km down.
    np.testing.assert_array_equal(t.rjb, np.sqrt(np.maximum(0, t.rrup.astype(np.float64) ** 2 - 9)).astype(np.float32))
    r = vesk.evaluate(table, 6.5, t.rrup, t.rjb, 760, -1, ztor=3)
    np.testing.assert_array_equal(bits(t.sigt[1, 1]), bits(r.sigt))
    given = vesk.trellis(table, mw=[6], rrup=(1, 300), points=7, periods=[1.0], rjb=0)
    assert (given.rjb == 0).all()


def test_a_table_pickles_to_the_same_bits(table):
    import pickle

    copy = pickle.loads(pickle.dumps(table))
    np.testing.assert_array_equal(bits(copy.coefficients), bits(table.coefficients))
    assert copy.kinds[21] == "PGA" and copy.find_period_row(-1.0) == 23


def test_float64_arrays_are_rounded_as_astype_rounds_them(table):
    # Rounded in the compiled half's threads: the same bits as numpy's own
    # conversion, halfway cases, values beyond the float32 range and all.
    rng = np.random.default_rng(5)
    n = 20000
    mw = rng.uniform(4, 8, n)
    rrup = rng.uniform(1, 200, n)
    vs30 = rng.uniform(150, 1500, n)
    vs30[:3] = [np.float64(np.float32(400)) + 2.0 ** -30, 1e39, -1e39]  # near a float32, beyond the range
    f32 = dict(mw=mw.astype(np.float32), rrup=rrup.astype(np.float32), vs30=vs30[3:].astype(np.float32))
    r64 = vesk.evaluate(table, mw[3:], rrup[3:], rrup[3:] * 0.5, vs30[3:], 1.0, threads=4)
    r32 = vesk.evaluate(table, f32["mw"][3:], f32["rrup"][3:], (rrup[3:] * 0.5).astype(np.float32), f32["vs30"],
                        1.0, threads=4)
    for name in RESULTS:
        np.testing.assert_array_equal(bits(getattr(r64, name)), bits(getattr(r32, name)))
    near = vesk.evaluate(table, mw[0], rrup[0], rrup[0] * 0.5, vs30[0], 1.0)
    assert bits(near.y) == bits(vesk.evaluate(table, np.float32(mw[0]), np.float32(rrup[0]),
                                              np.float32(rrup[0] * 0.5), np.float32(400), 1.0).y)
    with pytest.raises(vesk.ScenarioError) as beyond:
        vesk.evaluate(table, mw[:2], rrup[:2], rrup[:2] * 0.5, vs30[:2], 1.0)
    assert beyond.value.argument == "vs30" and beyond.value.index == (1,) and beyond.value.value == float("inf")
