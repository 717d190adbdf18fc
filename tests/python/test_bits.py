"""vesk.evaluate gives the C++ library's bits: on the table program's grid,
on random scenarios with the model's branch edges mixed in, and on any
number of threads."""

import numpy as np
import pytest

import vesk
from conftest import INPUTS, bits, library_grid, library_results


def as_arguments(scenarios):
    return {name: scenarios[:, k] for k, name in enumerate(INPUTS)}


def results_array(r):
    return np.stack([r.y, r.sigma, r.tau, r.sigt, r.sigarb], axis=-1)


def random_scenarios(table, count, seed):
    """Valid scenarios over wide ranges; a quarter of each input set to a
    value where the model changes branch."""
    rng = np.random.default_rng(seed)
    u = lambda: rng.random(count)
    rrup = 300 * u()
    s = np.stack([
        3 + 6 * u(), rrup, rrup * u(), (u() < 0.5), np.zeros(count), 25 * u(), 90 - 85 * u(),
        100 + 1900 * u(), 12 * u(), rng.choice(table.periods, count),
    ], axis=1).astype(np.float32)
    edges = {
        0: [5.5, 6.0, 6.5], 2: [0.0, -0.0], 5: [0.0, 1.0, 20.0], 6: [70.0, 90.0],
        7: list(np.unique(table.coefficients[:, 14])) + [1100.0], 8: [1.0, 3.0],
    }
    for column, values in edges.items():
        chosen = u() < 0.25
        s[chosen, column] = rng.choice(np.asarray(values, dtype=np.float32), chosen.sum())
    s[:, 1] = np.maximum(s[:, 1], s[:, 5])  # Rrup not below Ztor
    s[:, 2] = np.minimum(s[:, 2], s[:, 1])  # Rjb not above Rrup
    normal = (u() < 0.3) & (s[:, 3] == 0)
    s[normal, 4] = 1
    return s


def test_grid_gives_the_library_bits(table):
    scenarios, expected = library_grid()
    assert scenarios.shape == (160, 10)
    got = results_array(vesk.evaluate(table, **as_arguments(scenarios)))
    np.testing.assert_array_equal(bits(got), bits(expected))


def test_random_scenarios_give_the_library_bits(table):
    scenarios = random_scenarios(table, 100_000, seed=15)
    expected = library_results(scenarios)
    assert not np.isnan(expected).any()  # every scenario was one the library takes
    got = results_array(vesk.evaluate(table, **as_arguments(scenarios)))
    np.testing.assert_array_equal(bits(got), bits(expected))


@pytest.mark.parametrize("threads", [1, 2, 7, 64])
def test_threads_do_not_change_the_bits(table, threads):
    scenarios = as_arguments(random_scenarios(table, 50_001, seed=3))
    one = results_array(vesk.evaluate(table, **scenarios, threads=1))
    np.testing.assert_array_equal(bits(results_array(vesk.evaluate(table, **scenarios, threads=threads))), bits(one))


def test_spectrum_rows_are_evaluate_at_their_periods(table):
    mw, rrup, rjb, vs30 = np.float32([5.5, 7.2]), np.float32([3, 80]), np.float32([0, 79]), np.float32([250, 900])
    s = vesk.spectrum(table, mw, rrup, rjb, vs30, frv=1, ztor=2.5, dip=40, z25=0.5)
    assert s.y.shape == (2, 24)
    for row, period in enumerate(s.periods):
        r = vesk.evaluate(table, mw, rrup, rjb, vs30, period, frv=1, ztor=2.5, dip=40, z25=0.5)
        for name in ("y", "sigma", "tau", "sigt", "sigarb"):
            np.testing.assert_array_equal(bits(getattr(s, name)[:, row]), bits(getattr(r, name)), err_msg=f"{name}, row {row + 1}")


def test_calls_from_several_python_threads_at_once_give_their_own_bits(table):
    # The interpreter lock is released during the work: calls overlap.
    from concurrent.futures import ThreadPoolExecutor

    inputs = [as_arguments(random_scenarios(table, 40_000, seed=seed)) for seed in range(8)]
    alone = [results_array(vesk.evaluate(table, **s, threads=1)) for s in inputs]
    with ThreadPoolExecutor(max_workers=8) as pool:
        together = list(pool.map(lambda s: results_array(vesk.evaluate(table, **s, threads=2)), inputs))
    for a, b in zip(alone, together):
        np.testing.assert_array_equal(bits(b), bits(a))


def test_periods_between_the_tables_give_the_library_bits_and_are_marked(table):
    scenarios = random_scenarios(table, 50_000, seed=24)
    rng = np.random.default_rng(24)
    between = rng.random(len(scenarios)) < 0.5
    scenarios[between, 9] = np.exp(rng.uniform(np.log(0.01), np.log(10), between.sum())).astype(np.float32)
    expected = library_results(scenarios)
    assert not np.isnan(expected).any()
    arguments = as_arguments(scenarios)
    got = results_array(vesk.evaluate(table, **arguments))
    np.testing.assert_array_equal(bits(got), bits(expected))
    marked = vesk.interpolated(table, arguments["period"])
    assert marked.sum() > len(scenarios) // 3
    assert not marked[~between].any()
    with pytest.raises(vesk.ScenarioError, match="not a period of the coefficient table"):
        vesk.evaluate(table, **arguments, exact_periods=True)


def test_period_names_are_their_periods(table):
    names = ["PGA", "pgv", "PGD", "SA(0.2)", "sa(1.0)", " SA(0.6) ", "0.33"]
    numbers = [0, -1, -2, 0.2, 1.0, 0.6, 0.33]
    by_name = results_array(vesk.evaluate(table, 7, 10, 10, 760, names))
    by_number = results_array(vesk.evaluate(table, 7, 10, 10, 760, numbers))
    np.testing.assert_array_equal(bits(by_name), bits(by_number))
    assert vesk.evaluate(table, 7, 10, 10, 760, "PGA").y == vesk.evaluate(table, 7, 10, 10, 760, 0).y
    t = vesk.trellis(table, mw=[7], rrup=(10, 10), points=1, periods=["SA(0.6)", "PGV"])
    assert t.kinds == ["spectral", "PGV"] and t.units == ["g", "cm/s"]
    assert t.y[0, 0, 0] == vesk.evaluate(table, 7, 10, 10, 760, 0.6).y
    assert [vesk.intensity_measure_name(T) for T in (0.6, 1, 0, -1)] == ["SA(0.6)", "SA(1.0)", "PGA", "PGV"]
