#!/usr/bin/env python3
"""Ground motion for millions of random earthquake scenarios on a Dask cluster
(the hazard curves of a source model on one: dask_hazard.py).

A Dask array of random scenarios (magnitude 5 to 8, Rrup 0 to 300 km, Rjb
up to Rrup, Vs30 150 to 1500 m/s, any faulting style, depth, dip and basin
depth, a period drawn from --periods) is made on the workers block by block
and evaluated there with vesk.evaluate through map_blocks. The script prints,
for each ground-motion level, the fraction of scenarios in which the motion
exceeds it, counting the model's scatter (ln Y normal with SigT).

    python3 dask_scenarios.py                         # a LocalCluster, one worker process per core
    python3 dask_scenarios.py --scenarios 100000      # a quick run
    python3 dask_scenarios.py tcp://scheduler:8786    # a running cluster (dask-scheduler, dask-worker)

Every worker must be able to import vesk: a LocalCluster's workers are given
this process's PYTHONPATH with vesk's folder added; on other hosts install
the module (cmake --install) or set PYTHONPATH before starting dask-worker.
Each block's scenarios follow from the seed and the block's number alone:
the same seed and block size (--chunk) give the same scenarios on any
cluster, and the results are bit for bit those of one in-process
vesk.evaluate call over the same scenarios.
"""

import argparse
import logging
import os
import sys
import time

import dask.array as da
import numpy as np

import vesk

# Columns of a block of scenarios, in this order.
INPUTS = ("mw", "rrup", "rjb", "frv", "fnm", "ztor", "dip", "vs30", "z25", "period")


def scenario_block(periods, seed, block, size):
    """Block number `block` of random scenarios: a (10, size) float32 array
    whose rows are INPUTS. Depends only on (seed, block), so any worker
    makes the same block."""
    rng = np.random.default_rng([seed, block])
    s = np.empty((len(INPUTS), size), dtype=np.float32)
    for row in s:
        rng.random(dtype=np.float32, out=row)
    mw, rrup, rjb, frv, fnm, ztor, dip, vs30, z25, period = s
    mw *= 3; mw += 5              # 5 to 8
    rrup *= 300                   # 0 to 300 km
    rjb *= rrup                   # 0 to Rrup
    style = rng.integers(0, 3, size, dtype=np.int8)  # strike-slip, reverse, normal
    frv[:] = style == 1
    fnm[:] = style == 2
    ztor *= np.minimum(rrup, np.float32(20))  # 0 to 20 km, and no site nearer than the rupture's top
    dip *= -80; dip += 90         # (10, 90] degrees
    vs30 *= 1350; vs30 += 150     # 150 to 1500 m/s
    z25 *= 10                     # 0 to 10 km
    period[:] = rng.choice(np.asarray(periods, dtype=np.float32), size)
    return s


def block_sizes(count, chunk):
    sizes = [chunk] * (count // chunk)
    if count % chunk:
        sizes.append(count % chunk)
    return tuple(sizes)


def default_chunk(count, threads, largest=1_000_000):
    """One block per worker thread, since every task has a fixed cost in
    Dask, but none above `largest` scenarios, so that a block's memory stays
    bounded (40 bytes a scenario in, 20 out) however many scenarios."""
    return max(1, min(largest, -(-count // threads)))


def _periods(table, periods):
    return table.periods if periods is None else np.asarray(periods, dtype=np.float32)


def random_scenarios(table, count, seed, chunk=500_000, periods=None):
    """The scenarios of scenario_array(...) made in this process: a dict of
    float32 arrays by input name, for vesk.evaluate(table, **scenarios)."""
    p = _periods(table, periods)
    blocks = [scenario_block(p, seed, i, size) for i, size in enumerate(block_sizes(count, chunk))]
    s = np.concatenate(blocks, axis=1) if blocks else np.zeros((len(INPUTS), 0), np.float32)
    return dict(zip(INPUTS, s))


def _make_block(periods, seed, block_info=None):
    info = block_info[None]
    return scenario_block(periods, seed, info["chunk-location"][1], info["chunk-shape"][1])


def scenario_array(table, count, seed, chunk=500_000, periods=None):
    """A Dask array (10, count) of random scenarios, made on the workers:
    row k is input INPUTS[k]."""
    return da.map_blocks(_make_block, _periods(table, periods), seed, dtype=np.float32,
                         chunks=((len(INPUTS),), block_sizes(count, chunk)))


def evaluate_block(block, table):
    """vesk.evaluate over one block of scenarios: (5, n) float32, the rows
    y, sigma, tau, sigt, sigarb. One thread: Dask runs one task per worker
    thread."""
    return np.stack(vesk.evaluate(table, **dict(zip(INPUTS, block)), threads=1))


def result_array(scenarios, table):
    """The five results of every scenario as a lazy (5, n) Dask array."""
    return scenarios.map_blocks(evaluate_block, table, dtype=np.float32,
                                chunks=((5,), scenarios.chunks[1]))


def exceedance_block(block, table, levels):
    """For one block of scenarios, the sum over its scenarios of the
    probability that the motion exceeds each level: (len(levels), 1)."""
    from scipy.special import ndtr  # the standard normal distribution

    y, _, _, sigt, _ = evaluate_block(block, table).astype(np.float64)
    z = (np.log(y)[None, :] - np.log(levels)[:, None]) / sigt[None, :]
    return ndtr(z).sum(axis=1, keepdims=True)


def hazard_run(client, table, count, chunk=500_000, seed=1, periods=None, levels=(0.1,)):
    """The fraction of `count` random scenarios whose ground motion exceeds
    each level, computed on the client's cluster."""
    levels = np.asarray(levels, dtype=np.float64)
    scenarios = scenario_array(table, count, seed, chunk, periods)
    sums = scenarios.map_blocks(exceedance_block, table, levels, dtype=np.float64,
                                chunks=((len(levels),), (1,) * scenarios.numblocks[1]))
    return client.compute(sums.sum(axis=1)).result() / count


def _import_on_worker():
    import scipy.special  # noqa: F401
    import vesk  # noqa: F401

    return vesk.__file__


def local_cluster(workers):
    """A LocalCluster of worker processes that can import vesk."""
    from dask.distributed import LocalCluster

    # Worker processes take this process's environment: give them vesk's folder.
    folders = {os.path.dirname(os.path.abspath(vesk.__file__)),
               os.path.dirname(os.path.abspath(sys.modules["_vesk"].__file__))}
    path = [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
    os.environ["PYTHONPATH"] = os.pathsep.join(path + sorted(folders - set(path)))
    # A worker's heartbeat that meets the scheduler closing is logged as an
    # error; faults in the tasks still reach the client as exceptions.
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None,
                        silence_logs=logging.CRITICAL)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scheduler", nargs="?", help="address of a running scheduler (default: start a LocalCluster)")
    parser.add_argument("--coefficients", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                              "..", "..", "data", "VESK_COEFS.TXT"))
    parser.add_argument("--scenarios", type=int, default=10_000_000)
    parser.add_argument("--chunk", type=int,
                        help="scenarios per block (default: one block per worker thread, at most 1000000)")
    parser.add_argument("--workers", type=int, default=os.cpu_count(), help="LocalCluster worker processes")
    parser.add_argument("--periods", default="0", help="periods to draw from, comma-separated (default 0: PGA)")
    parser.add_argument("--levels", default="0.01,0.02,0.05,0.1,0.2,0.5,1",
                        help="ground-motion levels, g (cm/s for PGV)")
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()

    from dask.distributed import Client

    table = vesk.read_coefficients(options.coefficients)
    periods = [float(p) for p in options.periods.split(",")]
    levels = [float(x) for x in options.levels.split(",")]
    for p in periods:
        if table.find_period_row(p) is None:
            parser.error(f"--periods: {p} is not a period of {options.coefficients}")
    cluster = None if options.scheduler else local_cluster(options.workers)
    with Client(options.scheduler or cluster) as client:
        workers = client.scheduler_info()["workers"].values()
        threads = sum(w["nthreads"] for w in workers)
        chunk = options.chunk or default_chunk(options.scenarios, threads)
        # Before the clock starts: fails at once where vesk is missing, and
        # gives every worker its first task.
        client.run(_import_on_worker)
        hazard_run(client, table, threads * 1000, 1000, options.seed + 1, periods, levels)
        start = time.perf_counter()
        fractions = hazard_run(client, table, options.scenarios, chunk, options.seed, periods, levels)
        seconds = time.perf_counter() - start
    if cluster is not None:
        cluster.close()
    print(f"{options.scenarios:,} scenarios in blocks of {chunk:,} on {len(workers)} workers "
          f"({threads} threads) in {seconds:.2f} s "
          f"({options.scenarios / seconds / 1e6:.2f} M scenarios/s)")
    print("level   fraction of scenarios exceeding it")
    for level, fraction in zip(levels, fractions):
        print(f"{level:<7g} {fraction:.6f}")


if __name__ == "__main__":
    main()
