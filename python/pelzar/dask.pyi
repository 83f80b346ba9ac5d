# Type information of pelzar.dask (the functions are in dask.py).
from typing import Any, Iterable, Optional, Sequence, Union

from . import Error, SystemLike, Tolerance, ZeroKind, ZerosResult

__all__: list[str]

def solve_chunk(requests: bytes, workers: int = 1, check: bool = False, kind: ZeroKind = "invariant") -> bytes: ...
def zeros_many(
    client: Any,
    systems: Iterable[Union[Sequence[Any], SystemLike]],
    *,
    chunk_size: Optional[int] = None,
    workers: int = 1,
    tol: Tolerance = None,
    check: bool = False,
    raise_errors: bool = False,
    kind: ZeroKind = "invariant",
) -> list[Union[ZerosResult, Error]]: ...
