"""An empirical earthquake ground-motion model, exact to the bit, for numpy.

The median ground motion Y (g; PGV in cm/s) and the intra-event (sigma),
inter-event (tau), total (sigt) and arbitrary-component (sigarb) standard
deviations of ln Y, for whole arrays of scenarios at once, with the same
32-bit results, bit for bit, as the C++ library and the table program.

    >>> import vesk
    >>> table = vesk.read_coefficients("VESK_COEFS.TXT")
    >>> r = vesk.evaluate(table, mw=[5, 6, 7], rrup=10, rjb=10, vs30=760, period=1.0)
    >>> r.y
    array([0.01901083, 0.08672858, 0.24633636], dtype=float32)

Every input is rounded to a 32-bit real first, as the library takes it:
a Python float (64 bits) becomes the nearest float32, so 0.1 becomes
0.100000001490116...; give np.float32 values to choose the bits yourself.
"""

from __future__ import annotations

import math
import os
import resource
import sys
import warnings
from typing import NamedTuple, Optional, Sequence

import numpy as np

import _vesk
from _vesk import CoefficientTable, column_names

__all__ = [
    "CoefficientTable",
    "CoefficientFileError",
    "ScenarioError",
    "RuptureError",
    "ModelError",
    "RangeWarning",
    "Results",
    "Spectrum",
    "Trellis",
    "Rupture",
    "Distances",
    "read_coefficients",
    "evaluate",
    "interpolated",
    "intensity_measure_name",
    "spectrum",
    "trellis",
    "distances",
    "Hazard",
    "hazard",
    "uniform_hazard",
    "FlatfileError",
    "Residuals",
    "residuals",
    "default_scenario",
    "column_names",
    "GRID_PERIODS",
]

# The model's inputs as the library's table lists them, in its order:
# (argument, library name, unit, default or None, required).
_INPUTS = _vesk.scenario_inputs()
_SCENARIO_ORDER = tuple(argument for argument, *_ in _INPUTS)
_ARGUMENT_NAMES = {library: argument for argument, library, *_ in _INPUTS}

# The secondary inputs' defaults, as the library and the `vesk` tool have them.
_DEFAULTS = {argument: default for argument, _, _, default, _ in _INPUTS if default is not None}


class _Default(float):
    """A keyword's default value that evaluate() can tell from the same
    value given: it is this very object."""

    __slots__ = ()


_KEYWORD_DEFAULTS = {argument: _Default(default) for argument, default in _DEFAULTS.items()}

# Each input's ranges from the library's table: (argument, library name,
# unit, validity (low, high, decimals) or None, physical limits (low, high,
# high included, cause below, cause above) or None).
_RANGES = _vesk.scenario_ranges()

# The periods of the table program's grid: four spectral periods and PGV,
# each as the shortest decimal of its 32-bit value (0.01, not 0.00999...).
GRID_PERIODS = tuple(float(str(T)) for T in _vesk.grid_periods())


def _scenario_arguments(arguments: dict) -> dict:
    """The model's inputs among a call's arguments, in the library's order."""
    return {name: arguments[name] for name in _SCENARIO_ORDER if name in arguments}


def default_scenario() -> dict:
    """The defaults of the secondary inputs: a vertical strike-slip rupture
    that reaches the surface, on a site whose basin term is 0.

    >>> vesk.default_scenario()
    {'frv': 0.0, 'fnm': 0.0, 'ztor': 0.0, 'dip': 90.0, 'vs30': 760.0, 'z25': 2.0}
    """
    return dict(_DEFAULTS)


class CoefficientFileError(Exception):
    """A coefficient file that cannot be read, where and why.

    ``error_number`` is the table program's error number (94 end of file,
    112 and 113 a malformed value, 137 a file that cannot be opened, ...),
    ``record`` the line being read, ``position`` the characters of that
    line read for a malformed value (else 0), ``message`` plain words and
    ``path`` the file.

    >>> try:
    ...     vesk.read_coefficients("no-such-file.txt")
    ... except vesk.CoefficientFileError as e:
    ...     print(e.error_number, e.record, e.position)
    ...     print(e)
    137 0 0
    no-such-file.txt, line 0: The file could not be opened for reading and writing: check that it
    is not a folder, that its folder exists and that you may write to it (No such file or directory)
    """

    def __init__(self, error_number: int, record: int, position: int, message: str, path: str, text: str):
        super().__init__(text)
        self.error_number = error_number
        self.record = record
        self.position = position
        self.message = message
        self.path = path

    def __reduce__(self):
        # Rebuilt from its fields, so that it crosses to another process
        # (multiprocessing, concurrent.futures, Dask) as the same class.
        return type(self), (self.error_number, self.record, self.position, self.message, self.path, str(self))


class ScenarioError(ValueError):
    """An input the model cannot take: NaN or infinite, impossible (Mw not
    above 0, a negative distance, Rjb above Rrup, Rrup below Ztor, Vs30 not
    above 0, Dip outside (0, 90], a negative depth, Frv or Fnm other than 0
    or 1 or both 1), beyond any physical meaning (most likely a slip of
    unit; see ``allow_extreme``), a period the table lacks, or shapes that
    do not broadcast.

    ``argument`` names the argument, ``index`` is the first offending index
    in the broadcast shape (None for a shape that does not broadcast),
    ``value`` the 32-bit value found there and ``rule`` what it breaks.

    >>> try:
    ...     vesk.evaluate(table, mw=6, rrup=[10, 5], rjb=[8, 8], vs30=760, period=1.0)
    ... except vesk.ScenarioError as e:
    ...     print(e.argument, e.index, e.value)
    ...     print(e)
    rjb (1,) 8.0
    rjb at index (1,): Rjb must not exceed Rrup (rjb = 8.0, rrup = 5.0)
    """

    def __init__(self, argument: str, index: Optional[tuple], value: Optional[float], rule: str, text: str):
        super().__init__(text)
        self.argument = argument
        self.index = index
        self.value = value
        self.rule = rule

    def __reduce__(self):
        return type(self), (self.argument, self.index, self.value, self.rule, str(self))


class RuptureError(ValueError):
    """A rupture the geometry cannot take: a field that is NaN or infinite,
    lat outside [-90, 90], a negative ztor, length or width, dip outside
    (0, 90], rake outside [-180, 180], frv or fnm other than 0 or 1 or both
    1, or frv and fnm that disagree with the rake.

    ``field`` names the field, ``value`` is what it holds and ``rule`` what
    it breaks.

    >>> try:
    ...     vesk.distances(vesk.Rupture(0, 0, 5, 0, 120, 20, 10, 6.5), 0.1, 0.1)
    ... except vesk.RuptureError as e:
    ...     print(e.field, e.value)
    ...     print(e)
    dip 120.0
    rupture dip: Dip must lie in (0, 90] degrees (dip = 120.0)
    """

    def __init__(self, field: str, value, rule: str, text: str):
        super().__init__(text)
        self.field = field
        self.value = value
        self.rule = rule

    def __reduce__(self):
        return type(self), (self.field, self.value, self.rule, str(self))


class ModelError(Exception):
    """The model asked for the square root of a negative number (the table
    program's error 22); or, with ``error_number`` 0 and ``root`` None, a
    result is NaN or infinite (a coefficient beyond the 32-bit range; see
    ``allow_nonfinite``). This is a fault of the coefficient table, not of
    the scenario, so it is not a ValueError.

    ``error_number`` is 22, ``index`` the first scenario that met it (in
    the broadcast shape), ``period`` its period, ``row`` the table row,
    ``root`` the root that failed and ``message`` the values under it:
    "SigLnYB" (the row's SigLnAF exceeds its SigLnY), "SigLnPgaB" (the
    row's SigLnAF exceeds row 22's SigLnY) or "Sigma" (a Rho outside
    [-1, 1] lets the cross term 2 alpha Rho SigLnYB SigLnPgaB outweigh the
    rest; the message gives alpha and Rho).

    >>> c = table.coefficients
    >>> c[13, vesk.column_names.index("SigLnAF")] = 2.0  # row 14, 1.0 s
    >>> try:
    ...     vesk.evaluate(vesk.CoefficientTable(c), mw=6, rrup=20, rjb=20, vs30=760, period=[0.2, 1.0])
    ... except vesk.ModelError as e:
    ...     print(e.error_number, e.index, e.period, e.row, e.root)
    22 (1,) 1.0 14 SigLnYB
    """

    def __init__(self, index: tuple, period: float, row: Optional[int], root: Optional[str], message: str, text: str,
                 error_number: int = 22):
        super().__init__(text)
        self.error_number = error_number
        self.index = index
        self.period = period
        self.row = row
        self.root = root
        self.message = message

    def __reduce__(self):
        return type(self), (self.index, self.period, self.row, self.root, self.message, str(self), self.error_number)


class RangeWarning(UserWarning):
    """An input outside the range the coefficients are meant for (Mw 3.0 to
    8.5, Rrup and Rjb 0 to 300 km, Ztor 0 to 20 km, Dip 15 to 90 degrees,
    Vs30 150 to 1500 m/s, Z25 0 to 10 km): the scenario is evaluated all the
    same, an extrapolation. One warning for each input, naming the first
    index and the count.

    >>> import warnings
    >>> with warnings.catch_warnings(record=True) as caught:
    ...     warnings.simplefilter("always")
    ...     r = vesk.evaluate(table, mw=[9, 6, 9.5], rrup=10, rjb=10, vs30=760, period=1.0)
    >>> print(caught[0].message)
    mw at index (0,): Mw 9 lies outside 3.0 to 8.5, the range the coefficients are meant for (2 scenarios in all)
    """


class Results(NamedTuple):
    """The five results of the model, float32 arrays of the broadcast shape
    of the inputs: the median ``y`` and the standard deviations of ln Y."""

    y: np.ndarray
    sigma: np.ndarray
    tau: np.ndarray
    sigt: np.ndarray
    sigarb: np.ndarray


class Spectrum(NamedTuple):
    """Every row of the table for each scenario: ``periods`` (24,),
    ``kinds`` and ``units`` (24 strings), ``rows`` (1 to 24) and the five
    results of shape ``scenario shape + (24,)``."""

    periods: np.ndarray
    kinds: list
    units: list
    rows: np.ndarray
    y: np.ndarray
    sigma: np.ndarray
    tau: np.ndarray
    sigt: np.ndarray
    sigarb: np.ndarray


class Trellis(NamedTuple):
    """Medians and sigmas over log-spaced Rrup for each magnitude and
    period: ``period`` (P,), ``kinds`` and ``units`` (P strings), ``mw``
    (M,), ``rrup`` and ``rjb`` (N,), and the five results of shape
    (P, M, N)."""

    period: np.ndarray
    kinds: list
    units: list
    mw: np.ndarray
    rrup: np.ndarray
    rjb: np.ndarray
    y: np.ndarray
    sigma: np.ndarray
    tau: np.ndarray
    sigt: np.ndarray
    sigarb: np.ndarray


class Rupture(NamedTuple):
    """A planar rectangular rupture and its earthquake, with the fields of
    the ``vesk`` tool's rupture file: the top edge's centre ``lon``, ``lat``
    (degrees, WGS84), its depth ``ztor`` (km), ``strike`` (degrees clockwise
    from north; the rupture dips to its right), ``dip`` (degrees, in
    (0, 90]), ``length`` along strike and ``width`` down dip (km), ``mw``,
    and the faulting style: ``rake`` (degrees in [-180, 180]: reverse for a
    rake in (30, 150), normal in (-150, -30), else strike-slip), or ``frv``
    and ``fnm`` (strike-slip when none is given; given with a rake they
    must agree with it). ``mw``, ``frv`` and ``fnm`` are rounded to float32,
    the rest kept as float64.

    >>> quake = vesk.Rupture(lon=-118.5, lat=34.2, ztor=5, strike=120, dip=40, length=20, width=15,
    ...                      mw=6.7, rake=90)
    >>> import json   # the vesk tool's rupture file, read into one
    >>> text = '{"lon": -118.5, "lat": 34.2, "ztor": 5, "strike": 120, "dip": 40, "length": 20, "width": 15, "mw": 6.7}'
    >>> vesk.Rupture(**json.loads(text), rake=90) == quake
    True
    """

    lon: float
    lat: float
    ztor: float
    strike: float
    dip: float
    length: float
    width: float
    mw: float
    rake: Optional[float] = None
    frv: Optional[float] = None
    fnm: Optional[float] = None


class Distances(NamedTuple):
    """The distances of sites from a rupture, float64 arrays (km) of the
    broadcast shape of lon and lat: ``rrup`` to the rupture plane, ``rjb``
    to its projection on the surface, and ``rx`` from the line of its top
    edge across strike, positive on the side the rupture dips to."""

    rrup: np.ndarray
    rjb: np.ndarray
    rx: np.ndarray


def read_coefficients(path) -> CoefficientTable:
    """Reads a coefficient file: five header lines, then 24 rows of 24
    numbers (T c0 ... c12 k1 k2 k3 SiteC SiteN SigLnY TauLnY SigLnAF SigC
    Rho), each the 32-bit real the table program reads from it.

    The table has ``periods`` (float32, row 1 first), ``kinds`` ("PGA",
    "PGV", "PGD", "spectral" or "unknown" for each row), ``units``,
    ``coefficients`` (24 x 24 float32, file column order; names in
    ``vesk.column_names``) and ``find_period_row(T)``. It pickles, so Dask
    and multiprocessing can ship it. A file that cannot be read raises
    CoefficientFileError.

    >>> table = vesk.read_coefficients("VESK_COEFS.TXT")
    >>> table.periods[:4], table.kinds[21], table.kinds[22]
    (array([0.01, 0.02, 0.03, 0.05], dtype=float32), 'PGA', 'PGV')
    """
    path = str(path)
    outcome = _vesk.read_coefficient_file(path)
    if isinstance(outcome, tuple):
        error_number, record, position, message, text = outcome
        raise CoefficientFileError(error_number, record, position, message, path, text)
    outcome.source = path
    return outcome


def _numbers(name: str, value) -> np.ndarray:
    raw = np.asarray(value)
    if raw.dtype.kind not in "biuf":
        raise ScenarioError(name, None, None, "must be a number or an array of numbers",
                            f"{name} must be a number or an array of numbers, not {raw.dtype} ({value!r:.60})")
    return raw


def _float32(name: str, value) -> np.ndarray:
    """The values as float32, or as float64, which the compiled half rounds
    to float32 itself, in its threads (the same bits as astype)."""
    raw = _numbers(name, value)
    if raw.dtype == np.float64:
        return raw
    # A value beyond the 32-bit range becomes infinite, and is refused below
    # as such, naming where it is.
    with np.errstate(over="ignore", invalid="ignore"):
        return raw.astype(np.float32, copy=False)


def _float64(name: str, value) -> np.ndarray:
    return _numbers(name, value).astype(np.float64, copy=False)


def _periods(value) -> np.ndarray:
    """Periods as numbers of seconds or as names, "SA(0.2)", "PGA", "0.6",
    read by the library's one parser of periods; float32 or float64 as
    _float32 gives them."""
    raw = np.asarray(value, dtype=object) if isinstance(value, str) else np.asarray(value)
    if raw.dtype.kind not in "UO":
        return _float32("period", raw)
    periods = np.empty(raw.shape, dtype=np.float32)
    for index, item in np.ndenumerate(raw):
        where = f" at index {index}" if raw.ndim else ""
        if isinstance(item, str):
            parsed = _vesk.parse_intensity_measure(item)
            if isinstance(parsed, tuple):
                rule = parsed[1]
                raise ScenarioError("period", index if raw.ndim else (), None, rule,
                                    f"period{where}: found {item!r}: {rule}")
            periods[index] = parsed
        elif isinstance(item, (int, float, np.integer, np.floating)) and not isinstance(item, bool):
            with np.errstate(over="ignore"):
                periods[index] = np.float32(item)
        else:
            raise ScenarioError("period", index if raw.ndim else (), None, "must be a number or a period's name",
                                f"period{where} must be a number or a period's name (SA(0.2), PGA), not {item!r:.60}")
    return periods


def _available_memory() -> Optional[int]:
    """The bytes this process may still take: the system's available memory
    (MemAvailable), and within the limit on address space when there is
    one; None when the system does not say."""
    available = None
    try:
        with open("/proc/meminfo") as meminfo:
            for line in meminfo:
                if line.startswith("MemAvailable:"):
                    available = int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    if available is None:
        try:
            available = os.sysconf("SC_AVPHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
        except (OSError, ValueError, AttributeError):
            pass
    try:
        limit = resource.getrlimit(resource.RLIMIT_AS)[0]
        if limit != resource.RLIM_INFINITY:
            with open("/proc/self/statm") as statm:
                in_use = int(statm.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
            available = max(0, limit - in_use) if available is None else min(available, max(0, limit - in_use))
    except (OSError, ValueError, IndexError):
        pass
    return available


def _check_memory(count: int, copied_bytes: int, width: int) -> None:
    """Raises MemoryError, before anything is allocated, when the inputs'
    copies and the five float32 results of `count` scenarios (`width`
    values each) would not fit in the memory available."""
    needed = copied_bytes + 5 * 4 * width * count
    available = _available_memory()
    if available is not None and needed > available:
        raise MemoryError(f"{count:,} scenarios need {needed / 2**30:,.1f} GiB for their inputs and results, "
                          f"more than the {available / 2**30:,.1f} GiB of memory available")


def _broadcast(arguments: dict, positions: dict = {}, width: int = 1) -> tuple:
    """The broadcast shape and each argument as a flat float32 or float64
    array of that size, or of size 1 for a value every scenario shares;
    `positions` (lon, lat) broadcast with them, always as float64;
    MemoryError first when these and the results (`width` values per
    scenario) would not fit in memory."""
    arrays = {name: _float64(name, value) for name, value in positions.items()}
    arrays.update({name: _periods(value) if name == "period" else _float32(name, value)
                   for name, value in arguments.items()})
    shape: tuple = ()
    joined = []
    for name, a in arrays.items():
        try:
            shape = np.broadcast_shapes(shape, a.shape)
        except ValueError:
            rule = f"shape {a.shape} does not broadcast with shape {shape}"
            raise ScenarioError(name, None, None, rule,
                                f"{name} has shape {a.shape}, which does not broadcast with shape {shape} "
                                f"of {', '.join(joined)}") from None
        if a.ndim:
            joined.append(f"{name} {a.shape}")
    count = math.prod(shape)
    copied = sum(count * a.itemsize for a in arrays.values()
                 if a.size != 1 and not (a.shape == shape and a.flags.c_contiguous))
    _check_memory(count, copied, width)
    flat = {}
    for name, a in arrays.items():
        if a.size == 1:
            flat[name] = a.reshape(1)
        elif a.shape == shape and a.flags.c_contiguous:
            flat[name] = a.reshape(-1)  # a view: no copy
        else:
            flat[name] = np.ascontiguousarray(np.broadcast_to(a, shape)).reshape(-1)
    return shape, flat


def _text(value) -> str:
    return str(np.float32(value))


def _index(flat_index: int, shape: tuple) -> tuple:
    return tuple(int(i) for i in np.unravel_index(flat_index, shape)) if shape else ()


def _value(flat: dict, name: str, flat_index: int) -> float:
    a = flat[name]
    with np.errstate(over="ignore"):
        return float(np.float32(a[flat_index if a.size > 1 else 0]))


def _raise(failure, shape: tuple, flat: dict, table: Optional[CoefficientTable]) -> None:
    flat_index, kind, library_name, rule, root = failure
    index = _index(flat_index, shape)
    where = f" at index {index}" if shape else ""
    if kind == "site":
        positions = flat[library_name]
        value = float(positions[flat_index if positions.size > 1 else 0])
        raise ScenarioError(library_name, index, value, rule, f"{library_name}{where}: {rule} ({library_name} = {value})")
    if kind == "rule" and _ARGUMENT_NAMES[library_name] not in flat:
        # An input the rupture gives, not an argument.
        raise ScenarioError(_ARGUMENT_NAMES[library_name], index, None, rule, f"the rupture's scenario{where}: {rule}")
    if kind == "rule":
        name = _ARGUMENT_NAMES[library_name]
        value = _value(flat, name, flat_index)
        text = f"{name}{where}: {rule} ({name} = {_text(value)}"
        if name == "rjb":
            text += f", rrup = {_text(_value(flat, 'rrup', flat_index))}"
        if name == "rrup" and "Ztor" in rule:
            text += f", ztor = {_text(_value(flat, 'ztor', flat_index))}"
        if library_name == "Fnm" and "both" in rule:
            text += f", frv = {_text(_value(flat, 'frv', flat_index))}"
        raise ScenarioError(name, index, value, rule, text + ")")
    if kind == "period" and library_name == "outside":
        value = _value(flat, "period", flat_index)
        shortest, longest = _vesk.spectral_period_range(table)
        rule = "outside the table's spectral periods"
        raise ScenarioError("period", index, value, rule,
                            f"period{where}: {_text(value)} lies {rule}, {_text(shortest)} to {_text(longest)} s: "
                            "a period between two of them is interpolated, none beyond them")
    if kind == "period":
        value = _value(flat, "period", flat_index)
        has = ", ".join(_text(T) for T in dict.fromkeys(table.periods.tolist()))
        rule = "not a period of the coefficient table"
        raise ScenarioError("period", index, value, rule,
                            f"period{where}: {_text(value)} is {rule}; it has {has}")
    if "period" in flat:
        period = _value(flat, "period", flat_index)
        row = int(library_name)
    else:
        row = int(library_name)
        period = float(table.periods[row - 1])
    raise ModelError(index, period, row, root, rule,
                     f"error 22{where} (period {_text(period)}, row {row}): {rule}")


def _shortest(value) -> str:
    """The shortest digits of a 32-bit value, as the tool writes it: 9, 8.5."""
    return np.format_float_positional(np.float32(value), trim="-")


def _fixed(value: float, decimals: int) -> str:
    return f"{value:.{decimals}f}"


def _with_unit(text: str, unit: str) -> str:
    return f"{text} {unit}" if unit else text


def _first(mask: np.ndarray, scenarios: int) -> tuple:
    """The count of scenarios where `mask` (one value, which every scenario
    shares, or one for each) is True, and the first one's flat index."""
    count = int(np.count_nonzero(mask))
    if mask.size == 1:
        count *= scenarios
    return count, (int(np.argmax(mask)) if count else 0)


def _check_ranges(shape: tuple, flat: dict, allow_extreme: bool) -> None:
    """The library's two further tiers: a value beyond any physical meaning
    is a ScenarioError unless allowed; one outside the range the
    coefficients are meant for is a RangeWarning, one for each input."""
    where = lambda i: f" at index {_index(i, shape)}" if shape else ""
    scenarios = math.prod(shape)
    for name, library_name, unit, validity, limits in _RANGES:
        if name not in flat or (limits is None and validity is None):
            continue
        values = flat[name].astype(np.float32, copy=False)
        if limits is not None and not allow_extreme:
            low, high, high_included, low_cause, high_cause = limits
            below = values < np.float32(low)
            above = (values > np.float32(high)) if high_included else (values >= np.float32(high))
            count, i = _first(below | above, scenarios)
            if count:
                value = float(values[i])
                cause = low_cause if below[i] else high_cause
                rule = f"beyond any physical meaning: {cause}"
                raise ScenarioError(name, _index(i, shape), value, rule,
                                    f"{name}{where(i)}: {_with_unit(library_name + ' ' + _shortest(value), unit)} is {rule} "
                                    f"(allow_extreme=True takes it as it is)")
        if validity is not None:
            low, high, decimals = validity
            count, i = _first((values < np.float32(low)) | (values > np.float32(high)), scenarios)
            if count:
                in_all = f" ({count} scenarios in all)" if count > 1 else ""
                warnings.warn(f"{name}{where(i)}: {_outside(library_name, unit, validity, values[i])}{in_all}",
                              RangeWarning, stacklevel=_stacklevel())


def _outside(library_name: str, unit: str, validity: tuple, value) -> str:
    """"Mw 9 lies outside 3.0 to 8.5, the range the coefficients are meant for"."""
    low, high, decimals = validity
    span = _with_unit(f"{_fixed(low, decimals)} to {_fixed(high, decimals)}", unit)
    return (f"{_with_unit(f'{library_name} {_shortest(value)}', unit)} lies outside {span}, the range the "
            "coefficients are meant for")


_RESULT_NAMES = ("y", "sigma", "tau", "sigt", "sigarb")


def _check_finite(results: list, shape: tuple, flat: dict, table: CoefficientTable, spectrum: bool) -> None:
    """A result that is NaN or infinite (a coefficient beyond the 32-bit
    range, a scenario far beyond the model's) is a ModelError."""
    for name, values in zip(_RESULT_NAMES, results):
        count, i = _first(~np.isfinite(values), values.size)
        if not count:
            continue
        value = float(values.reshape(-1)[i])
        if spectrum:
            rows = len(table.periods)
            i, row = divmod(i, rows)
            row += 1
            period = float(table.periods[row - 1])
        else:
            period = _value(flat, "period", i)
            row = table.find_period_row(period)
        where = f" at index {_index(i, shape)}" if shape else ""
        place = f"row {row}" if row is not None else "interpolated"
        message = f"{name} is {value} for {place} of the coefficient table"
        raise ModelError(_index(i, shape), period, row, None, message,
                         f"{name}{where} (period {_text(period)}, {place}) is {value}: a coefficient out of the "
                         f"32-bit range, or a scenario far beyond the model's (allow_nonfinite=True returns it)",
                         error_number=0)


def _threads(threads) -> Optional[int]:
    if threads is None:
        return None
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 1:
        raise ValueError(f"threads must be a whole number of at least 1, not {threads!r}")
    return int(threads)


def evaluate(table: CoefficientTable, mw=None, rrup=None, rjb=None, vs30=None, period=None,
             frv=_KEYWORD_DEFAULTS["frv"], fnm=_KEYWORD_DEFAULTS["fnm"], ztor=_KEYWORD_DEFAULTS["ztor"],
             dip=_KEYWORD_DEFAULTS["dip"], z25=_KEYWORD_DEFAULTS["z25"], threads: Optional[int] = None,
             exact_periods: bool = False, allow_extreme: bool = False, allow_nonfinite: bool = False, *,
             rupture: Optional[Rupture] = None, lon=None, lat=None) -> Results:
    """The model for every scenario the inputs broadcast to.

    Each input is a scalar or an array, broadcast together as numpy does
    (np.broadcast_shapes); each is first rounded to a 32-bit real, so a
    Python float becomes the nearest float32. ``mw`` moment magnitude,
    ``rrup`` and ``rjb`` rupture and Joyner-Boore distances (km), ``vs30``
    (m/s), ``period`` (s, or a name: "SA(0.2)", "PGA", "PGV", "PGD"; 0 is
    PGA, -1 PGV, -2 PGD), ``frv`` and ``fnm`` reverse and
    normal faulting (0 or 1), ``ztor`` depth to top of rupture (km),
    ``dip`` (degrees), ``z25`` depth to the 2.5 km/s horizon (km). The
    keyword defaults are the library's default scenario, the same as the
    ``vesk`` tool's.

    A period that a row of the table carries takes the first such row's
    results; one strictly between two spectral periods of the table takes
    the two rows' results interpolated in ln T (ln y and the four standard
    deviations linear in ln T), as the library and the ``vesk`` tool do,
    unless ``exact_periods`` refuses it. ``vesk.interpolated(table,
    period)`` tells which are. A period beyond the table's spectral
    periods is refused; PGA, PGV and PGD are never interpolated.

    Returns Results(y, sigma, tau, sigt, sigarb): float32 arrays of the
    broadcast shape (0-d for scalars), bit for bit the C++ library's.
    Runs without the interpreter lock on ``threads`` threads (default all
    cores); the results do not depend on the number of threads. Threads
    the system refuses to start are done without (a RuntimeWarning says
    how many work). Ctrl-C stops the call within a fraction of a second
    (KeyboardInterrupt).

    Raises ScenarioError (a ValueError) naming the argument and the first
    offending index for NaN or infinite inputs, impossible ones (a negative
    distance, rjb above rrup, vs30 not above 0, dip outside (0, 90],
    a negative ztor or z25, frv or fnm other than 0 or 1, or both 1),
    a period refused (with exact_periods, or between PGA, PGV and PGD:
    listing those the table has; beyond its spectral periods: naming
    them), a name that is no period, shapes that do not broadcast, and
    values beyond any physical meaning (mw from 10, ztor above 50 km, vs30
    below 50 or above 5000 m/s, z25 above 20 km: most likely a slip of
    unit) unless ``allow_extreme``; ModelError for error 22 (a table whose
    SigLnAF exceeds SigLnY, or whose Rho lies outside [-1, 1]) and, unless
    ``allow_nonfinite``, for a result that is NaN or infinite; MemoryError,
    before anything is allocated, when the results (20 bytes a scenario,
    with copies of inputs that are not contiguous) would exceed the memory
    available. Nothing is returned when any scenario fails. An input
    outside the range the coefficients are meant for gives a RangeWarning.

    With ``rupture`` (a Rupture) the scenarios are an earthquake's at the
    sites ``lon``, ``lat`` (degrees): Mw, Frv, Fnm, Ztor and Dip are the
    rupture's and Rrup and Rjb each site's, as distances() gives them and
    rounded to float32 once, the same bits as ``vesk map``; ``vs30``,
    ``period`` (names too) and ``z25`` broadcast with the sites, and
    ``exact_periods`` holds as without a rupture. mw, rrup, rjb, frv,
    fnm, ztor and dip are then not given. A bad rupture raises RuptureError.

    >>> r = vesk.evaluate(table, mw=7, rrup=[1, 10, 100], rjb=[1, 10, 100], vs30=760, period=0.2)
    >>> r.y
    array([0.95698506, 0.6297294 , 0.08083712], dtype=float32)
    >>> r.sigt
    array([0.5778485 , 0.5911326 , 0.62140983], dtype=float32)
    >>> vesk.evaluate(table, mw=[[5], [7]], rrup=[10, 20, 50], rjb=0, vs30=400, period=-1).y.shape
    (2, 3)
    >>> vesk.evaluate(table, mw=7, rrup=10, rjb=10, vs30=760, period=["SA(0.5)", 0.6, "sa(0.75)"]).y
    array([0.4873376 , 0.41547382, 0.34177804], dtype=float32)
    >>> quake = vesk.Rupture(-118.5, 34.2, ztor=5, strike=120, dip=40, length=20, width=15, mw=6.7, rake=90)
    >>> vesk.evaluate(table, rupture=quake, lon=[-118.52, -118.45], lat=[34.15, 34.25], vs30=400, period=1.0).y
    array([0.38037843, 0.34700868], dtype=float32)
    """
    if rupture is not None:
        given = [name for name, value in (("mw", mw), ("rrup", rrup), ("rjb", rjb)) if value is not None]
        given += [name for name, value in (("frv", frv), ("fnm", fnm), ("ztor", ztor), ("dip", dip))
                  if value is not _KEYWORD_DEFAULTS[name]]
        if given:
            raise TypeError(f"evaluate() takes {', '.join(given)} from the rupture: give them there, not here")
        _require("evaluate", lon=lon, lat=lat, vs30=vs30, period=period)
        fields = _rupture_fields(rupture)
        shape, flat = _broadcast({"vs30": vs30, "z25": z25, "period": period}, {"lon": lon, "lat": lat})
        count = math.prod(shape)
        inputs = [flat["vs30"], flat["z25"], flat["period"]]
        *results, failure = _vesk.evaluate_at_sites(table, fields, flat["lon"], flat["lat"], inputs, count,
                                                    _threads(threads), bool(exact_periods))
        if failure is not None:
            _raise(failure, shape, flat, table)
        # The rupture's own inputs are one value each, checked as a scalar's.
        own = {name: np.array([fields[Rupture._fields.index(name)]]) for name in ("mw", "ztor", "dip")}
        _check_ranges((), own, allow_extreme)
        _check_ranges(shape, flat, allow_extreme)
        if not allow_nonfinite:
            _check_finite(results, shape, flat, table, spectrum=False)
        return Results(*(r.reshape(shape) for r in results))
    if lon is not None or lat is not None:
        raise TypeError("evaluate() takes lon and lat with rupture= only")
    _require("evaluate", mw=mw, rrup=rrup, rjb=rjb, vs30=vs30, period=period)
    shape, flat = _broadcast(_scenario_arguments(locals()))
    count = math.prod(shape)
    *results, failure = _vesk.evaluate(table, list(flat.values()), count, _threads(threads), bool(exact_periods))
    if failure is not None:
        _raise(failure, shape, flat, table)
    _check_ranges(shape, flat, allow_extreme)
    if not allow_nonfinite:
        _check_finite(results, shape, flat, table, spectrum=False)
    return Results(*(r.reshape(shape) for r in results))


def _stacklevel() -> int:
    """The stack level, for warnings.warn in the caller, of the user's call:
    past the module's own frames (trellis calls evaluate)."""
    level, frame = 1, sys._getframe(1)
    while frame is not None and frame.f_globals.get("__name__") == __name__:
        level += 1
        frame = frame.f_back
    return level


def _require(function: str, **arguments) -> None:
    missing = [name for name, value in arguments.items() if value is None]
    if missing:
        raise TypeError(f"{function}() missing required arguments: {', '.join(missing)}")


def _rupture_fields(rupture) -> tuple:
    """The rupture's fields as the library takes them, checked: mw, frv and
    fnm as float32, the rest as float64."""
    if not isinstance(rupture, Rupture):
        raise TypeError(f"rupture must be a vesk.Rupture, not {type(rupture).__name__}")
    fields = []
    with np.errstate(over="ignore", invalid="ignore"):  # once a rupture: it costs more than the rounding
        for name, value in zip(Rupture._fields, rupture):
            if value is None:
                fields.append(None)
                continue
            try:
                number = float(np.float32(value)) if name in ("mw", "frv", "fnm") else float(value)
            except (TypeError, ValueError):
                raise RuptureError(name, value, "must be a number", f"rupture {name}: must be a number, not {value!r:.60}") from None
            fields.append(number)
    fault = _vesk.check_rupture(tuple(fields))
    if fault is not None:
        member, rule = fault
        name = member.lower()
        value = fields[Rupture._fields.index(name)]
        raise RuptureError(name, value, rule, f"rupture {name}: {rule} ({name} = {value})")
    return tuple(fields)


def distances(rupture: Rupture, lon, lat, threads: Optional[int] = None) -> Distances:
    """The distances of the sites ``lon``, ``lat`` (degrees on WGS84,
    scalars or arrays broadcast together, taken as float64) from a
    rupture, the same as the ``vesk distances`` command's before they are
    rounded to float32.

    Each site is placed by the azimuthal equidistant projection about the
    top edge's centre (its geodesic distance and azimuth on WGS84, with
    GeographicLib) at depth 0, and the distances are exact in that plane:
    Rrup to the rupture's rectangle, Rjb to its projection on the surface
    (0 over it), Rx from the line of the top edge across strike, positive
    on the side the rupture dips to. Runs on ``threads`` threads (default
    all cores) without the interpreter lock.

    Returns Distances(rrup, rjb, rx), float64 arrays of the broadcast shape
    (km). Raises RuptureError for a bad rupture and ScenarioError for a
    site whose lat lies outside [-90, 90] or that is not finite.

    >>> quake = vesk.Rupture(-118.5, 34.2, ztor=5, strike=120, dip=40, length=20, width=15, mw=6.7, rake=90)
    >>> d = vesk.distances(quake, lon=[-118.52, -118.45], lat=[34.15, 34.25])
    >>> d.rrup.round(4), d.rjb.round(4), d.rx.round(4)
    (array([7.5104, 8.6897]), array([0.    , 7.1071]), array([ 5.7253, -7.1071]))
    """
    fields = _rupture_fields(rupture)
    shape, flat = _broadcast({}, {"lon": lon, "lat": lat})
    count = math.prod(shape)
    *results, failure = _vesk.distances(fields, flat["lon"], flat["lat"], count, _threads(threads))
    if failure is not None:
        _raise(failure, shape, flat, None)
    return Distances(*(r.reshape(shape) for r in results))


class Hazard(NamedTuple):
    """Hazard curves: ``rates`` (annual rates of exceedance) and ``poe``
    (the probability of exceedance in ``years``), float64 arrays of shape
    (sites, imts, levels); ``periods`` the IMTs' periods (0 for PGA,
    float32) and ``levels`` the levels (g; cm/s for PGV)."""

    rates: np.ndarray
    poe: np.ndarray
    periods: np.ndarray
    levels: np.ndarray
    years: float


_RUPTURE_COLUMNS = Rupture._fields


def _column(table, name: str):
    """A column of a mapping or DataFrame, or None where it has none."""
    try:
        return table[name] if name in table else None
    except TypeError:
        return None


_SINGLE_FIELDS = ("mw", "frv", "fnm")  # rounded to float32; the rest float64
_OPTIONAL_FIELDS = ("rake", "frv", "fnm")


def _rupture_column(name: str, value, count: int) -> np.ndarray:
    """A column of a rupture table as the library reads it, in place where
    it is a flat float64 array already (mw, frv and fnm rounded to float32
    as a vesk.Rupture rounds them)."""
    with np.errstate(over="ignore", invalid="ignore"):
        column = np.asarray(value, dtype=np.float64).reshape(-1)
        if name in _SINGLE_FIELDS:
            column = column.astype(np.float32)
    if len(column) != count:
        raise ValueError(f"ruptures column {name}: {len(column)} values for {count} rates")
    return np.ascontiguousarray(column)


def _hazard_ruptures(ruptures, rates) -> tuple:
    """The ruptures as the library reads them: one column for each field of
    vesk.Rupture (None where no rupture gives it), for rake, frv and fnm a
    mask of the ruptures that give them (None where all do), and the annual
    rates (float64). A table's columns are read in place; a sequence of
    vesk.Rupture becomes columns of about 100 bytes a rupture."""
    if hasattr(ruptures, "keys"):  # a mapping or a DataFrame of the rupture list's columns
        if rates is not None:
            raise ValueError("the rates of a rupture table are its column rate, not the argument rates")
        rates = _column(ruptures, "rate")
        if rates is None:
            raise ValueError("the ruptures need their annual rates in a column rate")
        count = len(np.asarray(rates).reshape(-1))
        columns = []
        for name in _RUPTURE_COLUMNS:
            value = _column(ruptures, name)
            if value is None and name not in _OPTIONAL_FIELDS:
                raise ValueError(f"the ruptures need a column {name}")
            columns.append(None if value is None else _rupture_column(name, value, count))
        given = [None] * len(_OPTIONAL_FIELDS)
    else:
        if rates is None:
            raise ValueError("a sequence of vesk.Rupture needs its annual rates: rates=[...]")
        ruptures = ruptures if hasattr(ruptures, "__len__") else list(ruptures)
        count = len(ruptures)
        # One row a field, written a rupture (a column) at a time.
        values = np.zeros((len(_RUPTURE_COLUMNS), count))
        given = np.zeros((len(_OPTIONAL_FIELDS), count), dtype=bool)
        first_optional = len(_RUPTURE_COLUMNS) - len(_OPTIONAL_FIELDS)
        for index, rupture in enumerate(ruptures):
            try:
                fields = _rupture_fields(rupture)
            except RuptureError as e:
                raise RuptureError(e.field, e.value, e.rule, f"rupture {index}: {e}") from None
            values[:, index] = [0.0 if value is None else value for value in fields]
            given[:, index] = [value is not None for value in fields[first_optional:]]
        # mw, frv and fnm are float32 values already: exact in float32 again.
        columns = [values[k].astype(np.float32) if name in _SINGLE_FIELDS else values[k]
                   for k, name in enumerate(_RUPTURE_COLUMNS)]
        given = list(given)
        for k, mask in enumerate(given):
            if not mask.any():
                columns[first_optional + k], given[k] = None, None
            elif mask.all():
                given[k] = None
    rates = np.ascontiguousarray(rates, dtype=np.float64).reshape(-1)
    if len(rates) != count:
        raise ValueError(f"{len(rates)} rates for {count} ruptures")
    bad = np.flatnonzero(~np.isfinite(rates) | (rates < 0))
    if len(bad):
        raise ValueError(f"rate of rupture {bad[0]}: found {rates[bad[0]]}: an annual rate must be a finite "
                         "number, not negative")
    return columns, given, rates


def _hazard_levels(levels) -> np.ndarray:
    """Levels as an array, or "FIRST:LAST:COUNT" spaced evenly in ln as
    ``vesk hazard --levels`` spaces them (float32 values)."""
    if isinstance(levels, str):
        parts = levels.split(":")
        if len(parts) != 3:
            raise ValueError(f'levels "{levels}": expected FIRST:LAST:COUNT or an array of levels')
        try:
            first, last, count = float(parts[0]), float(parts[1]), int(parts[2])
        except ValueError:
            raise ValueError(f'levels "{levels}": expected FIRST:LAST:COUNT or an array of levels') from None
        if not 1 <= count <= 10000:
            raise ValueError(f'levels "{levels}": the count must be a whole number from 1 to 10000')
        return np.asarray(_vesk.log_spaced(first, last, count), dtype=np.float32).astype(np.float64)
    return np.ascontiguousarray(levels, dtype=np.float64).reshape(-1)


def hazard(table: CoefficientTable, ruptures, sites, imts, levels="0.001:3:40", truncation="3", sigma="sigt",
           years=50, threads: Optional[int] = None, rates=None, exact_periods: bool = False,
           allow_extreme: bool = False) -> Hazard:
    """Hazard curves at sites from a list of ruptures, as ``vesk hazard
    --ruptures LIST --sites SITES`` computes them, bit for bit.

    ``ruptures``: a sequence of vesk.Rupture with their annual ``rates``,
    or a mapping or pandas DataFrame with the rupture list's columns (lon,
    lat, ztor, strike, dip, length, width, mw, rake or frv and fnm, rate).
    ``sites``: a mapping or DataFrame with columns lon and lat, and vs30 and
    z25 where the sites have their own (760 m/s and 2 km otherwise).
    ``imts``: periods or their names ("PGA", "SA(0.2)", 1.0). ``levels``: an
    array, or "FIRST:LAST:COUNT" spaced evenly in ln. ``truncation``: "3"
    (two-sided at 3 sigma, renormalised; any n), "none" or "upper:3".
    ``sigma``: "sigt" or "sigarb".

    For each rupture, site and IMT the model's ln median and sigma at the
    site's distances give rate x P(ln Y > ln level), summed over the
    ruptures in list order. Runs on ``threads`` threads (default all cores)
    without the interpreter lock; each thread takes whole sites, so the
    result is the same for any ``threads``. The ruptures are read a block
    at a time from their columns, which a table's are in place. Pairs of a
    rupture and a site outside the range the coefficients are meant for
    give one RangeWarning for each input, as ``vesk hazard`` warns; a pair
    beyond any physical meaning (Vs30 below 50 m/s, Z25 above 20 km, ...)
    is a ScenarioError unless ``allow_extreme``.

    >>> quake = vesk.Rupture(-118.5, 34.2, ztor=5, strike=120, dip=40, length=20, width=15, mw=6.7, rake=90)
    >>> h = vesk.hazard(table, [quake], {"lon": [-118.52], "lat": [34.15]}, ["PGA"], levels=[0.1, 0.5],
    ...                 rates=[0.01])
    >>> h.rates.shape
    (1, 1, 2)
    """
    if sigma not in ("sigt", "sigarb"):
        raise ValueError(f'sigma must be "sigt" or "sigarb", not {sigma!r}')
    years = float(np.float32(years))  # as vesk hazard --years reads it
    columns, given, rupture_rates = _hazard_ruptures(ruptures, rates)
    lon, lat = (_column(sites, name) for name in ("lon", "lat"))
    if lon is None or lat is None:
        raise ValueError("the sites need their positions in columns lon and lat")
    lon = np.ascontiguousarray(lon, dtype=np.float64).reshape(-1)
    lat = np.ascontiguousarray(lat, dtype=np.float64).reshape(-1)
    if len(lat) != len(lon):
        raise ValueError(f"sites: {len(lon)} lon for {len(lat)} lat")
    own = {}
    for name in ("vs30", "z25"):
        value = _column(sites, name)
        value = np.full(len(lon), _DEFAULTS[name]) if value is None else value
        own[name] = np.ascontiguousarray(np.broadcast_to(_float32(name, value), lon.shape), dtype=np.float32)
    periods = np.ascontiguousarray(_periods(imts), dtype=np.float32).reshape(-1)
    level_values = _hazard_levels(levels)
    curves, poe, bad_rupture, fault, outside = _vesk.hazard(
        table, columns, given, rupture_rates, lon, lat, own["vs30"], own["z25"], periods, level_values,
        str(truncation), sigma == "sigarb", years, _threads(threads), exact_periods, bool(allow_extreme))
    if bad_rupture is not None:
        index, member, rule = bad_rupture
        name = member.lower()
        value = float(columns[_RUPTURE_COLUMNS.index(name)][index])
        raise RuptureError(name, value, rule, f"rupture {index}: rupture {name}: {rule} ({name} = {value})")
    if fault is not None:
        site, rupture, message = fault
        raise ScenarioError("sites", (site,), None, message, f"site {site}, rupture {rupture}: {message}")
    # As vesk hazard warns: once for each input, counting each pair of a
    # rupture and a site under its first input outside its range.
    for k, count, rupture, site, value in outside:
        _, library_name, unit, validity, _ = _RANGES[k]
        in_all = f" ({count} pairs of a rupture and a site in all)" if count > 1 else ""
        warnings.warn(f"site {site}, rupture {rupture}: {_outside(library_name, unit, validity, value)}{in_all}",
                      RangeWarning, stacklevel=_stacklevel())
    return Hazard(curves, poe, periods, level_values, years)


def uniform_hazard(curves: Hazard, return_period: float) -> tuple:
    """The level of each curve at the annual rate 1 / ``return_period``, by
    log-log interpolation as ``vesk hazard --uhs`` reads it: (levels, bounds),
    arrays of shape (sites, imts); a bound is "interpolated", or "at_least" /
    "at_most" where the curve does not reach the rate (the level is then the
    curve's last level above 0, or its lowest).

    >>> quake = vesk.Rupture(-118.5, 34.2, ztor=5, strike=120, dip=40, length=20, width=15, mw=6.7, rake=90)
    >>> h = vesk.hazard(table, [quake], {"lon": [-118.52], "lat": [34.15]}, "PGA", rates=[0.01])
    >>> levels, bounds = vesk.uniform_hazard(h, 475)
    >>> levels.shape, bounds[0, 0]
    ((1, 1), 'interpolated')
    """
    return_period = float(np.float32(return_period))  # as --uhs reads it
    if not math.isfinite(return_period) or return_period <= 0:
        raise ValueError(f"return_period must be a finite number above 0, not {return_period!r}")
    levels, bounds = _vesk.uniform_hazard(curves.levels, np.ascontiguousarray(curves.rates, dtype=np.float64),
                                          1.0 / return_period)
    return levels, np.array(("interpolated", "at_least", "at_most"))[bounds]


def interpolated(table: CoefficientTable, period) -> np.ndarray:
    """True where evaluate() takes a period's results interpolated between
    two rows of the table (no row carries it, and it lies between two of
    the table's spectral periods); a bool array of the period's shape.

    >>> vesk.interpolated(table, [0.5, 0.6, "PGA", 20])
    array([False,  True, False, False])
    """
    periods = _periods(period)
    flat = np.ascontiguousarray(periods, dtype=np.float32).reshape(-1)
    return _vesk.interpolated(table, flat).reshape(periods.shape)


def intensity_measure_name(period) -> str:
    """A period's name in the field's spelling: "PGA", "PGV", "PGD" for 0,
    -1, -2, "SA(T)" for a period above 0 ("" for any other).

    >>> vesk.intensity_measure_name(0.2), vesk.intensity_measure_name(1), vesk.intensity_measure_name(0)
    ('SA(0.2)', 'SA(1.0)', 'PGA')
    """
    return _vesk.intensity_measure_name(float(np.float32(period)))


def spectrum(table: CoefficientTable, mw, rrup, rjb, vs30,
             frv=_DEFAULTS["frv"], fnm=_DEFAULTS["fnm"], ztor=_DEFAULTS["ztor"],
             dip=_DEFAULTS["dip"], z25=_DEFAULTS["z25"], threads: Optional[int] = None,
             allow_extreme: bool = False, allow_nonfinite: bool = False) -> Spectrum:
    """Every row of the table for each scenario: a response spectrum with
    PGA, PGV and PGD, as the ``vesk spectrum`` command gives it.

    The inputs broadcast as in evaluate() (there is no period: every row is
    taken). The rock motion is formed once per scenario; each row's results
    are bit for bit evaluate() at that row's period, except for a row whose
    period an earlier row also carries (evaluate() takes the first such
    row, the spectrum each row's own coefficients).

    Returns Spectrum(periods, kinds, units, rows, y, sigma, tau, sigt,
    sigarb): the results have the broadcast shape of the scenario with one
    more axis of 24, the rows in file order. Raises as evaluate() does.

    >>> s = vesk.spectrum(table, mw=6.5, rrup=20, rjb=18, vs30=400)
    >>> s.periods[7], s.kinds[7], s.y[7]
    (0.2, 'spectral', 0.35712627)
    >>> s.kinds[21], s.y[21], s.units[22], s.y[22]
    ('PGA', 0.15301135, 'cm/s', 22.677015)
    """
    shape, flat = _broadcast(_scenario_arguments(locals()), width=len(table.periods))
    count = math.prod(shape)
    *results, failure = _vesk.spectrum(table, list(flat.values()), count, _threads(threads))
    if failure is not None:
        _raise(failure, shape, flat, table)
    _check_ranges(shape, flat, allow_extreme)
    if not allow_nonfinite:
        _check_finite(results, shape, flat, table, spectrum=True)
    rows = len(table.periods)
    return Spectrum(table.periods, table.kinds, table.units, np.arange(1, rows + 1),
                    *(r.reshape(shape + (rows,)) for r in results))


def trellis(table: CoefficientTable, mw: Sequence[float] = (5, 6, 7), rrup: Sequence[float] = (1, 300),
            points: int = 50, periods: Sequence[float] = GRID_PERIODS, rjb=None,
            vs30=_DEFAULTS["vs30"], frv=_DEFAULTS["frv"], fnm=_DEFAULTS["fnm"], ztor=_DEFAULTS["ztor"],
            dip=_DEFAULTS["dip"], z25=_DEFAULTS["z25"], threads: Optional[int] = None,
            exact_periods: bool = False, allow_extreme: bool = False, allow_nonfinite: bool = False) -> Trellis:
    """Medians and sigmas over log-spaced Rrup for each magnitude and
    period, as the ``vesk trellis`` command gives them.

    ``rrup`` is the pair (first, last), both above 0 km; ``points``
    distances are spaced evenly in log10 between them, the ends exact.
    When ``rjb`` is not given it follows Rrup as for a vertical rupture
    whose top is at ``ztor``: Rjb = sqrt(max(0, Rrup^2 - Ztor^2)); else
    it is a value or an array of ``points`` values, one for each distance.
    The other inputs are scalars with the library's defaults (vs30 760 m/s;
    the periods default to the table program's grid: 0.01, 0.2, 1.0, 3.0 s
    and PGV). Periods are numbers or names as in evaluate(); one between
    the table's periods is interpolated unless ``exact_periods``.

    Returns Trellis(period, kinds, units, mw, rrup, rjb, y, sigma, tau,
    sigt, sigarb) with results of shape (periods, magnitudes, points).
    Raises as evaluate() does.

    >>> t = vesk.trellis(table, mw=[5, 7], rrup=(1, 100), points=3, periods=[1.0, -1])
    >>> t.rrup, t.kinds
    (array([  1.,  10., 100.], dtype=float32), ['spectral', 'PGV'])
    >>> t.y.shape, t.y[0, 1]
    ((2, 2, 3), array([0.36117435, 0.24633636, 0.03637859], dtype=float32))
    """
    mw_values = _float32("mw", mw).reshape(-1)
    period_values = np.asarray(_periods(periods), dtype=np.float32).reshape(-1)
    ends = _float32("rrup", rrup).reshape(-1)
    if ends.size != 2:
        raise ValueError(f"rrup must be the pair (first, last), not {rrup!r}")
    if not (np.isfinite(ends).all() and (ends > 0).all()):
        raise ScenarioError("rrup", None, None, "both ends must be finite and above 0 km",
                            f"rrup: both ends must be finite and above 0 km, not {ends[0]} and {ends[1]}")
    if isinstance(points, bool) or not isinstance(points, (int, np.integer)) or points < 1:
        raise ValueError(f"points must be a whole number of at least 1, not {points!r}")
    distances = _vesk.log_spaced(float(ends[0]), float(ends[1]), int(points))
    if rjb is None:
        ztor_value = _float32("ztor", ztor)
        if ztor_value.size != 1:
            raise ValueError("ztor must be one value when rjb follows rrup")
        rjb_values = _vesk.rjb_for_vertical_rupture(distances, float(ztor_value.reshape(-1)[0]))
    else:
        rjb_values = _float32("rjb", rjb)
        try:
            rjb_values = np.ascontiguousarray(np.broadcast_to(rjb_values, distances.shape))
        except ValueError:
            raise ScenarioError("rjb", None, None, f"must be one value or {points} values",
                                f"rjb must be one value or {points} values, not shape {rjb_values.shape}") from None
    r = evaluate(table, mw_values[None, :, None], distances[None, None, :], rjb_values[None, None, :], vs30,
                 period_values[:, None, None], frv=frv, fnm=fnm, ztor=ztor, dip=dip, z25=z25, threads=threads,
                 exact_periods=exact_periods, allow_extreme=allow_extreme, allow_nonfinite=allow_nonfinite)
    kinds, units = [], []
    for T in period_values.tolist():
        row = table.find_period_row(T)
        # A period no row carries was interpolated between spectral rows.
        kinds.append(table.kinds[row - 1] if row is not None else "spectral")
        units.append(table.units[row - 1] if row is not None else "g")
    return Trellis(period_values, kinds, units, mw_values, distances, rjb_values, *r)


class FlatfileError(ValueError):
    """A flatfile that cannot be read: a header without the columns it
    needs (or with one twice), or a value refused, named where it is as
    ``vesk residuals`` names it.

    ``path`` is the file (None for a DataFrame or mapping), ``line`` its
    line (1 the header; None for a DataFrame), ``row`` the recording's
    position from 0 (None for the header), ``column`` the column as the
    flatfile names it (None for the header as a whole), ``found`` what the
    field holds and ``rule`` what it breaks.

    >>> try:
    ...     vesk.residuals(table, {"event": [1, 1], "mw": [6, 6], "rrup": [10, 20], "rjb": [10, 20],
    ...                            "vs30": [400, 400], "PGA": [0.1, 0]})
    ... except vesk.FlatfileError as e:
    ...     print(e.row, e.column, e.found)
    ...     print(e)
    1 PGA 0.0
    row 1, column PGA: found 0.0: a recorded value must be a finite number above 0 (empty, -999 or nan mark a missing value)
    """

    def __init__(self, path: Optional[str], line: Optional[int], row: Optional[int], column: Optional[str], found,
                 rule: str, text: str):
        super().__init__(text)
        self.path = path
        self.line = line
        self.row = row
        self.column = column
        self.found = found
        self.rule = rule

    def __reduce__(self):
        return type(self), (self.path, self.line, self.row, self.column, self.found, self.rule, str(self))


class Residuals(NamedTuple):
    """What residuals() gives: ``records``, the terms of every recording and
    measure, and ``summary``, one row a measure; each a pandas DataFrame, or
    a dict of numpy arrays by column."""

    records: object
    summary: object


# The columns of `vesk residuals --records` after the scenario's inputs, and
# of its summary after imt.
_RECORD_TERMS = ("total", "between", "within", "normalised_total", "normalised_between", "normalised_within")
_SUMMARY_COLUMNS = ("records", "events", "bias", "c", "c_standard_error", "tau_fit", "tau_fit_standard_error",
                    "phi_fit", "phi_fit_standard_error", "model_tau", "model_phi", "lh", "llh")
_MISSING_VALUE = _vesk.missing_value()
_INPUT_NAMES = {argument: library for argument, library, *_ in _INPUTS}
_REQUIRED = tuple(argument for argument, _, _, _, required in _INPUTS if required and argument != "period")


def _column_key(name) -> str:
    """A column name as the event column is matched: in any case, without blanks around it."""
    return str(name).strip(" \t").lower()


class _Source:
    """A flatfile's header and, as read, its columns: arrays from a
    DataFrame or mapping, the texts of a file's rows block by block (with
    the line of each row); and how a place in it is written in a message."""

    def __init__(self, names: list, path: Optional[str]):
        self.names = names
        self.path = path
        self.lines = None  # of a file, the line of each row
        self.count = 0
        self.columns = {}  # of a DataFrame or mapping: column index -> array, or list of texts

    def line(self, row: Optional[int]) -> Optional[int]:
        return None if self.path is None else (1 if row is None else int(self.lines[row]))

    def place(self, row: Optional[int], column: Optional[int]) -> str:
        if self.path is not None:
            where = f"{self.path}, line {self.line(row)}" + (" (the header)" if row is None else "")
        else:
            where = "(the header)" if row is None else f"row {row}"
        if column is not None:
            where += f", column {self.names[column]}"
        return where

    def fault(self, row: Optional[int], column: Optional[int], found, rule: str, quoted: bool = True) -> FlatfileError:
        shown = f'"{_valid_text(found)}"' if isinstance(found, str) else repr(found)
        text = self.place(row, column) + (f": found {shown}" if quoted and row is not None and column is not None else "")
        return FlatfileError(self.path, self.line(row), row, None if column is None else self.names[column], found,
                             rule, f"{text}: {rule}")


# Rows a file is read in: the texts of one block at a time, whatever its size.
_FLATFILE_BLOCK = 1 << 16


def _field_text(item) -> str:
    """An item of a column of objects as a field of a file: a missing one
    (None, NaN, pandas' NA) empty, a number with every digit."""
    if item is None or type(item).__name__ == "NAType":
        return ""
    if isinstance(item, (float, np.floating)):
        return "" if math.isnan(item) else repr(float(item))
    return str(item)


def _open_flatfile(flatfile) -> _Source:
    """The header of a file, or the columns of a DataFrame or mapping."""
    if hasattr(flatfile, "keys"):
        source = _Source([str(name).strip(" \t") for name in flatfile.keys()], None)
        lengths = set()
        for index, name in enumerate(flatfile.keys()):
            value = np.asarray(flatfile[name]).reshape(-1)
            if value.dtype.kind in "OUS":
                value = [_field_text(item) for item in value.tolist()]
            source.columns[index] = value
            lengths.add(len(value))
        if len(lengths) > 1:
            raise ValueError(f"the flatfile's columns differ in length: {sorted(lengths)}")
        source.count = lengths.pop() if lengths else 0
        return source
    path = os.fspath(flatfile)
    header = next(_file_records(path), None)
    if header is None:
        raise FlatfileError(path, 1, None, None, None, "the file is empty", f"{path}, line 1 (the header): the file is empty")
    return _Source([_valid_text(name.strip(" \t")) for name in header[1]], path)


def _file_records(path: str):
    """(line, fields) of each record of a CSV file, the header first; a
    blank line or a row of empty cells passed over."""
    import csv

    # Bytes that are not UTF-8 are kept, as the tool keeps them, in the
    # columns it passes over (station names in Latin-1).
    with open(path, newline="", encoding="utf-8-sig", errors="surrogateescape") as file:
        reader = csv.reader(file)
        previous = 0
        try:
            for fields in reader:
                line, previous = previous + 1, reader.line_num
                if line == 1 or any(field.strip(" \t") for field in fields):
                    yield line, fields
        except csv.Error as e:
            raise FlatfileError(path, reader.line_num, None, None, None, str(e),
                                f"{path}, line {reader.line_num}: not a CSV record ({e})") from None


def _valid_text(text: str) -> str:
    """The text with each byte that is not UTF-8 as U+FFFD, for the library's readers."""
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def _read_texts(read, texts: list):
    """A compiled reader over a block's texts, any byte that is not UTF-8 read as U+FFFD."""
    try:
        return read(texts)
    except (UnicodeEncodeError, TypeError):  # pybind11 refuses such a text as a TypeError
        return read([_valid_text(text) for text in texts])


def _file_blocks(source: _Source):
    """The rows of a file after its header in blocks: (first row, lines,
    columns of texts, None); a row of another length than the header's
    ends the rows with its refusal in place of None, to be raised once the
    rows before it are read."""
    width = len(source.names)
    lines, rows, first = [], [], 0
    columns = lambda: [list(column) for column in zip(*rows)] if rows else [[] for _ in range(width)]
    for line, fields in _file_records(source.path):
        if line == 1:
            continue
        if len(fields) != width:
            yield first, lines, columns(), FlatfileError(
                source.path, line, first + len(rows), None, None, "a row of another length",
                f"{source.path}, line {line}: {len(fields)} fields where the header has {width}")
            return
        lines.append(line)
        rows.append(fields)
        if len(rows) == _FLATFILE_BLOCK:
            yield first, lines, columns(), None
            first, lines, rows = first + len(rows), [], []
    if rows or first == 0:
        yield first, lines, columns(), None


def _flatfile_header(source: _Source, event: str, columns, column, imts) -> dict:
    """The columns of the event ids, the rake, the inputs (argument ->
    (column, divisor)) and the measures ((period, column, name)), by the
    tool's rules; FlatfileError for a header that lacks or doubles one."""
    plain, rake = source.names, None
    if columns is not None or column:
        if columns not in (None, "ngaw2"):
            raise ValueError(f'columns must be "ngaw2" or None, not {columns!r:.60}; a mapping of your own is '
                             'column={KEY: NAME}')
        if event != "event":
            raise ValueError("with a column mapping the event id column is column={'event': NAME}")
        entries = [f"{key}={name}" for key, name in dict(column or {}).items()]
        try:
            plain, rake = _vesk.map_flatfile_columns(source.names, columns == "ngaw2", entries)
        except ValueError as e:
            text = str(e)
            if text.startswith("columns: "):
                raise ValueError(text) from None
            raise source.fault(None, None, None, text[len("(the header): "):]) from None
    event_column = None
    for index, name in enumerate(plain):
        if _column_key(name) == _column_key(event):
            event_column = index
    if event_column is None:
        if columns is not None or column:
            raise source.fault(None, None, None, "the mapping names no event id column: add column={'event': NAME}")
        raise source.fault(None, None, None, f"no column named {event}; a flatfile needs an event id column "
                                             "(event=) besides the scenario's inputs")
    inputs, measures = {}, []
    for index, name in enumerate(plain):
        if index == event_column or name.startswith("#"):
            continue
        read = _vesk.read_input_column(name)
        if read is not None and read[0] is None:
            raise source.fault(None, None, None, read[1])
        if read is not None:
            argument, divisor = read
            if argument == "period":
                raise source.fault(None, None, None,
                                   f"the column {name} has no place here: the periods are the measures' columns")
            if argument in inputs:
                raise source.fault(None, None, None, f"the columns {plain[inputs[argument][0]]} and {name} both "
                                                     f"give {_INPUT_NAMES[argument]}")
            inputs[argument] = (index, divisor)
            continue
        # A column named by a bare number is data, not a measure.
        if not name[:1].isascii() or not name[:1].isalpha():
            continue
        period = _vesk.parse_intensity_measure(name)
        if isinstance(period, tuple):
            continue
        period = float(np.float32(period))
        for before in measures:
            if before[0] == period:
                raise source.fault(None, None, None, f"the columns {source.names[before[1]]} and "
                                                     f"{source.names[index]} are both {before[2]}")
        measures.append((period, index, _vesk.intensity_measure_name(period)))
    given = set(inputs) | ({"frv", "fnm"} if rake is not None else set())
    missing = [argument for argument in _REQUIRED if argument not in given]
    if missing:
        raise source.fault(None, None, None, f"no column named {', '.join(missing)}; the flatfile needs the "
                                             f"columns {', '.join(_REQUIRED)}")
    if imts is not None:
        asked = [float(T) for T in np.asarray(_periods(imts), dtype=np.float32).reshape(-1)]
        for i, T in enumerate(asked):
            if T in asked[:i]:
                raise ValueError(f"imts: {_vesk.intensity_measure_name(T)} is given twice")
        chosen = []
        for T in asked:
            match = [measure for measure in measures if measure[0] == T]
            if not match:
                raise source.fault(None, None, None, f"no column of {_vesk.intensity_measure_name(T)} observed values")
            chosen.append(match[0])
        measures = chosen
    if not measures:
        raise source.fault(None, None, None, "no column of observed values: name them PGA, PGV or SA(T)")
    return {"event": event_column, "rake": rake, "inputs": inputs, "measures": measures}


class _Refusal(NamedTuple):
    """A value refused, within one block of rows: its row, and its rank
    among the row's fields in the order the tool reads them (the inputs in
    table order, the event id, the rake, the measures)."""

    row: int
    rank: int
    column: int
    found: object
    rule: str
    quoted: bool = True


def _missing_input(values: np.ndarray) -> np.ndarray:
    return np.isnan(values) | (values == _MISSING_VALUE)


def _read_event_ids(raw, column: int, rank: int) -> tuple:
    """The event ids: texts without blanks around them, or a frame's numbers."""
    if isinstance(raw, list) or raw.dtype.kind not in "biuf":
        ids = np.asarray([str(item).strip(" \t") for item in raw], dtype=object)
        empty = np.flatnonzero(ids == "")
    else:
        ids = raw
        empty = np.flatnonzero(np.isnan(raw)) if raw.dtype.kind == "f" else np.zeros(0, dtype=np.int64)
    if len(empty):
        row = int(empty[0])
        found = raw[row] if isinstance(raw, list) else raw[row].item()
        return ids, _Refusal(row, rank, column, found, "no event id", quoted=False)
    return ids, None


def _read_input(raw, column: int, rank: int, argument: str) -> tuple:
    """An input's 32-bit reals as written, before a unit's conversion."""
    missing_rule = f"a missing value, and every recording needs its {_INPUT_NAMES[argument]}"
    if isinstance(raw, list):
        values, failure = _read_texts(_vesk.read_decimals, raw)
        if failure is not None:
            return values, _Refusal(failure[0], rank, column, raw[failure[0]], failure[1])
        missing = np.flatnonzero(values == _MISSING_VALUE)
    else:
        numbers = _numbers(argument, raw).astype(np.float64)
        missing = np.flatnonzero(_missing_input(numbers))
        values = _float32(argument, numbers).astype(np.float32)
    if len(missing):
        row = int(missing[0])
        return values, _Refusal(row, rank, column, raw[row] if isinstance(raw, list) else raw[row].item(),
                                missing_rule)
    return values, None


def _read_rake(raw, column: int, rank: int) -> tuple:
    """Rake angles in degrees, from -180 to 180."""
    if isinstance(raw, list):
        rakes, failure = _read_texts(_vesk.read_decimals_double, raw)
        if failure is not None:
            row, rule = failure
            if not raw[row].strip(" \t"):
                rule = "no rake angle: the faulting style needs one"
            return rakes, _Refusal(row, rank, column, raw[row], rule)
    else:
        rakes = _numbers("rake", raw).astype(np.float64)
    for rows, rule in ((np.isnan(rakes), "no rake angle: the faulting style needs one"),
                       (rakes == _MISSING_VALUE, "no rake angle (-999): the faulting style needs one"),
                       (~((rakes >= -180) & (rakes <= 180)), "a rake angle is in degrees from -180 to 180")):
        bad = np.flatnonzero(rows)
        if len(bad):
            row = int(bad[0])
            return rakes, _Refusal(row, rank, column, raw[row] if isinstance(raw, list) else rakes[row].item(), rule)
    return rakes, None


def _read_observed(raw, column: int, rank: int, name: str) -> tuple:
    """Recorded values (64-bit), NaN where the recording has none."""
    if isinstance(raw, list):
        values, failure = _read_texts(_vesk.read_recorded_values, raw)
    else:
        numbers = np.ascontiguousarray(_numbers(name, raw), dtype=np.float64)
        values, failure = _vesk.recorded_values(numbers)
        raw = numbers
    if failure is not None:
        row, rule = failure
        return values, _Refusal(row, rank, column, raw[row] if isinstance(raw, list) else raw[row].item(), rule)
    return values, None


def _read_flatfile(source: _Source, header: dict) -> dict:
    """The columns residuals() takes, block by block for a file: the event
    ids, the inputs' 32-bit reals in their units (the defaults where a
    column is not given; frv and fnm from the rake), and each measure's
    recorded values; the first value refused raises, in the tool's order."""
    readers = [("event", header["event"], lambda raw, c, r: _read_event_ids(raw, c, r))]
    for argument, (column, _) in header["inputs"].items():
        readers.append((argument, column, lambda raw, c, r, a=argument: _read_input(raw, c, r, a)))
    readers.sort(key=lambda reader: _SCENARIO_ORDER.index(reader[0]) if reader[0] in _SCENARIO_ORDER else -1)
    readers.append(readers.pop(0))  # the tool reads the event id after the inputs
    if header["rake"] is not None:
        readers.append(("rake", header["rake"], lambda raw, c, r: _read_rake(raw, c, r)))
    for k, (_, column, name) in enumerate(header["measures"]):
        readers.append((k, column, lambda raw, c, r, n=name: _read_observed(raw, c, r, n)))
    blocks = _file_blocks(source) if source.path is not None else [(0, None, source.columns, None)]
    parts = {key: [] for key, _, _ in readers}
    lines = []
    for first, block_lines, texts, after in blocks:
        refusals = []
        for rank, (key, column, read) in enumerate(readers):
            values, refusal = read(texts[column], column, rank)
            parts[key].append(values)
            if refusal is not None:
                refusals.append(refusal)
        if block_lines is not None:
            lines.extend(block_lines)
        if refusals:
            if source.path is not None:
                source.lines = np.asarray(lines, dtype=np.int64)
            refusal = min(refusals, key=lambda r: (r.row, r.rank))
            raise source.fault(first + refusal.row, refusal.column, refusal.found, refusal.rule, refusal.quoted)
        if after is not None:
            raise after
    if source.path is not None:
        source.lines = np.asarray(lines, dtype=np.int64)
        source.count = len(lines)
    joined = {key: np.concatenate(values) if len(values) > 1 else values[0] for key, values in parts.items()}
    scenario = {}
    for argument in _SCENARIO_ORDER:
        if argument == "period":
            continue
        if argument in header["inputs"]:
            values, divisor = joined[argument].astype(np.float32), header["inputs"][argument][1]
            scenario[argument] = values if divisor == 1 else (values.astype(np.float64) / divisor).astype(np.float32)
        else:
            scenario[argument] = np.full(source.count, _DEFAULTS[argument], dtype=np.float32)
    if header["rake"] is not None:
        scenario["frv"], scenario["fnm"] = _vesk.faulting_styles(np.ascontiguousarray(joined["rake"]))
    ids = joined["event"]
    if len(ids) == 0:
        codes = np.zeros(0, dtype=np.int64)
    else:
        codes = np.unique(ids.astype(str) if ids.dtype == object else ids, return_inverse=True)[1].astype(np.int64)
    observed = [joined[k] for k in range(len(header["measures"]))]
    return {"ids": ids, "codes": codes, "scenario": scenario, "observed": observed}


def _model_at_rows(table, scenario: dict, period: float, name: str, source: _Source, header: dict, threads,
                   exact_periods: bool) -> Results:
    """The model at every row for one measure, a refusal named by its row
    and column."""
    try:
        return evaluate(table, **scenario, period=np.float32(period), threads=threads, exact_periods=exact_periods)
    except ScenarioError as e:
        detail = str(e).split(": ", 1)[-1]
        if e.argument == "period":
            column = next(c for T, c, _ in header["measures"] if T == period)
            raise FlatfileError(source.path, None if source.path is None else 1, None, source.names[column], name,
                                e.rule, f"{source.place(None, column)}: {detail}") from None
        row = e.index[0] if e.index else 0
        column = header["inputs"].get(e.argument, (None,))[0]
        if column is None and e.argument in ("frv", "fnm"):
            column = header["rake"]
        raise FlatfileError(source.path, None if source.path is None else int(source.lines[row]), row,
                            None if column is None else source.names[column], e.value, e.rule,
                            f"{source.place(row, column)}: {detail}") from None
    except ModelError as e:
        row = e.index[0] if e.index else 0
        raise ModelError(e.index, e.period, e.row, e.root, e.message,
                         f"{source.place(row, None)}: at {name}, {e}", e.error_number) from None


def _table_of(columns: dict, dataframe: Optional[bool]):
    if dataframe is False:
        return columns
    try:
        import pandas
    except ImportError:
        if dataframe:
            raise
        return columns
    return pandas.DataFrame(columns)


def residuals(table: CoefficientTable, flatfile, imts=None, sigma: str = "sigt", columns: Optional[str] = None,
              column: Optional[dict] = None, event: str = "event", threads: Optional[int] = None,
              exact_periods: bool = False, dataframe: Optional[bool] = None) -> Residuals:
    """Residuals of recorded motions against the model, as ``vesk residuals
    FLATFILE --records OUT`` computes them, bit for bit.

    ``flatfile``: a path to a CSV file, or a pandas DataFrame or mapping of
    columns, one recording a row: the event id (column ``event``), the
    scenario's inputs by the names of a flatfile (mw, rrup, rjb, vs30 and
    any of frv, fnm, ztor, dip, z25, with their aliases and units, e.g.
    ``Z2.5 (m)``; the others take the library's defaults) and observed
    values in columns named PGA, PGV or SA(T) (g; PGV cm/s). An empty
    field, -999 or NaN is a missing value: that recording is left out for
    that measure alone. ``imts`` chooses measures (default: every such
    column). ``columns="ngaw2"`` reads the NGA-West2 flatfile's names and
    ``column={"mw": "Earthquake Magnitude", ...}`` any other, over it
    where both map a key, as ``--columns`` and ``--column`` do.
    ``sigma``: "sigt" or "sigarb", the total standard deviation.

    A file is read with Python's csv module (UTF-8, a byte-order mark
    ignored, blank lines skipped), its numbers by the library's own
    readers; a DataFrame's numbers are taken as they are, rounded to 32-bit
    reals for the inputs.

    Returns Residuals(records, summary), each a pandas DataFrame when
    pandas is installed (``dataframe=False``: a dict of numpy arrays).
    ``records``, one row a recording and measure, in the file's order:
    event, line (the file's line; for a DataFrame ``row``, its position),
    mw ... z25 (the scenario taken, float32), imt, observed, y (float32),
    total, between, within and each divided by its standard deviation.
    ``summary``, one row a measure: imt, records, events, bias, c,
    c_standard_error, tau_fit, tau_fit_standard_error, phi_fit,
    phi_fit_standard_error, model_tau, model_phi, lh and llh, NaN where a
    value cannot be had (with a RuntimeWarning saying why).

    Raises FlatfileError (a ValueError) for a header without the columns
    it needs and for a value refused, naming the line (or row) and column;
    ModelError as evaluate() does. The model, and the measures side by
    side, run on ``threads`` threads (default all cores) without the
    interpreter lock, and the results do not depend on their number;
    Ctrl-C stops the call.

    >>> flatfile = {"event": [1, 1, 2, 2], "mw": [6, 6, 5, 5], "rrup": [10, 20, 10, 30],
    ...             "rjb": [10, 20, 10, 30], "vs30": [400] * 4, "PGA": [0.1, 0.05, 0.02, 0.01]}
    >>> records, summary = vesk.residuals(table, flatfile, dataframe=False)
    >>> records["total"].round(4), summary["events"]
    (array([-0.6342, -0.7538, -1.4209, -0.9443]), array([2]))
    """
    if sigma not in ("sigt", "sigarb"):
        raise ValueError(f'sigma must be "sigt" or "sigarb", not {sigma!r}')
    threads = _threads(threads)
    source = _open_flatfile(flatfile)
    header = _flatfile_header(source, event, columns, column, imts)
    read = _read_flatfile(source, header)
    ids, codes, scenario = read["ids"], read["codes"], read["scenario"]

    rows, measure_of, observed_of, y_of, terms_of, summaries = [], [], [], [], [], []
    measures = header["measures"]
    # The measures go through the accumulators a group at a time, each on a
    # thread of its own: the model's results of one group are kept at once.
    group = max(1, min(len(measures), threads if threads is not None else _vesk.hardware_threads()))
    for start in range(0, len(measures), group):
        taken = []
        for k in range(start, min(start + group, len(measures))):
            period, _, name = measures[k]
            with warnings.catch_warnings():
                if k:  # the inputs' ranges are told once
                    warnings.simplefilter("ignore", RangeWarning)
                model = _model_at_rows(table, scenario, period, name, source, header, threads, exact_periods)
            present = np.flatnonzero(~np.isnan(read["observed"][k]))
            taken.append((k, present, model.y[present],
                          (codes[present], read["observed"][k][present],
                           *(np.ascontiguousarray(r[present]) for r in model))))
        outcomes = _vesk.measures_residuals([arrays for *_, arrays in taken], sigma == "sigarb", threads)
        refusals = [(int(present[refused[0]]), k, refused[1])
                    for (k, present, _, _), (_, _, _, refused) in zip(taken, outcomes) if refused is not None]
        if refusals:
            row, k, rule = min(refusals)
            raise source.fault(row, measures[k][1], read["observed"][k][row].item(), rule)
        for (k, present, y, arrays), (terms, summary, why, _) in zip(taken, outcomes):
            if why is not None:
                warnings.warn(f"{measures[k][2]}: {why}", RuntimeWarning, stacklevel=_stacklevel())
            rows.append(present)
            measure_of.append(np.full(len(present), k))
            observed_of.append(arrays[1])
            y_of.append(y)
            terms_of.append(terms)
            summaries.append(summary)

    rows, measure_of = np.concatenate(rows), np.concatenate(measure_of)
    order = np.lexsort((measure_of, rows))  # row by row, each row's measures in their order
    rows = rows[order]
    records = {"event": ids[rows]}
    records["line" if source.path is not None else "row"] = source.lines[rows] if source.path is not None else rows
    for argument, values in scenario.items():
        records[argument] = values[rows]
    records["imt"] = np.asarray([name for _, _, name in header["measures"]], dtype=object)[measure_of[order]]
    records["observed"] = np.concatenate(observed_of)[order]
    records["y"] = np.concatenate(y_of)[order]
    terms = np.concatenate(terms_of)[order]
    for k, name in enumerate(_RECORD_TERMS):
        records[name] = np.ascontiguousarray(terms[:, k])
    summary = {"imt": np.asarray([name for _, _, name in header["measures"]], dtype=object)}
    for k, name in enumerate(_SUMMARY_COLUMNS):
        summary[name] = np.asarray([values[k] for values in summaries], dtype=np.int64 if k < 2 else np.float64)
    return Residuals(_table_of(records, dataframe), _table_of(summary, dataframe))


def __dir__():
    """The public names only: not the modules this one imports."""
    return list(__all__)
