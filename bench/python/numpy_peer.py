#!/usr/bin/env python3
"""Speed of vesk against a plain numpy evaluation of the same model.

The numpy peer is the model as a Python library would write it: float64
arrays, every branch an np.where, the coefficients of each scenario's row
gathered by fancy indexing. It is a peer for speed, not for bits (it
rounds nowhere to 32 bits); its medians agree with vesk's to about 1e-6.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python/numpy_peer.py
    ... --scenarios 1000000 --dask-scenarios 10000000 --workers 15

Prints one line per contender: seconds (best of --repeat) and scenarios
per second, and the rate relative to the numpy peer.
"""

import argparse
import os
import sys
import time

import numpy as np

import vesk

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "examples", "python"))
import dask_scenarios  # noqa: E402  (the example's scenario generator and block function)


def numpy_model(coefficients, mw, rrup, rjb, frv, fnm, ztor, dip, vs30, z25, period):
    """Y, Sigma, Tau, SigT, SigArb for arrays of scenarios, in float64."""
    c = np.asarray(coefficients, dtype=np.float64)
    periods = c[:, 0]
    # Each scenario's row: the first whose period equals its own.
    order = np.argsort(periods, kind="stable")
    at = np.searchsorted(periods[order], period)
    row = order[np.minimum(at, len(order) - 1)]
    if not np.all(periods[row] == period):
        raise ValueError("a period the table lacks")
    rock = c[21]

    def terms(k, M):
        c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c11, c12, k3 = (k[..., i] for i in (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 16))
        fmag = c0 + c1 * M + c2 * np.maximum(M - 5.5, 0) + c3 * np.maximum(M - 6.5, 0)
        fdis = (c4 + c5 * M) * np.log(np.sqrt(rrup * rrup + c6 * c6))
        fflt = c7 * frv * np.minimum(ztor, 1.0) + c8 * fnm
        rmax = np.maximum(rrup, np.sqrt(rjb * rjb + 1))
        with np.errstate(divide="ignore", invalid="ignore"):
            fhngR = np.where(rjb == 0, 1.0, np.where(ztor < 1, (rmax - rjb) / rmax, (rrup - rjb) / rrup))
        fhngM = np.clip(2 * (M - 6.0), 0, 1)
        fhngZ = np.where(ztor < 20, (20 - ztor) * 0.05, 0.0)
        fhngD = np.where(dip <= 70, 1.0, (90 - dip) * 0.05)
        fhng = c9 * fhngR * fhngM * fhngZ * fhngD
        fsed = np.where(z25 < 1, c11 * (z25 - 1),
                        np.where(z25 <= 3, 0.0, c12 * k3 * np.exp(-0.75) * (1 - np.exp(-0.25 * (z25 - 3)))))
        return fmag + fdis + fflt + fhng + fsed

    def site(k, A1100):
        c10, k1, k2, cc, n = (k[..., i] for i in (11, 14, 15, 17, 18))
        ratio = vs30 / k1
        linear = (c10 + k2 * n) * np.log(np.minimum(vs30, 1100.0) / k1)
        nonlinear = c10 * np.log(ratio) + k2 * (np.log(A1100 + cc * ratio ** n) - np.log(A1100 + cc))
        alpha = np.where(vs30 < k1, k2 * A1100 * (1 / (A1100 + cc * ratio ** n) - 1 / (A1100 + cc)), 0.0)
        return np.where(vs30 < k1, nonlinear, linear), alpha

    rock_rest = terms(rock, mw)
    fsite1100 = (rock[11] + rock[15] * rock[18]) * np.log(1100.0 / rock[14])
    A1100 = np.exp(rock_rest + fsite1100)
    fsite22, _ = site(rock, A1100)
    pga_site = np.exp(rock_rest + fsite22)
    k = c[row]
    fsite, alpha = site(k, A1100)
    Y = np.exp(terms(k, mw) + fsite)
    Y = np.where((period >= 0) & (period <= 0.25) & (pga_site > Y), pga_site, Y)
    sig, tau, sigaf, sigc, rho = (k[:, i] for i in (19, 20, 21, 22, 23))
    sigb = np.sqrt(sig * sig - sigaf * sigaf)
    sigpgab = np.sqrt(rock[19] * rock[19] - sigaf * sigaf)
    sigma = np.sqrt(sigb * sigb + sigaf * sigaf + alpha * alpha * sigpgab * sigpgab + 2 * alpha * rho * sigb * sigpgab)
    sigt = np.sqrt(sigma * sigma + tau * tau)
    return Y, sigma, tau, sigt, np.sqrt(sigt * sigt + sigc * sigc)


def best_of(repeat, run):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--coefficients", default=os.path.join(HERE, "..", "..", "data", "VESK_COEFS.TXT"))
    parser.add_argument("--scenarios", type=int, default=1_000_000)
    parser.add_argument("--dask-scenarios", type=int, default=10_000_000)
    parser.add_argument("--workers", type=int, default=os.cpu_count())
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--no-dask", action="store_true")
    options = parser.parse_args()

    table = vesk.read_coefficients(options.coefficients)
    n = options.scenarios
    s = dask_scenarios.random_scenarios(table, n, seed=1)
    s64 = {name: value.astype(np.float64) for name, value in s.items()}

    y, *_ = numpy_model(table.coefficients, **s64)
    reference = vesk.evaluate(table, **s, threads=1).y
    print(f"numpy peer against vesk: largest relative difference of Y {np.max(np.abs(y / reference - 1)):.2g}")

    rows = []
    t_numpy = best_of(options.repeat, lambda: numpy_model(table.coefficients, **s64))
    rows.append(("numpy peer (float64, one core)", n, t_numpy))
    rows.append(("vesk.evaluate threads=1", n, best_of(options.repeat, lambda: vesk.evaluate(table, **s, threads=1))))
    rows.append(("vesk.evaluate threads=1, float64 inputs", n,
                 best_of(options.repeat, lambda: vesk.evaluate(table, **s64, threads=1))))
    rows.append((f"vesk.evaluate threads={os.cpu_count()}", n,
                 best_of(options.repeat, lambda: vesk.evaluate(table, **s))))
    print(f"{n:,} random scenarios (inputs float32 for vesk, float64 for numpy):")
    for name, count, seconds in rows:
        print(f"  {name:40s} {seconds:8.3f} s {count / seconds / 1e6:8.2f} M scenarios/s "
              f"{t_numpy / seconds * count / n:6.1f}x numpy")

    if options.no_dask:
        return
    from dask.distributed import Client
    from dask.distributed import wait as wait_futures

    def wait(collection):
        wait_futures(collection)
        return collection

    m = options.dask_scenarios
    big = dask_scenarios.random_scenarios(table, m, seed=2)
    in_process = best_of(3, lambda: vesk.evaluate(table, **big))
    del big
    chunk = dask_scenarios.default_chunk(m, options.workers)
    with dask_scenarios.local_cluster(options.workers) as cluster, Client(cluster) as client:
        # The workers make the scenarios themselves (nothing is shipped but
        # the table); making them is timed alone as well.
        # Each run its own seed, so that no result of an earlier run is reused.
        seeds = iter(range(100, 1000))

        def fresh():
            return dask_scenarios.scenario_array(table, m, seed=next(seeds), chunk=chunk)

        def made():
            return client.persist(fresh())

        def evaluated(scenarios):
            return client.compute(dask_scenarios.result_array(scenarios, table).sum(axis=1)).result()

        evaluated(made())  # warm the workers: import vesk, ship the table
        t_end_to_end = best_of(3, lambda: evaluated(fresh()))
        t_generate = best_of(3, lambda: wait(made()))
        times = []
        for _ in range(3):
            scenarios = wait(made())
            start = time.perf_counter()
            evaluated(scenarios)
            times.append(time.perf_counter() - start)
            del scenarios
        t_dask = min(times)
    print(f"{m:,} random scenarios, all {os.cpu_count()} cores:")
    print(f"  {'vesk.evaluate in-process':40s} {in_process:8.3f} s {m / in_process / 1e6:8.2f} M scenarios/s")
    print(f"  {'Dask, %d worker processes' % options.workers:40s} {t_dask:8.3f} s "
          f"{m / t_dask / 1e6:8.2f} M scenarios/s ({in_process / t_dask:.0%} of in-process)"
          f"  [scenarios already on the workers]")
    print(f"  {'Dask, making the scenarios too':40s} {t_end_to_end:8.3f} s "
          f"{m / t_end_to_end / 1e6:8.2f} M scenarios/s ({in_process / t_end_to_end:.0%} of in-process)")
    print(f"  {'Dask, making the scenarios alone':40s} {t_generate:8.3f} s")


if __name__ == "__main__":
    main()
