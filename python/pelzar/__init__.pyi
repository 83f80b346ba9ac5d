# Type information of the package pelzar (the functions are in __init__.py, their
# native half in the extension _pelzar).
from os import PathLike
from typing import IO, Any, Iterable, Literal, NamedTuple, Optional, Protocol, Sequence, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str
__all__: list[str]

# A matrix as the functions take it: anything numpy turns into an array of numbers.
Matrix = npt.ArrayLike
Tolerance = Optional[float]
# One polynomial's coefficients, highest power first, or a p x m table of them.
Polynomials = Any

# System objects are read, never written: the protocols declare read-only attributes,
# so that named tuples (pelzar's System among them) and properties match them.
class StateSpaceLike(Protocol):
    """A system object: attributes A, B, C (D and E optional)."""

    @property
    def A(self) -> Any: ...
    @property
    def B(self) -> Any: ...
    @property
    def C(self) -> Any: ...

class LowerStateSpaceLike(Protocol):
    """A system object with lower-case attributes a, b, c (d and e optional)."""

    @property
    def a(self) -> Any: ...
    @property
    def b(self) -> Any: ...
    @property
    def c(self) -> Any: ...

class ToStateSpace(Protocol):
    """A transfer function with a state-space realization: to_ss()."""

    def to_ss(self) -> Any: ...

class NumDen(Protocol):
    """A transfer function held as numerators and denominators: num, den."""

    @property
    def num(self) -> Any: ...
    @property
    def den(self) -> Any: ...

SystemLike = Union[StateSpaceLike, LowerStateSpaceLike, ToStateSpace, NumDen]

class Error(ValueError):
    id: str
    message: str
    detail: Optional[str]
    def __init__(self, id: str, message: str, detail: Optional[str] = None) -> None: ...

class SystemFileError(ValueError): ...

class ZerosResult(NamedTuple):
    zeros: npt.NDArray[Union[np.float64, np.complex128]]
    rank: int
    @property
    def residuals(self) -> Optional[npt.NDArray[np.float64]]: ...
    @property
    def sensitivities(self) -> Optional[npt.NDArray[np.float64]]: ...
    @property
    def errors(self) -> Optional[npt.NDArray[np.float64]]: ...
    @property
    def uncertain(self) -> Optional[npt.NDArray[np.bool_]]: ...
    @property
    def rank_uncertain(self) -> Optional[bool]: ...
    @property
    def independent_rank(self) -> Optional[int]: ...
    @property
    def directions(
        self,
    ) -> Optional[list[tuple[npt.NDArray[np.complex128], npt.NDArray[np.complex128]]]]: ...

class ZpkResult(NamedTuple):
    # SISO: 1-d arrays and a scalar gain; MIMO: p x m lists of lists of 1-d arrays and
    # a p x m array of gains.
    zeros: Any
    poles: Any
    gain: Any
    @property
    def system_zeros(self) -> npt.NDArray[Any]: ...

class System(NamedTuple):
    A: npt.NDArray[Any]
    B: npt.NDArray[Any]
    C: npt.NDArray[Any]
    D: npt.NDArray[Any]
    E: Optional[npt.NDArray[Any]]
    tol: float

class PoleZeroPlot(NamedTuple):
    ax: Any
    zeros: npt.NDArray[np.complex128]
    poles: npt.NDArray[np.complex128]
    uncertain: Optional[npt.NDArray[np.bool_]]

ZeroKind = Literal["invariant", "transmission", "input-decoupling", "output-decoupling"]
KINDS: tuple[str, ...]

def module_path() -> str: ...
def zeros(
    A: Union[Matrix, SystemLike, None] = None,
    B: Optional[Matrix] = None,
    C: Optional[Matrix] = None,
    D: Optional[Matrix] = None,
    E: Optional[Matrix] = None,
    tol: Tolerance = None,
    *,
    check: bool = False,
    kind: ZeroKind = "invariant",
    num: Polynomials = None,
    den: Polynomials = None,
    directions: bool = False,
) -> ZerosResult: ...
def zeros_many(
    systems: Union[Iterable[Union[Sequence[Any], SystemLike]], npt.NDArray[Any]],
    *args: Any,
    workers: Optional[int] = None,
    tol: Tolerance = None,
    check: bool = False,
    raise_errors: bool = False,
    kind: ZeroKind = "invariant",
) -> list[Union[ZerosResult, Error]]: ...
def poles(
    A: Union[Matrix, SystemLike, None] = None,
    E: Optional[Matrix] = None,
    *,
    num: Polynomials = None,
    den: Polynomials = None,
) -> npt.NDArray[np.complexfloating[Any, Any]]: ...
def zpk(
    A: Union[Matrix, SystemLike, None] = None,
    B: Optional[Matrix] = None,
    C: Optional[Matrix] = None,
    D: Optional[Matrix] = None,
    E: Optional[Matrix] = None,
    tol: Tolerance = None,
    *,
    num: Polynomials = None,
    den: Polynomials = None,
) -> ZpkResult: ...
def read_system(text: Union[str, bytes], name: str = "<system>") -> System: ...
def load_system(path: Union[str, PathLike[str]]) -> System: ...
def write_system(
    file: Union[str, PathLike[str], IO[str], IO[bytes]],
    system: Union[Sequence[Any], SystemLike],
    *,
    tol: Tolerance = None,
) -> str: ...
@overload
def plot(
    system: SystemLike,
    /,
    *,
    ax: Any = None,
    labels: Optional[Sequence[str]] = None,
    label: Optional[str] = None,
    color: Any = None,
    colors: Optional[Sequence[Any]] = None,
    tol: Tolerance = None,
    check: bool = True,
    grid: bool = False,
    discrete: Optional[bool] = None,
    unit_circle: Optional[bool] = None,
    title: Optional[str] = None,
) -> PoleZeroPlot: ...
@overload
def plot(
    first: SystemLike,
    second: SystemLike,
    /,
    *systems: SystemLike,
    ax: Any = None,
    labels: Optional[Sequence[str]] = None,
    label: Optional[str] = None,
    color: Any = None,
    colors: Optional[Sequence[Any]] = None,
    tol: Tolerance = None,
    check: bool = True,
    grid: bool = False,
    discrete: Optional[bool] = None,
    unit_circle: Optional[bool] = None,
    title: Optional[str] = None,
) -> list[PoleZeroPlot]: ...
@overload
def plot(
    A: Matrix,
    B: Matrix,
    C: Matrix,
    D: Optional[Matrix] = None,
    E: Optional[Matrix] = None,
    tol: Tolerance = None,
    /,
    *,
    ax: Any = None,
    labels: Optional[Sequence[str]] = None,
    label: Optional[str] = None,
    color: Any = None,
    colors: Optional[Sequence[Any]] = None,
    check: bool = True,
    grid: bool = False,
    discrete: Optional[bool] = None,
    unit_circle: Optional[bool] = None,
    title: Optional[str] = None,
) -> PoleZeroPlot: ...
@overload
def plot(
    *,
    A: Matrix,
    B: Matrix,
    C: Matrix,
    D: Optional[Matrix] = None,
    E: Optional[Matrix] = None,
    ax: Any = None,
    label: Optional[str] = None,
    color: Any = None,
    tol: Tolerance = None,
    check: bool = True,
    grid: bool = False,
    discrete: Optional[bool] = None,
    unit_circle: Optional[bool] = None,
    title: Optional[str] = None,
) -> PoleZeroPlot: ...
@overload
def plot(
    *,
    num: Polynomials,
    den: Polynomials,
    ax: Any = None,
    label: Optional[str] = None,
    color: Any = None,
    tol: Tolerance = None,
    check: bool = True,
    grid: bool = False,
    discrete: Optional[bool] = None,
    unit_circle: Optional[bool] = None,
    title: Optional[str] = None,
) -> PoleZeroPlot: ...
