#!/usr/bin/env python3
"""Hazard curves of a rupture list at a grid of sites on a Dask cluster, and a map.

The rupture list (the CSV `vesk ruptures` writes: lon, lat, ztor, strike,
dip, length, width, mw, rake, rate) is sent to every worker once; the sites
of a regular lon/lat grid are cut into blocks, each block's curves computed
on a worker by vesk.hazard, and the curves gathered in site order. They
are bit for bit those of one vesk.hazard call over all the sites, since
each site's curve sums the ruptures in list order wherever it runs. The
script prints the run and, with --map, draws the PGA at a return period
(475 years by default) over the grid with matplotlib.

    vesk ruptures examples/sources/sources.json --lower 15 > list.csv
    python3 dask_hazard.py list.csv --map pga475.png                  # a LocalCluster, a worker per core
    python3 dask_hazard.py list.csv --scheduler tcp://scheduler:8786  # a running cluster (dask-scheduler, dask-worker)

Every worker must be able to import vesk: a LocalCluster's workers are given
this process's PYTHONPATH with vesk's folder added; on other hosts install
the module (cmake --install) or set PYTHONPATH before starting dask-worker.
"""

import argparse
import csv
import os
import time

import numpy as np

import vesk
from dask_scenarios import local_cluster


def read_rupture_list(path):
    """The rupture list's columns as float64 arrays, read with every digit
    (Python's float is correctly rounded, as the vesk tool's reader is)."""
    with open(path, newline="") as file:
        rows = list(csv.DictReader(file))
    if not rows:
        raise ValueError(f"{path}: no ruptures after the header")
    names = [name for name in rows[0] if name in vesk.Rupture._fields or name == "rate"]
    return {name: np.array([float(row[name]) for row in rows]) for name in names}


def site_grid(region, count):
    """A count x count grid over region (west, east, south, north): lon and
    lat as flat float64 arrays, row by row from the south."""
    west, east, south, north = region
    lon, lat = np.meshgrid(np.linspace(west, east, count), np.linspace(south, north, count))
    return {"lon": lon.ravel(), "lat": lat.ravel()}


def site_blocks(sites, size):
    """The sites cut into blocks of `size`, in order."""
    count = len(sites["lon"])
    return [{name: values[start:start + size] for name, values in sites.items()} for start in range(0, count, size)]


def block_curves(table, ruptures, sites, imts, levels, truncation):
    """One block's curves, on one thread: Dask runs a task per worker thread."""
    return vesk.hazard(table, ruptures, sites, imts, levels, truncation=truncation, threads=1)


def hazard_on_cluster(client, table, ruptures, sites, imts, levels, truncation="3", block=64):
    """The curves (a vesk.Hazard) of every site, computed on the client's
    cluster: the table and ruptures broadcast once, a task per block of
    sites, the blocks gathered in order."""
    table_future, ruptures_future = client.scatter([table, ruptures], broadcast=True)
    futures = [client.submit(block_curves, table_future, ruptures_future, part, imts, levels, truncation, pure=False)
               for part in site_blocks(sites, block)]
    parts = client.gather(futures)
    return parts[0]._replace(rates=np.concatenate([part.rates for part in parts]),
                             poe=np.concatenate([part.poe for part in parts]))


def draw_map(path, sites, count, levels, return_period, ruptures):
    """The level at the return period over the grid, the ruptures' top
    edges' centres marked."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    lon = sites["lon"].reshape(count, count)
    lat = sites["lat"].reshape(count, count)
    figure, axes = plt.subplots(figsize=(7, 6))
    mesh = axes.pcolormesh(lon, lat, levels.reshape(count, count), shading="nearest", cmap="viridis")
    figure.colorbar(mesh, ax=axes, label=f"PGA (g), {return_period:g}-year return period")
    axes.plot(ruptures["lon"], ruptures["lat"], ".", color="white", markersize=2, alpha=0.5, label="ruptures (top edges' centres)")
    axes.set_xlabel("Longitude (degrees)")
    axes.set_ylabel("Latitude (degrees)")
    axes.set_title(f"PGA with a {1 / return_period:.4g} annual rate of exceedance")
    axes.set_aspect(1 / np.cos(np.radians(lat.mean())), adjustable="box")
    axes.legend(loc="lower left")
    figure.savefig(path, dpi=120, bbox_inches="tight")
    plt.close(figure)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("ruptures", help="the rupture list, CSV (vesk ruptures writes one)")
    parser.add_argument("--scheduler", help="address of a running scheduler (default: start a LocalCluster)")
    parser.add_argument("--workers", type=int, default=os.cpu_count(), help="LocalCluster worker processes")
    parser.add_argument("--coefficients", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                              "..", "..", "data", "VESK_COEFS.TXT"))
    parser.add_argument("--region", default="-118.9,-118.1,33.9,34.5", help="west,east,south,north (degrees)")
    parser.add_argument("--grid", type=int, default=40, help="sites on each side of the grid")
    parser.add_argument("--vs30", type=float, default=760, help="every site's Vs30 (m/s)")
    parser.add_argument("--imt", default="PGA,SA(0.2),SA(1.0)", help="intensity measures, comma-separated")
    parser.add_argument("--levels", default="0.001:3:40", help="FIRST:LAST:COUNT, spaced evenly in ln")
    parser.add_argument("--truncation", default="3")
    parser.add_argument("--block", type=int, default=64, help="sites per task")
    parser.add_argument("--return-period", type=float, default=475, help="of the map (years)")
    parser.add_argument("--map", help="draw the PGA at the return period over the grid into this PNG")
    parser.add_argument("--check", action="store_true", help="compare with one in-process vesk.hazard call")
    options = parser.parse_args()
    region = [float(v) for v in options.region.split(",")]
    if len(region) != 4 or not (region[0] < region[1] and region[2] < region[3]):
        parser.error(f"--region: expected west,east,south,north, west below east and south below north, "
                     f"not {options.region}")
    if options.grid < 1 or options.block < 1:
        parser.error("--grid and --block must be at least 1")
    imts = options.imt.split(",")

    from dask.distributed import Client

    table = vesk.read_coefficients(options.coefficients)
    ruptures = read_rupture_list(options.ruptures)
    sites = site_grid(region, options.grid)
    sites["vs30"] = np.full(len(sites["lon"]), options.vs30)
    cluster = None if options.scheduler else local_cluster(options.workers)
    with Client(options.scheduler or cluster) as client:
        workers = len(client.scheduler_info()["workers"])
        start = time.perf_counter()
        curves = hazard_on_cluster(client, table, ruptures, sites, imts, options.levels, options.truncation,
                                  options.block)
        seconds = time.perf_counter() - start
    if cluster is not None:
        cluster.close()
    evaluations = len(ruptures["rate"]) * len(sites["lon"]) * len(imts)
    print(f"{len(sites['lon']):,} sites x {len(ruptures['rate']):,} ruptures x {len(imts)} IMTs on {workers} "
          f"workers in {seconds:.2f} s ({evaluations / seconds / 1e6:.2f} M rupture-site-IMT evaluations/s)")
    if options.check:
        same = np.array_equal(curves.rates, vesk.hazard(table, ruptures, sites, imts, options.levels,
                                                 truncation=options.truncation).rates)
        print("the same bits as one process" if same else "DIFFERENT from one process")
    levels, bounds = vesk.uniform_hazard(curves, options.return_period)
    pga = levels[:, 0]
    print(f"{vesk.intensity_measure_name(curves.periods[0])} at {options.return_period:g} years: {pga.min():.4g} to {pga.max():.4g} g"
          f" ({np.count_nonzero(bounds[:, 0] != 'interpolated')} sites beyond the levels)")
    if options.map:
        if curves.periods[0] != 0:
            parser.error("--map draws the first --imt, which must be PGA")
        draw_map(options.map, sites, options.grid, pga, options.return_period, ruptures)
        print(f"map: {options.map}")


if __name__ == "__main__":
    main()
