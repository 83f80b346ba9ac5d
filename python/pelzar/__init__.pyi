# Type information of the package pelzar (the functions are in __init__.py, their
# native half in the extension _pelzar).
from os import PathLike
from typing import Any, Iterable, NamedTuple, Optional, Protocol, Sequence, Union

import numpy as np
import numpy.typing as npt

__version__: str

# A matrix as the functions take it: anything numpy turns into an array of numbers.
Matrix = npt.ArrayLike
Tolerance = Optional[float]

class StateSpaceLike(Protocol):
    """A system object: attributes A, B, C (D and E optional)."""

    A: Any
    B: Any
    C: Any

class Error(ValueError):
    id: str
    def __init__(self, id: str, message: str) -> None: ...

class SystemFileError(ValueError): ...

class ZerosResult(NamedTuple):
    zeros: npt.NDArray[Union[np.float64, np.complex128]]
    rank: int
    @property
    def residuals(self) -> Optional[npt.NDArray[np.float64]]: ...
    @property
    def sensitivities(self) -> Optional[npt.NDArray[np.float64]]: ...
    @property
    def uncertain(self) -> Optional[npt.NDArray[np.bool_]]: ...
    @property
    def rank_uncertain(self) -> Optional[bool]: ...
    @property
    def independent_rank(self) -> Optional[int]: ...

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

def module_path() -> str: ...
def zeros(
    A: Union[Matrix, StateSpaceLike],
    B: Optional[Matrix] = None,
    C: Optional[Matrix] = None,
    D: Optional[Matrix] = None,
    E: Optional[Matrix] = None,
    tol: Tolerance = None,
    *,
    check: bool = False,
) -> ZerosResult: ...
def zeros_many(
    systems: Iterable[Union[Sequence[Any], StateSpaceLike]],
    workers: Optional[int] = None,
    *,
    tol: Tolerance = None,
    check: bool = False,
    raise_errors: bool = False,
) -> list[Union[ZerosResult, Error]]: ...
def poles(A: Union[Matrix, StateSpaceLike], E: Optional[Matrix] = None) -> npt.NDArray[np.complexfloating[Any, Any]]: ...
def read_system(text: Union[str, bytes], name: str = "<system>") -> System: ...
def load_system(path: Union[str, PathLike[str]]) -> System: ...
def plot(
    A: Union[Matrix, StateSpaceLike],
    B: Optional[Matrix] = None,
    C: Optional[Matrix] = None,
    D: Optional[Matrix] = None,
    E: Optional[Matrix] = None,
    tol: Tolerance = None,
    *,
    ax: Any = None,
    check: bool = True,
    grid: bool = False,
    discrete: Optional[bool] = None,
    unit_circle: Optional[bool] = None,
    title: Optional[str] = None,
) -> PoleZeroPlot: ...
