"""What the module's tests share: the shipped table, the C++ library's own
results through a program free of any Python binding, and the examples."""

import os
import subprocess
import sys

import numpy as np
import pytest

import vesk

SOURCE_DIR = os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
COEFFICIENTS = os.environ.get("VESK_COEFFICIENTS", os.path.join(SOURCE_DIR, "data", "VESK_COEFS.TXT"))
EXAMPLES = os.path.join(SOURCE_DIR, "examples", "python")
sys.path.insert(0, EXAMPLES)

INPUTS = ("mw", "rrup", "rjb", "frv", "fnm", "ztor", "dip", "vs30", "z25", "period")
RESULTS = ("y", "sigma", "tau", "sigt", "sigarb")


@pytest.fixture(scope="session")
def table():
    return vesk.read_coefficients(COEFFICIENTS)


def reference_program():
    program = os.environ.get("VESK_REFERENCE")
    if not program:
        pytest.skip("VESK_REFERENCE (the reference program built beside the module) is not set")
    return program


def tool():
    """The vesk tool built beside the module."""
    program = os.environ.get("VESK_TOOL")
    if not program:
        pytest.skip("VESK_TOOL (the vesk tool built beside the module) is not set")
    return program


def library_results(scenarios):
    """The C++ library's five results for a (n, 10) float32 array of
    scenarios, as an (n, 5) float32 array."""
    scenarios = np.ascontiguousarray(scenarios, dtype=np.float32)
    run = subprocess.run([reference_program(), COEFFICIENTS], input=scenarios.tobytes(),
                         capture_output=True, check=True)
    return np.frombuffer(run.stdout, dtype=np.float32).reshape(-1, 5)


def library_grid():
    """The table program's 160 scenarios (160, 10) and the library's results (160, 5)."""
    run = subprocess.run([reference_program(), COEFFICIENTS, "--grid"], capture_output=True, check=True)
    records = np.frombuffer(run.stdout, dtype=np.float32).reshape(-1, 15)
    return records[:, :10], records[:, 10:]


def bits(a):
    return np.asarray(a, dtype=np.float32).view(np.uint32)
