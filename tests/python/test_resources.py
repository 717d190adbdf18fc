"""The module under pressure: Ctrl-C in a long call, threads the system
refuses, outputs larger than memory, coefficient sources that never end.
Each case runs in a child interpreter of its own, which must end within
its time limit with the expected exception, never abort."""

import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import vesk
from conftest import COEFFICIENTS


def child(code, timeout=60, env=None):
    """Runs `code` in a fresh interpreter with `table` read; its output."""
    prelude = f"import os, signal, sys, threading, time\nimport numpy as np\nimport vesk\n" \
              f"table = vesk.read_coefficients({COEFFICIENTS!r})\n"
    run = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code)], capture_output=True,
                         text=True, timeout=timeout, env=None if env is None else {**os.environ, **env})
    assert run.returncode == 0, run.stderr
    assert "terminate called" not in run.stderr
    return run


def assert_interrupted_within_a_second(setup, call, delay):
    """Runs `setup`, then `call` with SIGINT sent `delay` seconds in: the call must end in
    KeyboardInterrupt within a second of the signal."""
    run = child(setup + f"""
sent = []
def interrupt():
    time.sleep({delay})
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
threading.Thread(target=interrupt).start()
try:
    {call}
    print("finished")
except KeyboardInterrupt:
    print("interrupted", time.monotonic() - sent[0])
""")
    word, *seconds = run.stdout.split()
    assert word == "interrupted", run.stdout
    # Typically some tens of milliseconds; a loaded machine may take longer.
    assert float(seconds[0]) < 1.0


@pytest.mark.parametrize("call, threads", [("evaluate", 1), ("evaluate", 4), ("spectrum", 1)])
def test_ctrl_c_reaches_python_within_a_second(call, threads):
    period = ", 1.0" if call == "evaluate" else ""
    # Contiguous float32: the call starts at once, with no copy before it.
    size = 10**8 if call == "evaluate" else 10**7
    assert_interrupted_within_a_second(f"mw = np.full({size}, 6, dtype=np.float32)\n",
                                       f"vesk.{call}(table, mw, 10, 10, 760{period}, threads={threads})", 1)


def test_ctrl_c_reaches_python_within_a_second_from_the_residuals_passes():
    setup = """import _vesk
n = 6 * 10**6  # past the median's kept values: several passes, some seconds a measure
events = np.arange(n, dtype=np.int64) // 10
observed = np.exp(np.random.default_rng(1).normal(-3, 1, n))
model = [np.full(n, value, dtype=np.float32) for value in (0.05, 0.5, 0.3, 0.58, 0.6)]
"""
    assert_interrupted_within_a_second(setup, "_vesk.measures_residuals([(events, observed, *model)] * 2, False, 2)",
                                       0.5)


def test_threads_the_system_refuses_are_done_without(table):
    # Too little address space for 64 threads' stacks: fewer work, with a warning.
    # One heap (MALLOC_ARENA_MAX=1) for all threads: otherwise each thread that starts reserves a
    # heap of its own in the same address space, and how many start before
    # the space runs out, and whether a later allocation then fails, depends
    # on timing. The stacks alone then decide how many threads start.
    run = child("""
        import resource, warnings
        mw = np.linspace(5, 7, 200_000)
        alone = vesk.evaluate(table, mw, 10, 10, 760, 1.0, threads=1).y
        with open("/proc/self/statm") as statm:
            in_use = int(statm.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
        resource.setrlimit(resource.RLIMIT_AS, (in_use + 200 * 2**20, resource.RLIM_INFINITY))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            many = vesk.evaluate(table, mw, 10, 10, 760, 1.0, threads=64).y
        print([str(w.message) for w in caught if w.category is RuntimeWarning])
        print(np.array_equal(alone.view(np.uint32), many.view(np.uint32)))
        """, env={"MALLOC_ARENA_MAX": "1"})
    warnings, same = run.stdout.splitlines()
    assert "cannot start 49 threads: Resource temporarily unavailable; going on with" in warnings  # 200,000 / 4096
    assert same == "True"


def test_results_beyond_the_memory_available_raise_memory_error_first(table):
    huge = np.broadcast_to(np.float32(7), (10**12,))  # a view: no memory
    with pytest.raises(MemoryError, match=r"^1,000,000,000,000 scenarios need .* GiB for their inputs and "
                                          r"results, more than the .* GiB of memory available$"):
        vesk.evaluate(table, huge, 10, 10, 760, 1.0)
    with pytest.raises(MemoryError, match="GiB of memory available"):
        vesk.spectrum(table, np.broadcast_to(np.float32(7), (10**11,)), 10, 10, 760)
    with pytest.raises(MemoryError, match="GiB of memory available"):
        vesk.trellis(table, mw=np.linspace(5, 8, 10**4), points=10**5, periods=[1.0] * 100)
    # Under a limit on address space the limit is what is available.
    run = child("""
        import resource
        with open("/proc/self/statm") as statm:
            in_use = int(statm.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
        resource.setrlimit(resource.RLIMIT_AS, (in_use + 500 * 2**20, resource.RLIM_INFINITY))
        try:
            vesk.evaluate(table, np.broadcast_to(np.float32(7), (10**8,)), 10, 10, 760, 1.0)
        except MemoryError as e:
            print(e)
        """)
    assert "100,000,000 scenarios need 2.2 GiB" in run.stdout


@pytest.mark.parametrize("source", ["/dev/zero", "fifo"])
def test_an_endless_coefficient_source_ends_with_an_error(tmp_path, source):
    if source == "fifo":
        source = str(tmp_path / "endless")
        os.mkfifo(source)
        feeder = subprocess.Popen(["sh", "-c", f"exec yes '0 0 0 0 0 0 0 0' > {source}"], stderr=subprocess.DEVNULL)
    try:
        run = child(f"""
            try:
                vesk.read_coefficients({source!r})
            except vesk.CoefficientFileError as e:
                print(e.error_number, e.message)
            """, timeout=20)
    finally:
        if source != "/dev/zero":
            feeder.kill()
            feeder.wait()
    assert run.stdout.startswith("0 more than 64 MiB read without a whole table")
