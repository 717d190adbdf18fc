"""The matplotlib example draws headless, and every docstring example of
the module gives the output it shows."""

import doctest
import os
import subprocess
import sys

import numpy as np

import vesk
from conftest import COEFFICIENTS, EXAMPLES


def test_the_trellis_example_writes_a_picture_that_is_not_blank(tmp_path):
    output = tmp_path / "trellis.png"
    run = subprocess.run([sys.executable, os.path.join(EXAMPLES, "trellis_plot.py"), "-o", str(output),
                          "--coefficients", COEFFICIENTS], capture_output=True, text=True,
                         env={**os.environ, "MPLBACKEND": "Agg"}, timeout=120)
    assert run.returncode == 0, run.stderr
    assert sorted(os.listdir(tmp_path)) == ["trellis.png"]  # no temporary left behind
    import matplotlib.image

    pixels = matplotlib.image.imread(output)[..., :3]
    assert pixels.shape[:2] == (800, 1200)
    colours = np.unique((pixels * 255).astype(np.uint8).reshape(-1, 3), axis=0)
    assert len(colours) > 50  # curves, bands, text: not one flat colour
    assert (pixels < 0.5).mean() > 0.005  # dark ink: text and curves


def test_the_docstring_examples_hold(table, monkeypatch):
    import _vesk

    monkeypatch.chdir(os.path.dirname(COEFFICIENTS))
    for module in (vesk, _vesk):
        result = doctest.testmod(module, extraglobs={"vesk": vesk, "table": table},
                                 optionflags=doctest.NORMALIZE_WHITESPACE)
        assert result.attempted > 3 and result.failed == 0, module.__name__
