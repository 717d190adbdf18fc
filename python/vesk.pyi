"""Type stubs of vesk: an empirical earthquake ground-motion model, exact to the bit, for numpy."""

from os import PathLike
from typing import Any, NamedTuple, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

ArrayLike = npt.ArrayLike
Float32Array = npt.NDArray[np.float32]

GRID_PERIODS: tuple[float, ...]
column_names: tuple[str, ...]

class CoefficientTable:
    def __init__(self, coefficients: npt.NDArray[np.float32]) -> None: ...
    @property
    def periods(self) -> Float32Array: ...
    @property
    def kinds(self) -> list[str]: ...
    @property
    def units(self) -> list[str]: ...
    @property
    def coefficients(self) -> Float32Array: ...
    @property
    def rock_row_period(self) -> float: ...
    def find_period_row(self, period: float) -> Optional[int]: ...
    source: str  # the file read, set by read_coefficients

class CoefficientFileError(Exception):
    error_number: int
    record: int
    position: int
    message: str
    path: str

class ScenarioError(ValueError):
    argument: str
    index: Optional[tuple[int, ...]]
    value: Optional[float]
    rule: str

class RuptureError(ValueError):
    field: str
    value: object
    rule: str

class FlatfileError(ValueError):
    path: Optional[str]
    line: Optional[int]
    row: Optional[int]
    column: Optional[str]
    found: object
    rule: str

class RangeWarning(UserWarning): ...

class ModelError(Exception):
    error_number: int
    index: tuple[int, ...]
    period: float
    row: Optional[int]
    root: str
    message: str

class Results(NamedTuple):
    y: Float32Array
    sigma: Float32Array
    tau: Float32Array
    sigt: Float32Array
    sigarb: Float32Array

class Spectrum(NamedTuple):
    periods: Float32Array
    kinds: list[str]
    units: list[str]
    rows: npt.NDArray[np.int_]
    y: Float32Array
    sigma: Float32Array
    tau: Float32Array
    sigt: Float32Array
    sigarb: Float32Array

class Trellis(NamedTuple):
    period: Float32Array
    kinds: list[str]
    units: list[str]
    mw: Float32Array
    rrup: Float32Array
    rjb: Float32Array
    y: Float32Array
    sigma: Float32Array
    tau: Float32Array
    sigt: Float32Array
    sigarb: Float32Array

class Rupture(NamedTuple):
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
    rrup: npt.NDArray[np.float64]
    rjb: npt.NDArray[np.float64]
    rx: npt.NDArray[np.float64]

class Hazard(NamedTuple):
    rates: npt.NDArray[np.float64]
    poe: npt.NDArray[np.float64]
    periods: npt.NDArray[np.float32]
    levels: npt.NDArray[np.float64]
    years: float

def default_scenario() -> dict[str, float]: ...
def read_coefficients(path: Union[str, PathLike[str]]) -> CoefficientTable: ...
def evaluate(
    table: CoefficientTable,
    mw: Optional[ArrayLike] = None,
    rrup: Optional[ArrayLike] = None,
    rjb: Optional[ArrayLike] = None,
    vs30: Optional[ArrayLike] = None,
    period: Optional[Union[ArrayLike, str, Sequence[Union[float, str]]]] = None,
    frv: ArrayLike = ...,
    fnm: ArrayLike = ...,
    ztor: ArrayLike = ...,
    dip: ArrayLike = ...,
    z25: ArrayLike = ...,
    threads: Optional[int] = None,
    exact_periods: bool = False,
    allow_extreme: bool = False,
    allow_nonfinite: bool = False,
    *,
    rupture: Optional[Rupture] = None,
    lon: Optional[ArrayLike] = None,
    lat: Optional[ArrayLike] = None,
) -> Results: ...
def distances(rupture: Rupture, lon: ArrayLike, lat: ArrayLike, threads: Optional[int] = None) -> Distances: ...
def hazard(
    table: CoefficientTable,
    ruptures: Any,
    sites: Any,
    imts: Union[ArrayLike, str, Sequence[Union[float, str]]],
    levels: Union[ArrayLike, str] = "0.001:3:40",
    truncation: str = "3",
    sigma: str = "sigt",
    years: float = 50,
    threads: Optional[int] = None,
    rates: Optional[ArrayLike] = None,
    exact_periods: bool = False,
    allow_extreme: bool = False,
) -> Hazard: ...
class Residuals(NamedTuple):
    records: Any  # a pandas DataFrame, or a dict of numpy arrays by column
    summary: Any

def residuals(
    table: CoefficientTable,
    flatfile: Any,  # a path, a pandas DataFrame or a mapping of columns
    imts: Optional[Union[ArrayLike, str, Sequence[Union[float, str]]]] = None,
    sigma: str = "sigt",
    columns: Optional[str] = None,
    column: Optional[dict[str, str]] = None,
    event: str = "event",
    threads: Optional[int] = None,
    exact_periods: bool = False,
    dataframe: Optional[bool] = None,
) -> Residuals: ...
def uniform_hazard(curves: Hazard, return_period: float) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.str_]]: ...
def interpolated(table: CoefficientTable, period: Union[ArrayLike, str, Sequence[Union[float, str]]]) -> npt.NDArray[np.bool_]: ...
def intensity_measure_name(period: float) -> str: ...
def spectrum(
    table: CoefficientTable,
    mw: ArrayLike,
    rrup: ArrayLike,
    rjb: ArrayLike,
    vs30: ArrayLike,
    frv: ArrayLike = ...,
    fnm: ArrayLike = ...,
    ztor: ArrayLike = ...,
    dip: ArrayLike = ...,
    z25: ArrayLike = ...,
    threads: Optional[int] = None,
    allow_extreme: bool = False,
    allow_nonfinite: bool = False,
) -> Spectrum: ...
def trellis(
    table: CoefficientTable,
    mw: Sequence[float] = ...,
    rrup: Sequence[float] = ...,
    points: int = 50,
    periods: Sequence[Union[float, str]] = ...,
    rjb: Optional[ArrayLike] = None,
    vs30: ArrayLike = ...,
    frv: ArrayLike = ...,
    fnm: ArrayLike = ...,
    ztor: ArrayLike = ...,
    dip: ArrayLike = ...,
    z25: ArrayLike = ...,
    threads: Optional[int] = None,
    exact_periods: bool = False,
    allow_extreme: bool = False,
    allow_nonfinite: bool = False,
) -> Trellis: ...
