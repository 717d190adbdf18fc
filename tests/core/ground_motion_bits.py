#!/usr/bin/python3
"""Expected bits for the model fixtures of ground_motion_test.cpp, found
apart from the code under test: the formulas written out again in Python,
each 32-bit rounding done by numpy.float32, the rest in Python floats
(64-bit), ln, exp and pow from the same C library the program calls.
Run with Debian's /usr/bin/python3 (python3-numpy) to print each fixture's
values as hex floats, with the value a rule's removal would give beside it."""

import math
import numpy as np


def f32(x):
    with np.errstate(over="ignore"):  # past the 32-bit range: infinity
        return float(np.float32(x))


def exp(x):
    # The C library's exp, which overflows to infinity instead of raising.
    try:
        return math.exp(x)
    except OverflowError:
        return math.inf


def row(**changes):
    # The made-up row of the worked example.
    r = dict(T=0.2, c0=-1, c1=0.5, c2=-0.5, c3=-0.25, c4=-2, c5=0.25, c6=5, c7=0.25, c8=-0.25, c9=0.5,
             c10=1, c11=0.25, c12=0.5, k1=900, k2=-2, k3=1, SiteC=2, SiteN=1, SigLnY=0.5, TauLnY=0.25,
             SigLnAF=0.25, SigC=0.125, Rho=0.75)
    r.update(changes)
    return {k: f32(v) for k, v in r.items()}


def rock_row(**changes):
    base = dict(T=0, c0=-2, k1=800, SigLnY=0.45)
    base.update(changes)
    return row(**base)


def scenario(**changes):
    s = dict(Mw=7, Rrup=10, Rjb=8, Frv=1, Fnm=0, Ztor=0.5, Dip=45, Vs30=400, Z25=2, T=0.2)
    s.update(changes)
    return {k: f32(v) for k, v in s.items()}


class Model:
    """The rules; `without` names rules to remove, to show that a fixture sees them."""

    def __init__(self, without=()):
        self.without = set(without)

    def root(self, radicand, rule):
        if rule in self.without:
            return f32(math.sqrt(radicand))
        return f32(math.sqrt(f32(radicand)))

    def fmag(self, r, s):
        M = s["Mw"]
        f = r["c0"] + r["c1"] * M
        if s["Mw"] <= 5.5:
            return f
        f += r["c2"] * (M - 5.5)
        if s["Mw"] <= 6.5:
            return f
        return f + r["c3"] * (M - 6.5)

    def fdis(self, r, s):
        R = self.root(s["Rrup"] ** 2 + r["c6"] ** 2, "distance argument")
        return (r["c4"] + r["c5"] * s["Mw"]) * math.log(R)

    def fflt(self, r, s):
        z = s["Ztor"] if s["Ztor"] < 1 else 1.0
        return r["c7"] * s["Frv"] * z + r["c8"] * s["Fnm"]

    def fhng(self, r, s):
        if s["Rjb"] == 0:
            R = 1.0
        elif s["Ztor"] < 1:
            near = self.root(s["Rjb"] ** 2 + 1.0, "near argument")
            Rmax = s["Rrup"] if s["Rrup"] > near else near
            R = (Rmax - s["Rjb"]) / Rmax
        else:
            R = (s["Rrup"] - s["Rjb"]) / s["Rrup"]
        M = 0.0 if s["Mw"] <= 6 else (2.0 * (s["Mw"] - 6) if s["Mw"] < 6.5 else 1.0)
        Z = (20 - s["Ztor"]) * f32(0.05) if s["Ztor"] < 20 else 0.0
        D = 1.0 if s["Dip"] <= 70 else (90 - s["Dip"]) * f32(0.05)
        return r["c9"] * R * M * Z * D

    def power_base(self, ratio, where):
        return ratio if where + " power base" in self.without else f32(ratio)

    def fsite(self, r, s, A):
        ratio = s["Vs30"] / r["k1"]
        if s["Vs30"] < r["k1"]:
            power = math.pow(self.power_base(ratio, "site"), r["SiteN"])
            q = f32(ratio) if "log quotient rounded" in self.without else ratio
            return r["c10"] * math.log(q) + r["k2"] * (math.log(A + r["SiteC"] * power) - math.log(A + r["SiteC"]))
        if s["Vs30"] < 1100:
            return (r["c10"] + r["k2"] * r["SiteN"]) * math.log(ratio)
        return self.rock_site(r)

    def rock_site(self, r):
        return (r["c10"] + r["k2"] * r["SiteN"]) * math.log(1100.0 / r["k1"])

    def fsed(self, r, s):
        if s["Z25"] < 1:
            return r["c11"] * (s["Z25"] - 1)
        if s["Z25"] <= 3:
            return 0.0
        return r["c12"] * r["k3"] * exp(-0.75) * (1 - exp(-0.25 * (s["Z25"] - 3)))

    def rock(self, rr, s):
        f1100 = self.rock_site(rr)
        lnA = self.fmag(rr, s) + self.fdis(rr, s) + self.fflt(rr, s) + self.fhng(rr, s) + f1100 + self.fsed(rr, s)
        A = exp(lnA)
        f22 = self.fsite(rr, s, A)
        B = exp(lnA - f1100)
        if "B round trip" in self.without:
            return A, exp(lnA - f1100 + f22)
        if "64-bit B" in self.without:
            B = f32(B)
        return A, exp(math.log(B) + f22)

    def alpha(self, r, s, A):
        if not s["Vs30"] < r["k1"]:
            return 0.0
        power = math.pow(self.power_base(s["Vs30"] / r["k1"], "alpha"), r["SiteN"])
        return r["k2"] * A * (1.0 / (A + r["SiteC"] * power) - 1.0 / (A + r["SiteC"]))

    def evaluate(self, r, rr, s):
        A, PGAsite = self.rock(rr, s)
        lnY = self.fmag(r, s) + self.fdis(r, s) + self.fflt(r, s) + self.fhng(r, s) + self.fsite(r, s, A) + self.fsed(r, s)
        Y = f32(exp(lnY))
        if 0 <= s["T"] <= 0.25 and PGAsite > Y:
            Y = f32(PGAsite)
        a = self.alpha(r, s, A)
        AF = r["SigLnAF"]
        YB = self.root(r["SigLnY"] ** 2 - AF ** 2, "YB argument")
        PgaB = self.root(rr["SigLnY"] ** 2 - AF ** 2, "PgaB argument")
        Sigma = self.root(YB ** 2 + AF ** 2 + a ** 2 * PgaB ** 2 + 2.0 * a * r["Rho"] * YB * PgaB, "Sigma argument")
        Tau = r["TauLnY"]
        SigT = self.root(Sigma ** 2 + Tau ** 2, "SigT argument")
        SigArb = self.root(SigT ** 2 + r["SigC"] ** 2, "SigArb argument")
        return dict(Y=Y, Sigma=Sigma, Tau=Tau, SigT=SigT, SigArb=SigArb)


def hexf(x):
    return float(x).hex()


# Each fixture of ResultsShowEach32BitRounding: what it is, the rows and
# scenario, and the rule whose removal must change the pinned results.
FIXTURES = [
    ("the base of the site power", row(k1=3, SiteN=1e7, k2=1, c10=0), rock_row(),
     scenario(Vs30=np.nextafter(np.float32(3), np.float32(0)), T=1), "site power base"),
    ("the base of the power in alpha", row(k1=3, SiteN=1e7, k2=1, c10=0), rock_row(),
     scenario(Vs30=np.nextafter(np.float32(3), np.float32(0)), T=1), "alpha power base"),
    ("ln(Vs30/k1) of the unrounded quotient", row(c10=100, c0=80), rock_row(), scenario(T=1), "log quotient rounded"),
    ("the distance root's argument", row(c6=5.36, c4=40, c0=-166), rock_row(), scenario(Rrup=63.83, Rjb=0, T=1),
     "distance argument"),
    ("the argument of sqrt(Rjb^2 + 1)", row(c9=100, c0=-26), rock_row(), scenario(Rrup=1, Rjb=1.13, T=1), "near argument"),
    ("the SigLnYB root's argument", row(SigLnY=0.36, SigLnAF=0.14), rock_row(SigLnY=0.9), scenario(), "YB argument"),
    ("the SigLnPgaB root's argument", row(SigLnY=0.31, SigLnAF=0.28), rock_row(SigLnY=0.9), scenario(), "PgaB argument"),
    ("the Sigma root's argument", row(SigLnY=0.3, SigLnAF=0.12), rock_row(SigLnY=0.9), scenario(), "Sigma argument"),
    # B = exp(ln A1100 - fsite1100) is a 64-bit real between two roads:
    # past the 64-bit range it is infinite, below it finite.
    ("PGAsite through B, which overflows: ln B 710", row(), rock_row(k2=0, k1=100, c10=-500, c0=708), scenario(),
     "B round trip"),
    ("B held at 64 bits: ln B 100", row(), rock_row(k2=0, k1=100, c10=-50, c0=97.75), scenario(), "64-bit B"),
    ("the SigT root's argument", row(SigLnY=0.3, SigLnAF=0.11), rock_row(SigLnY=0.9), scenario(), "SigT argument"),
    ("the SigArb root's argument", row(SigLnY=0.3, SigLnAF=0.12), rock_row(SigLnY=0.9), scenario(), "SigArb argument"),
]

if __name__ == "__main__":
    for what, r, rr, s, rule in FIXTURES:
        got = Model().evaluate(r, rr, s)
        removed = Model(without={rule}).evaluate(r, rr, s)
        changed = [k for k in got if got[k] != removed[k]]
        print(what + ": " + ", ".join(f"{k} {hexf(v)}" for k, v in got.items())
              + (f"; without the rule {', '.join(f'{k} {hexf(removed[k])}' for k in changed)}" if changed else "  <- NOT SEEN"))
