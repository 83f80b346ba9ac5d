"""Invariant zeros of linear systems, computed by the pelzar zeros module.

The finite invariant (transmission) zeros and the normal rank of a state-space system
(A, B, C, D) or a descriptor system (A, E, B, C, D), real or complex::

    import pelzar
    z, rank = pelzar.zeros(A, B, C, D)            # standard system
    z, rank = pelzar.zeros(A, B, C, D, E=E)       # descriptor system
    result = pelzar.zeros(sys)                    # any object with A, B, C, D attributes
    results = pelzar.zeros_many(systems)          # many systems on native threads
    pelzar.plot(sys, ax=ax)                       # zeros and poles in the complex plane

The module runs through our replacement of the numeric host, exactly as a host calls
it. Its library is found relative to the package (pelzarzeros.so beside the host
library libpelzarhost, or in pelzar/ under the library folder), or named by
$PELZAR_MODULE; see module_path().
"""

import numbers
import operator
from collections import namedtuple


class Error(ValueError):
    """A request the zeros module refused.

    Attributes
    ----------
    id : str
        The module's identifier, for example ``"vantor:SizeMismatch"``.

    The text of the exception is the module's message, unchanged.
    """

    def __init__(self, id, message):
        super().__init__(message)
        self.id = id

    def __repr__(self):
        return f"pelzar.Error({self.id!r}, {str(self)!r})"

    def __reduce__(self):
        return (type(self), (self.id, str(self)))


class SystemFileError(ValueError):
    """A system file that the reader refuses.

    The text names the file (``<stdin>`` for standard input), the line and column for
    malformed JSON, and what is wrong, exactly as the pelzar tool reports it.
    """


class ZerosResult(namedtuple("ZerosResult", ["zeros", "rank"])):
    """The result of :func:`zeros`: a named tuple ``(zeros, rank)``.

    Attributes
    ----------
    zeros : numpy.ndarray
        The finite invariant zeros, 1-d: ``float64`` when every zero is real,
        ``complex128`` otherwise, in the order the module's eigenvalue routine gives
        them.
    rank : int
        The normal rank of the transfer-function matrix.

    residuals, sensitivities : numpy.ndarray or None
        With ``check=True``: per zero, in the zeros' order, the rank-loss residual (the
        singular value number n + rank of the system pencil at the zero, relative to its
        largest: a backward error) and the sensitivity (the largest relative movement
        ``|dz| / max(1, |z|)`` of the zero over four random relative perturbations of
        the data of size 1e-12, 1 for a zero that vanishes), both ``float64``;
        otherwise None.
    uncertain : numpy.ndarray or None
        With ``check=True``: per zero, ``bool``, True where the sensitivity exceeds 0.1,
        a zero that the data do not determine (a numerically infinite zero above all),
        and every zero of a rank-uncertain answer; otherwise None.
    rank_uncertain : bool or None
        With ``check=True``: True when the independent normal rank (the rank of the
        system pencil at three random points, in extended precision where double
        precision cannot decide) was not decided or differs from ``rank``; the zeros of
        such an answer come from rank decisions that are not confirmed and are all marked
        uncertain. Otherwise None.
    independent_rank : int or None
        With ``check=True``: that independent normal rank where it was decided, else None.

    These are the figures of ``pelzar zeros --check``, computed by the same code. The
    result stays a pair, so ``z, rank = pelzar.zeros(...)`` unpacks it; the checked
    figures are attributes beside the pair, never further items.
    """

    residuals = None
    sensitivities = None
    uncertain = None
    rank_uncertain = None
    independent_rank = None

    def __repr__(self):
        text = super().__repr__()
        if self.uncertain is None:
            return text
        return (f"{text[:-1]}, residuals={self.residuals!r}, sensitivities={self.sensitivities!r}, "
                f"uncertain={self.uncertain!r}, rank_uncertain={self.rank_uncertain!r}, "
                f"independent_rank={self.independent_rank!r})")


class System(namedtuple("System", ["A", "B", "C", "D", "E", "tol"])):
    """A system as read from a system file: the matrices as numpy arrays (``E`` is
    None for a standard system) and the file's tolerance.

    It is a system object for :func:`zeros`, :func:`poles` and :func:`plot`, whose
    ``tol`` they use unless given another; ``pelzar.zeros(*system)`` works too.
    """

    __slots__ = ()


from . import _pelzar  # noqa: E402  (needs the types above)

_pelzar._set_types(Error, SystemFileError, ZerosResult)

__version__ = _pelzar.__version__
_zeros = _pelzar._zeros


def module_path():
    """Path of the zeros module library in use.

    Returns
    -------
    str
        ``$PELZAR_MODULE`` when set, otherwise the pelzarzeros.so found relative to
        the package (beside its host library, or in ``pelzar/`` under that library's
        folder).
    """
    return _pelzar.module_path()


def _is_system(obj):
    return (hasattr(obj, "A") and hasattr(obj, "B") and hasattr(obj, "C")) or (
        hasattr(obj, "a") and hasattr(obj, "b") and hasattr(obj, "c")
    )


def _system_matrices(obj):
    """(A, B, C, D, E, tol) of a system object: attributes A, B, C and, where present,
    D, E (lower-case a, b, c, d, e where the object uses those names) and, for a
    pelzar.System, tol."""
    if hasattr(obj, "A") and hasattr(obj, "B") and hasattr(obj, "C"):
        names = "ABCDE"
    else:
        names = "abcde"
    A, B, C = (getattr(obj, n) for n in names[:3])
    D = getattr(obj, names[3], None)
    E = getattr(obj, names[4], None)
    tol = obj.tol if isinstance(obj, System) else None
    return A, B, C, D, E, tol


def _resolve(function, A, B, C, D, E, tol):
    """The six inputs of one request from zeros' or plot's arguments."""
    if B is None and C is None and _is_system(A):
        if D is not None:
            raise TypeError(f"{function}(): D is given with a system object, which carries its own")
        sA, sB, sC, sD, sE, stol = _system_matrices(A)
        return sA, sB, sC, sD, sE if E is None else E, stol if tol is None else tol
    if B is None or C is None:
        missing = " and ".join(n for n, x in (("B", B), ("C", C)) if x is None)
        raise TypeError(
            f"{function}(): {missing} missing; give A, B, C (and D) or a system object with "
            f"A, B, C and D attributes, not {type(A).__name__}"
        )
    return A, B, C, D, E, tol


def zeros(A, B=None, C=None, D=None, E=None, tol=None, *, check=False):
    """Finite invariant zeros and normal rank of a linear system.

    Parameters
    ----------
    A : array_like or system object
        The n x n state matrix, or an object with attributes ``A``, ``B``, ``C`` and
        ``D`` (and ``E`` where present), such as a scipy.signal ``StateSpace``, a
        python-control or harold state-space object or a :class:`System`; then B, C
        and D are not given.
    B, C : array_like
        The n x m input and p x n output matrices.
    D : array_like, optional
        The p x m feedthrough matrix; None means all zeros.
    E : array_like, optional
        The n x n descriptor matrix; None or an empty matrix means a standard system.
    tol : float, optional
        Tolerance in [0, 1] for the rank decisions; None (the default) means 0, the
        reduction's own default (for a :class:`System`, the file's tol).
    check : bool, optional
        True adds each zero's residual, sensitivity and verdict (``uncertain``) to the
        result, as ``pelzar zeros --check`` computes them: four more module calls on
        perturbed copies of the data and one singular value decomposition per zero.

    Each matrix may be anything numpy turns into an array of numbers, real or complex,
    of any memory order or stride; a scalar is 1 x 1, a 1-d sequence one row and
    ``[]`` is 0 x 0.

    Returns
    -------
    ZerosResult
        The named tuple ``(zeros, rank)``: the zeros as a 1-d ``float64`` array when
        all are real, ``complex128`` otherwise, in the eigenvalue routine's order, and
        the normal rank as an int; with ``check=True`` also ``.residuals``,
        ``.sensitivities`` and ``.uncertain``, one per zero.

    Raises
    ------
    Error
        The module refused the request (sizes that do not fit, a tolerance outside
        [0, 1], non-finite entries, a complex descriptor system); ``.id`` holds its
        identifier.
    TypeError, ValueError
        An argument that is not a matrix of numbers, a tol that is not a real number
        or a check that is not a bool; the message names the argument.
    MemoryError
        The copies of the matrices could not be allocated.

    Examples
    --------
    >>> import pelzar
    >>> z, rank = pelzar.zeros([[0, 1], [-2, -3]], [[0], [1]], [[3, 1]], 0)
    >>> z, rank
    (array([-3.]), 1)
    >>> r = pelzar.zeros([[0, 1], [-2, -3]], [[0], [1]], [[3, 1]], 0, check=True)
    >>> r.uncertain
    array([False])
    """
    if B is None or C is None:
        A, B, C, D, E, tol = _resolve("zeros", A, B, C, D, E, tol)
    if check is not False and check is not True:
        check = _flag("check", check)
    return _zeros(A, B, C, D, E, tol, check)


def _flag(name, value):
    """A bool argument: True, False or a numpy bool scalar; TypeError naming it otherwise."""
    if type(value).__name__ == "bool_" and getattr(value, "ndim", None) == 0:
        return bool(value)
    raise TypeError(f"{name} must be True or False, not {type(value).__name__}")


def zeros_many(systems, workers=None, *, tol=None, check=False, raise_errors=False):
    """Zeros of many systems, computed on a pool of native threads.

    Parameters
    ----------
    systems : iterable
        Each a tuple ``(A, B, C, D)``, ``(A, B, C, D, E)`` or ``(A, B, C, D, E, tol)``
        (the arguments of :func:`zeros`), or a system object as :func:`zeros` takes.
    workers : int, optional
        Number of threads; None (the default) uses every core the process may run on.
    tol : float, optional
        Tolerance for the systems that carry none of their own (None means 0).
    check : bool, optional
        True adds each zero's residual, sensitivity and verdict to every result, as
        ``zeros(..., check=True)`` does (four more module calls per system, on the same
        worker).
    raise_errors : bool, optional
        False (the default): a system the module refuses gives its :class:`Error` in
        its place in the result. True: the first such error, in the systems' order, is
        raised once all are computed (with a note naming its index).

    Returns
    -------
    list
        One :class:`ZerosResult` (or :class:`Error`) per system, in their order.

    Raises
    ------
    TypeError, ValueError
        A system that is not one of the forms above or holds no matrices of numbers;
        the message names its index, as ``systems[k]``. Nothing is computed then.
    MemoryError
        The copies of the matrices could not be allocated.

    Notes
    -----
    The matrices are copied first, with the GIL; the module calls then run without
    it, so other Python threads go on meanwhile. The results equal those of
    :func:`zeros` called one by one.
    """
    if check is not False and check is not True:
        check = _flag("check", check)
    if raise_errors is not False and raise_errors is not True:
        raise_errors = _flag("raise_errors", raise_errors)
    if workers is not None:
        try:
            if isinstance(workers, bool):
                raise TypeError
            workers = operator.index(workers)
        except TypeError:
            raise TypeError(f"workers must be a whole number or None, not {type(workers).__name__}") from None
        if workers < 1:
            raise ValueError(f"workers must be at least 1, not {workers}")
    requests = []
    for k, s in enumerate(systems):
        if isinstance(s, (tuple, list)) and not isinstance(s, System):
            if not 4 <= len(s) <= 6:
                raise TypeError(f"systems[{k}] must be (A, B, C, D[, E[, tol]]) or a system object, "
                                f"not a sequence of {len(s)}")
            A, B, C, D, E, t = (tuple(s) + (None, None))[:6]
            requests.append((A, B, C, D, E, tol if t is None else t))
        elif _is_system(s):
            A, B, C, D, E, t = _system_matrices(s)
            requests.append((A, B, C, D, E, tol if t is None else t))
        else:
            raise TypeError(f"systems[{k}] must be (A, B, C, D[, E[, tol]]) or a system object with "
                            f"A, B, C and D attributes, not {type(s).__name__}")
    results = _pelzar._zeros_many(requests, workers or 0, check)
    if raise_errors:
        for k, r in enumerate(results):
            if isinstance(r, Error):
                if hasattr(r, "add_note"):
                    r.add_note(f"systems[{k}]")
                raise r
    return results


def _square_matrix(name, value):
    """A matrix argument of poles as a 2-d numpy array of finite numbers ([] is 0 x 0);
    TypeError or ValueError naming it otherwise."""
    import numpy as np

    try:
        M = np.asarray(value)
    except ValueError as e:
        raise ValueError(f"{name} is not a matrix of numbers: {e}") from None
    if M.dtype.kind == "O" and M.size and all(isinstance(x, numbers.Number) for x in M.flat):
        # Python numbers (Fraction, Decimal, int beyond 64 bits), as zeros takes them.
        for dtype in (float, complex):
            try:
                M = M.astype(dtype)
                break
            except OverflowError:
                raise ValueError(f"{name} has an entry beyond the range of doubles") from None
            except (TypeError, ValueError):
                pass
    if M.dtype.kind not in "biufc":
        raise TypeError(f"{name} must hold numbers, not numpy dtype {M.dtype}")
    if M.ndim == 1 and M.size == 0:
        M = M.reshape(0, 0)
    M = np.atleast_2d(M)
    if M.ndim != 2 or M.shape[0] != M.shape[1]:
        raise ValueError(f"{name} must be a square matrix, not of shape {M.shape}")
    if not np.all(np.isfinite(M)):
        raise ValueError(f"{name} has entries that are not finite")
    return M


def poles(A, E=None):
    """Poles of a system: the eigenvalues of A, or the finite generalized eigenvalues
    of the pencil (A, E).

    Parameters
    ----------
    A : array_like or system object
        The state matrix, or an object with an ``A`` attribute (and ``E`` where
        present), as :func:`zeros` takes.
    E : array_like, optional
        The descriptor matrix; None or empty means a standard system.

    Returns
    -------
    numpy.ndarray
        The poles, 1-d, in LAPACK's order. An eigenvalue of the pencil counts as
        infinite, and is left out, when its beta is at the level of rounding in E
        (``|beta| <= n * eps * ||E||_F``).
    """
    import numpy as np

    if _is_system(A):
        _, _, _, _, sE, _ = _system_matrices(A)
        A = A.A if hasattr(A, "A") else A.a
        E = sE if E is None else E
    A = _square_matrix("A", A)
    if A.size == 0:
        return np.zeros(0, dtype=complex)
    if E is None or np.size(E) == 0:
        return np.linalg.eigvals(A)
    from scipy.linalg import eigvals

    E = _square_matrix("E", E)
    if E.shape != A.shape:
        raise ValueError(f"E must have the shape of A {A.shape}, not {E.shape}")
    alpha, beta = eigvals(A, E, homogeneous_eigvals=True)
    finite = np.abs(beta) > A.shape[0] * np.finfo(float).eps * np.linalg.norm(E)
    return alpha[finite] / beta[finite]


def read_system(text, name="<system>"):
    """The system in the text of a system file, read by the pelzar tool's own reader.

    Parameters
    ----------
    text : str or bytes
        A JSON object ``{"A": M, "B": M, "C": M, "D": M, "E": M, "tol": T}`` as the
        pelzar tool reads it.
    name : str, optional
        What the error messages call the text.

    Returns
    -------
    System
        The matrices as 2-d numpy arrays (complex where the file makes them complex),
        E None for a standard system, and tol.

    Raises
    ------
    SystemFileError
        The reader refused the text; the message is the tool's.
    """
    if isinstance(text, str):
        text = text.encode("utf-8", "surrogateescape")
    elif not isinstance(text, (bytes, bytearray, memoryview)):
        raise TypeError(f"text must be str or bytes, not {type(text).__name__}")
    if not isinstance(name, str):
        raise TypeError(f"name must be str, not {type(name).__name__}")
    A, B, C, D, E, tol = _pelzar._read_system(bytes(text), name)
    return System(A, B, C, D, None if E.size == 0 else E, tol)


def load_system(path):
    """Reads a system file (see :func:`read_system`).

    Parameters
    ----------
    path : str or os.PathLike
        The file; ``"-"`` reads standard input.

    Returns
    -------
    System
        As :func:`read_system` returns it.

    Raises
    ------
    SystemFileError
        The file cannot be opened or read, or the reader refused it.
    """
    import os
    import sys

    if path == "-":
        name = "<stdin>"
        try:
            data = sys.stdin.buffer.read()
        except OSError as e:
            raise SystemFileError(f"{name}: cannot read: {e.strerror or e}") from None
    else:
        name = os.fspath(path)
        try:
            with open(name, "rb") as f:
                data = f.read()
        except OSError as e:
            raise SystemFileError(f"{name}: cannot open: {e.strerror or e}") from None
    return read_system(data, name)


def _is_discrete(system):
    """Whether a system object is a discrete-time one: a ``dt`` that is a sampling time
    (scipy.signal, python-control: None or 0 is continuous), or harold's sampling set
    ``"Z"``."""
    dt = getattr(system, "dt", None)
    if dt is not None and not isinstance(dt, (str, bytes)):
        try:
            if dt is True or float(dt) > 0:
                return True
        except (TypeError, ValueError):
            pass
    return getattr(system, "SamplingSet", None) == "Z"


def plot(A, B=None, C=None, D=None, E=None, tol=None, *, ax=None, check=True, grid=False, discrete=None,
         unit_circle=None, title=None):
    """Draws the zeros and poles of a system in the complex plane.

    Parameters
    ----------
    A, B, C, D, E, tol
        The system, as :func:`zeros` takes it (matrices or a system object).
    ax : matplotlib.axes.Axes, optional
        The axes to draw on (keyword only); None means pyplot's current axes.
    check : bool, optional
        True (the default) checks the zeros as ``zeros(..., check=True)`` does and
        draws those that the data do not determine (``uncertain``) hollow and grey,
        with a legend entry of their own; False draws every zero alike.
    grid : bool, optional
        Draw the grid of a pole-zero map: lines of constant damping ratio and arcs of
        constant natural frequency for a continuous-time system, the unit circle for a
        discrete-time one.
    discrete : bool, optional
        Whether the system is a discrete-time one; None (the default) takes it from a
        system object (a ``dt`` that is a sampling time, or harold's ``SamplingSet``
        ``"Z"``), and matrices are continuous-time.
    unit_circle : bool, optional
        Draw the unit circle; None (the default) draws it where ``grid`` does.
    title : str, optional
        Title of the axes.

    Returns
    -------
    PoleZeroPlot
        The named tuple ``(ax, zeros, poles, uncertain)``: the axes, the zeros and the
        poles drawn (complex128), and one bool per zero (None when not checked).
        Coincident points are drawn once, with their multiplicity written beside the
        mark; the legend counts every point.

    Raises
    ------
    Error, TypeError, ValueError, MemoryError
        As :func:`zeros`.

    Examples
    --------
    >>> import matplotlib.pyplot as plt
    >>> import pelzar
    >>> fig, ax = plt.subplots()
    >>> drawn = pelzar.plot([[0, 1], [-2, -3]], [[0], [1]], [[3, 1]], 0, ax=ax, grid=True)
    >>> drawn.zeros, drawn.poles
    (array([-3.+0.j]), array([-1.+0.j, -2.+0.j]))
    """
    from .plotting import plot_system

    if discrete is None:
        discrete = B is None and C is None and _is_system(A) and _is_discrete(A)
    options = {}
    for name, value in (("check", check), ("grid", grid), ("discrete", discrete)):
        options[name] = value if value is False or value is True else _flag(name, value)
    if unit_circle is not None:
        options["unit_circle"] = unit_circle if unit_circle is False or unit_circle is True else _flag(
            "unit_circle", unit_circle)
    if title is not None and not isinstance(title, str):
        raise TypeError(f"title must be a str or None, not {type(title).__name__}")
    A, B, C, D, E, tol = _resolve("plot", A, B, C, D, E, tol)
    return plot_system(A, B, C, D, E, tol, ax=ax, title=title, **options)


from .plotting import PoleZeroPlot  # noqa: E402


__all__ = [
    "Error", "SystemFileError", "System", "ZerosResult", "zeros", "zeros_many", "poles",
    "read_system", "load_system", "plot", "PoleZeroPlot", "module_path", "__version__",
]
