#!/usr/bin/env python3
"""A trellis of the model with matplotlib: median Y against Rrup for each
magnitude, one panel per period, with the band Y * exp(+-SigT).

    python3 trellis_plot.py                      # writes trellis.png
    python3 trellis_plot.py -o out.png --mw 5,6,7,8 --periods 0.2,1,-1 --vs30 400

Headless machines: MPLBACKEND=Agg.
"""

import argparse
import os

import matplotlib.pyplot as plt
import numpy as np
from matplotlib.ticker import FuncFormatter, LogLocator

import vesk


def numbers(text):
    return [float(x) for x in text.split(",")]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--coefficients", default=os.path.join(here, "..", "..", "data", "VESK_COEFS.TXT"))
    parser.add_argument("-o", "--output", default="trellis.png")
    parser.add_argument("--mw", type=numbers, default=[5, 6, 7])
    parser.add_argument("--periods", type=numbers, default=list(vesk.GRID_PERIODS))
    parser.add_argument("--vs30", type=float, default=vesk.default_scenario()["vs30"])
    parser.add_argument("--points", type=int, default=100)
    options = parser.parse_args()

    table = vesk.read_coefficients(options.coefficients)
    t = vesk.trellis(table, mw=options.mw, rrup=(1, 300), points=options.points, periods=options.periods,
                     vs30=options.vs30)
    d = vesk.default_scenario()

    columns = min(3, len(t.period))
    rows = -(-len(t.period) // columns)
    figure, axes = plt.subplots(rows, columns, figsize=(12, 4 * rows), squeeze=False, constrained_layout=True)
    styles = ["-", "--", "-.", ":"]
    decades = FuncFormatter(lambda v, _: f"{v:g}")
    for p, ax in enumerate(axes.flat):
        if p >= len(t.period):
            ax.set_visible(False)
            continue
        for m, mw in enumerate(t.mw):
            y, sigt = t.y[p, m], t.sigt[p, m]
            line, = ax.plot(t.rrup, y, styles[m % len(styles)], lw=2, label=f"Mw {mw:g}")
            ax.fill_between(t.rrup, y * np.exp(-sigt), y * np.exp(sigt), color=line.get_color(), alpha=0.15, lw=0)
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.xaxis.set_major_formatter(decades)
        ax.yaxis.set_major_locator(LogLocator(base=10))
        ax.yaxis.set_major_formatter(decades)
        ax.grid(True, which="major", alpha=0.4)
        ax.grid(True, which="minor", alpha=0.1)
        kind = t.kinds[p]
        ax.set_title("PGV" if kind == "PGV" else "PGA" if kind == "PGA" else f"T = {t.period[p]:g} s")
        ax.set_xlabel("Rrup (km)")
        ax.set_ylabel(f"{kind if kind != 'spectral' else 'SA'} ({t.units[p]})")
        ax.legend(loc="lower left", fontsize="small")
    figure.suptitle(f"{os.path.basename(options.coefficients)}: strike-slip, Vs30 {options.vs30:g} m/s, "
                    f"Z25 {d['z25']:g} km, Ztor {d['ztor']:g} km, Dip {d['dip']:g}, "
                    f"Rjb = sqrt(Rrup^2 - Ztor^2); band Y exp(+-SigT)")
    # Written under a temporary name, so that a failed plot leaves no half file.
    temporary = options.output + ".part"
    figure.savefig(temporary, dpi=100, format=os.path.splitext(options.output)[1][1:] or "png")
    os.replace(temporary, options.output)
    print(f"wrote {options.output}")


if __name__ == "__main__":
    main()
