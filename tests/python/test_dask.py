"""The Dask example gives, on worker processes, the bits of one in-process
vesk.evaluate call over the same scenarios."""

import subprocess
import sys
import os

import numpy as np
import pytest

import vesk
from conftest import COEFFICIENTS, EXAMPLES, bits

dask_scenarios = pytest.importorskip("dask_scenarios")
distributed = pytest.importorskip("dask.distributed")


def test_two_worker_processes_give_the_in_process_bits(table):
    count, chunk, seed = 1_000_000, 125_000, 7
    in_process = np.stack(vesk.evaluate(table, **dask_scenarios.random_scenarios(table, count, seed, chunk)))
    with dask_scenarios.local_cluster(2) as cluster, distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        scenarios = dask_scenarios.scenario_array(table, count, seed, chunk)
        assert scenarios.numblocks == (1, 8)
        on_workers = client.compute(dask_scenarios.result_array(scenarios, table)).result()
    assert on_workers.shape == (5, count) and on_workers.dtype == np.float32
    np.testing.assert_array_equal(bits(on_workers), bits(in_process))


def test_the_example_runs_from_the_command_line(tmp_path):
    run = subprocess.run([sys.executable, os.path.join(EXAMPLES, "dask_scenarios.py"), "--scenarios", "100000",
                          "--workers", "2", "--coefficients", COEFFICIENTS, "--levels", "0.05,0.5"],
                         capture_output=True, text=True, cwd=tmp_path, timeout=300)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0].startswith("100,000 scenarios in blocks of 50,000 on 2 workers (2 threads)")
    fractions = [float(line.split()[1]) for line in lines[2:]]
    assert len(fractions) == 2 and 0 < fractions[1] < fractions[0] < 1
