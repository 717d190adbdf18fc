"""The library's residual statistics against statsmodels' mixed-model fit and
scipy's normal distribution, through a program free of any Python binding."""

import os
import subprocess

import numpy as np
import pytest
from scipy import stats

from conftest import COEFFICIENTS

SUMMARY = ("records", "events", "bias", "c", "c_se", "tau", "tau_se", "phi", "phi_se", "log_likelihood",
           "model_tau", "model_phi", "lh", "llh")


def residual_program():
    program = os.environ.get("VESK_RESIDUAL_REFERENCE")
    if not program:
        pytest.skip("VESK_RESIDUAL_REFERENCE (the residual program built beside the module) is not set")
    return program


def synthetic(bias, tau, phi, events, fewest, most, period, seed):
    """The C++ tests' synthetic recordings: (n, 7) event observed Y Sigma Tau SigT SigArb."""
    run = subprocess.run([residual_program(), "--synthetic", COEFFICIENTS, str(bias), str(tau), str(phi),
                          str(events), str(fewest), str(most), str(period), str(seed)],
                         capture_output=True, check=True, text=True)
    recordings = np.loadtxt(run.stdout.splitlines(), ndmin=2)
    # The model's results are 32-bit reals, written with the digits that read back to them.
    recordings[:, 2:] = recordings[:, 2:].astype(np.float32)
    return recordings


def library(recordings, *options):
    """The library's summary (a dict) and per-recording terms (n, 6)."""
    text = "\n".join(f"{int(r[0])} {r[1]!r} {r[2]!r} {r[3]!r} {r[4]!r} {r[5]!r} {r[6]!r}" for r in recordings)
    run = subprocess.run([residual_program(), *options], input=text + "\n", capture_output=True, check=True,
                         text=True)
    lines = run.stdout.splitlines()
    summary = dict(zip(SUMMARY, (float(v) for v in lines[0].split())))
    return summary, np.loadtxt(lines[1:], ndmin=2)


def residuals_of(recordings):
    return np.log(recordings[:, 1]) - np.log(recordings[:, 2])


def log_likelihood(r, events, c, tau, phi):
    """ln L of r_es = c + eta_e + eps_es, each event's covariance written out whole."""
    total = 0.0
    for e in np.unique(events):
        x = r[events == e]
        n = len(x)
        cov = phi ** 2 * np.eye(n) + tau ** 2 * np.ones((n, n))
        total += stats.multivariate_normal(mean=np.full(n, c), cov=cov).logpdf(x)
    return total


def observed_information(r, events, c, tau, phi):
    """Minus the Hessian of ln L in (c, tau, phi), by central differences."""
    point = np.array([c, tau, phi])
    steps = 1e-4 * np.maximum(np.abs(point), 0.1)
    f = lambda p: log_likelihood(r, events, *p)
    hessian = np.empty((3, 3))
    for i in range(3):
        for j in range(3):
            ei, ej = np.eye(3)[i] * steps[i], np.eye(3)[j] * steps[j]
            hessian[i, j] = (f(point + ei + ej) - f(point + ei - ej) - f(point - ei + ej) + f(point - ei - ej)) / (
                4 * steps[i] * steps[j])
    return -hessian


CASES = [(0.3, 0.4, 0.6, 30, 2, 25, 0.01, 1), (-0.2, 0.25, 0.5, 50, 1, 12, 1.0, 2),
         (0.0, 0.6, 0.35, 25, 5, 30, -1.0, 3), (0.1, 0.3, 0.45, 40, 1, 6, 0.2, 4)]


@pytest.mark.parametrize("case", CASES)
def test_fit_agrees_with_statsmodels_mixedlm(case):
    import pandas as pd
    import statsmodels.formula.api as smf

    recordings = synthetic(*case)
    summary, _ = library(recordings)
    frame = pd.DataFrame({"r": residuals_of(recordings), "event": recordings[:, 0].astype(int)})
    fit = smf.mixedlm("r ~ 1", frame, groups=frame["event"]).fit(reml=False, method="bfgs", gtol=1e-10)
    assert summary["c"] == pytest.approx(fit.fe_params.iloc[0], rel=1e-4)
    assert summary["tau"] == pytest.approx(np.sqrt(fit.cov_re.iloc[0, 0]), rel=1e-4)
    assert summary["phi"] == pytest.approx(np.sqrt(fit.scale), rel=1e-4)
    assert summary["log_likelihood"] == pytest.approx(fit.llf, rel=1e-4)
    assert summary["c_se"] == pytest.approx(fit.bse_fe.iloc[0], rel=1e-4)


@pytest.mark.parametrize("case", CASES[:2])
def test_standard_errors_are_those_of_the_observed_information(case):
    recordings = synthetic(*case)
    summary, _ = library(recordings)
    r, events = residuals_of(recordings), recordings[:, 0]
    assert summary["log_likelihood"] == pytest.approx(
        log_likelihood(r, events, summary["c"], summary["tau"], summary["phi"]), rel=1e-10)
    covariance = np.linalg.inv(observed_information(r, events, summary["c"], summary["tau"], summary["phi"]))
    standard_errors = np.sqrt(np.diag(covariance))
    assert [summary["c_se"], summary["tau_se"], summary["phi_se"]] == pytest.approx(standard_errors, rel=1e-4)


@pytest.mark.parametrize("options, column", [((), 5), (("--sigarb",), 6)])
def test_scores_agree_with_scipy(options, column):
    recordings = synthetic(0.2, 0.3, 0.5, 5, 1, 4, 0.2, 6)
    summary, terms = library(recordings, *options)
    sigma = recordings[:, column]
    ln_observed, ln_median = np.log(recordings[:, 1]), np.log(recordings[:, 2])
    z = (ln_observed - ln_median) / sigma
    assert summary["lh"] == pytest.approx(np.median(2 * stats.norm.sf(np.abs(z))), rel=1e-12)
    llh = -np.mean(stats.norm.logpdf(ln_observed, loc=ln_median, scale=sigma)) / np.log(2)
    assert summary["llh"] == pytest.approx(llh, rel=1e-12)
    assert terms[:, 3] == pytest.approx(z, rel=1e-12)
    assert summary["bias"] == pytest.approx(np.mean(ln_observed - ln_median), rel=1e-12)
