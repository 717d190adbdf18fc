#!/usr/bin/python3
"""A made-up flatfile for trying `vesk residuals` and `vesk plot residuals`.

Events of random magnitude, each recorded at a random number of stations at
random distances and Vs30; the observed values are the model's own medians
(from `vesk scenarios`) times exp(bias + eta + eps), eta ~ N(0, tau^2) per
event and eps ~ N(0, phi^2) per recording, so that the fit should find the
bias, tau and phi below. A few values are missing (-999). The same seed
gives the same file.

    python3 examples/residuals/make_flatfile.py build/release/vesk data/VESK_COEFS.TXT > flatfile.csv
"""
import math
import random
import subprocess
import sys

BIAS, TAU, PHI = -0.1, 0.35, 0.5
MEASURES = [("PGA", 0), ("SA(0.1)", 0.1), ("SA(0.2)", 0.2), ("SA(0.5)", 0.5), ("SA(1.0)", 1), ("SA(2.0)", 2),
            ("SA(5.0)", 5)]


def main():
    tool = sys.argv[1] if len(sys.argv) > 1 else "vesk"
    coefficients = sys.argv[2] if len(sys.argv) > 2 else "data/VESK_COEFS.TXT"
    rng = random.Random(27)
    recordings = []
    for event in range(30):
        mw = round(rng.uniform(4.5, 7.5), 1)
        frv, fnm, dip = rng.choice([(0, 0, 90), (1, 0, 40), (0, 1, 55)])  # strike-slip, reverse, normal
        ztor = round(rng.uniform(0, 8), 1)
        eta = rng.gauss(0, TAU)
        for _ in range(rng.randint(4, 20)):
            rrup = round(max(ztor, math.exp(rng.uniform(math.log(2), math.log(200)))), 1)
            rjb = round(math.sqrt(max(0, rrup * rrup - ztor * ztor)), 1)
            vs30 = round(math.exp(rng.uniform(math.log(180), math.log(1200))))
            z25 = round(rng.uniform(0.5, 4), 2)
            recordings.append((f"ev{event + 1}", f"{mw},{rrup},{rjb},{frv},{fnm},{ztor},{dip},{vs30},{z25}", eta))
    inputs = "mw,rrup,rjb,frv,fnm,ztor,dip,vs30,z25"
    scenarios = inputs + ",period\n" + "".join(
        f"{row},{period}\n" for _, row, _ in recordings for _, period in MEASURES)
    medians = subprocess.run([tool, "scenarios", "--coefs", coefficients, "--quiet", "-"], input=scenarios, capture_output=True, text=True,
                             check=True).stdout.splitlines()[1:]
    print("event," + inputs + "," + ",".join(name for name, _ in MEASURES))
    for i, (event, row, eta) in enumerate(recordings):
        values = []
        for m in range(len(MEASURES)):
            y = float(medians[i * len(MEASURES) + m].split(",")[len(inputs.split(",")) + 2])
            observed = y * math.exp(BIAS + eta + rng.gauss(0, PHI))
            values.append("-999" if rng.random() < 0.03 else f"{observed:.4g}")
        print(f"{event},{row}," + ",".join(values))


if __name__ == "__main__":
    main()
