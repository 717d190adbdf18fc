#!/usr/bin/env python3
"""The peak resident memory of one vesk.hazard call beyond what the caller
holds: random ruptures over a 1-degree square, a grid of sites.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python/hazard_memory.py
    ... --ruptures 100000 --sites 10 --form list

The peak (VmHWM) is reset just before the call, so the line printed is
what the call itself adds on top of the ruptures and sites it was given.
"""

import argparse
import os
import time

import numpy as np

import vesk

HERE = os.path.dirname(os.path.abspath(__file__))


def kilobytes(key: str) -> int:
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith(key))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--coefs", default=os.path.join(HERE, "..", "..", "data", "VESK_COEFS.TXT"))
    parser.add_argument("--ruptures", type=int, default=100_000)
    parser.add_argument("--sites", type=int, default=10, help="sites on a side of the grid")
    parser.add_argument("--form", choices=("columns", "list"), default="columns",
                        help="a dict of float64 columns, or a list of vesk.Rupture with rates=")
    arguments = parser.parse_args()

    table = vesk.read_coefficients(arguments.coefs)
    n = arguments.ruptures
    random = np.random.default_rng(1)
    ruptures = {"lon": random.uniform(-119, -118, n), "lat": random.uniform(34, 35, n), "ztor": np.full(n, 2.0),
                "strike": random.uniform(0, 360, n), "dip": np.full(n, 60.0), "length": np.full(n, 10.0),
                "width": np.full(n, 8.0), "mw": random.uniform(5, 7, n), "rake": np.full(n, 90.0),
                "rate": np.full(n, 1e-5)}
    rates = None
    if arguments.form == "list":
        rates = ruptures.pop("rate")
        ruptures = [vesk.Rupture(**{name: float(column[i]) for name, column in ruptures.items()}) for i in range(n)]
    grid = np.meshgrid(np.linspace(-119, -118, arguments.sites), np.linspace(34, 35, arguments.sites))
    sites = {"lon": grid[0].ravel(), "lat": grid[1].ravel()}

    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")  # the peak starts again from the current size
    before = kilobytes("VmRSS:")
    start = time.perf_counter()
    vesk.hazard(table, ruptures, sites, ["PGA"], levels="0.01:2:20", rates=rates)
    seconds = time.perf_counter() - start
    peak = kilobytes("VmHWM:")
    print(f"{arguments.form}: {n} ruptures x {arguments.sites ** 2} sites: the call's peak is "
          f"{(peak - before) / 1024:.1f} MB above the {before / 1024:.1f} MB before it, {seconds:.2f} s")


if __name__ == "__main__":
    main()
