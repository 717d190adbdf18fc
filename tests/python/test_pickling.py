"""Every exception of the module crosses to another process and back as
the same class with the same fields: through pickle, a
ProcessPoolExecutor and a Dask LocalCluster."""

import concurrent.futures
import pickle

import numpy as np
import pytest

import vesk
from conftest import COEFFICIENTS

FIELDS = {
    vesk.ScenarioError: ("argument", "index", "value", "rule"),
    vesk.CoefficientFileError: ("error_number", "record", "position", "message", "path"),
    vesk.ModelError: ("error_number", "index", "period", "row", "root", "message"),
    vesk.RuptureError: ("field", "value", "rule"),
    vesk.FlatfileError: ("path", "line", "row", "column", "found", "rule"),
}


def raise_error(kind):
    """Raises one of the module's exceptions from a real call (run in a
    worker process: it reads its own table)."""
    if kind == "CoefficientFileError":
        vesk.read_coefficients("no-such-file.txt")
    table = vesk.read_coefficients(COEFFICIENTS)
    if kind == "ScenarioError":
        vesk.evaluate(table, mw=[6, 6], rrup=[10, 5], rjb=8, vs30=760, period=1.0)
    if kind == "RuptureError":
        vesk.distances(vesk.Rupture(lon=0, lat=0, ztor=5, strike=0, dip=120, length=20, width=10, mw=6.5), 0.1, 0.1)
    if kind == "FlatfileError":
        vesk.residuals(table, {"event": [1], "mw": [6], "rrup": [10], "rjb": [10], "vs30": [760], "PGA": [-1.0]})
    c = table.coefficients
    c[13, vesk.column_names.index("SigLnAF")] = 2.0
    vesk.evaluate(vesk.CoefficientTable(c), mw=6, rrup=20, rjb=20, vs30=760, period=[0.2, 1.0])


def caught(kind):
    with pytest.raises(getattr(vesk, kind)) as e:
        raise_error(kind)
    return e.value


def assert_same(back, original):
    assert type(back) is type(original)
    assert str(back) == str(original)
    for field in FIELDS[type(original)]:
        assert getattr(back, field) == getattr(original, field), field


KINDS = ["ScenarioError", "CoefficientFileError", "ModelError", "RuptureError", "FlatfileError"]


@pytest.mark.parametrize("kind", KINDS)
def test_pickle_gives_back_the_class_and_fields(kind):
    original = caught(kind)
    assert_same(pickle.loads(pickle.dumps(original)), original)


def test_a_process_pool_gives_back_the_class_and_fields():
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        futures = {kind: pool.submit(raise_error, kind) for kind in KINDS}
        for kind, future in futures.items():
            with pytest.raises(getattr(vesk, kind)) as e:
                future.result(timeout=60)
            assert_same(e.value, caught(kind))
        # The pool is still whole after its tasks raised.
        assert pool.submit(np.add, 1, 2).result(timeout=60) == 3


def test_a_dask_cluster_gives_back_the_class_and_fields():
    pytest.importorskip("dask.distributed")
    dask_scenarios = pytest.importorskip("dask_scenarios")
    from dask.distributed import Client

    with dask_scenarios.local_cluster(1) as cluster, Client(cluster) as client:
        for kind in KINDS:
            with pytest.raises(getattr(vesk, kind)) as e:
                client.submit(raise_error, kind, pure=False).result(timeout=60)
            assert_same(e.value, caught(kind))
