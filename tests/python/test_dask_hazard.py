"""The Dask hazard example gives, on two worker processes, the bits of one
in-process vesk.hazard call over the same sites, and draws its map."""

import os
import subprocess
import sys

import numpy as np
import pytest

import vesk
from conftest import COEFFICIENTS, EXAMPLES
from test_hazard import rupture_list  # noqa: F401  (the fixture)

dask_hazard = pytest.importorskip("dask_hazard")
distributed = pytest.importorskip("dask.distributed")


def test_two_worker_processes_give_the_in_process_bits(table, rupture_list):
    ruptures = dask_hazard.read_rupture_list(rupture_list)
    sites = dask_hazard.site_grid((-118.9, -118.1, 33.9, 34.5), 7)
    sites["vs30"] = np.full(len(sites["lon"]), 400.0)
    imts, levels = ["PGA", "SA(1.0)"], "0.01:2:9"
    with dask_hazard.local_cluster(2) as cluster, distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        on_workers = dask_hazard.hazard_on_cluster(client, table, ruptures, sites, imts, levels, block=5)
    in_process = vesk.hazard(table, ruptures, sites, imts, levels)
    assert on_workers.rates.shape == (49, 2, 9)
    np.testing.assert_array_equal(on_workers.rates, in_process.rates)
    np.testing.assert_array_equal(on_workers.poe, in_process.poe)


def test_the_example_runs_from_the_command_line(tmp_path, rupture_list):
    run = subprocess.run([sys.executable, os.path.join(EXAMPLES, "dask_hazard.py"), str(rupture_list), "--workers",
                          "2", "--grid", "6", "--coefficients", COEFFICIENTS, "--check", "--map", "map.png"],
                         capture_output=True, text=True, cwd=tmp_path, timeout=300)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0].startswith("36 sites x 1,135 ruptures x 3 IMTs on 2 workers")
    assert lines[1] == "the same bits as one process"
    assert lines[2].startswith("PGA at 475 years: ")
    assert (tmp_path / "map.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
