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

import numbers as _numbers
import operator as _operator
from collections import namedtuple as _namedtuple


class Error(ValueError):
    """A request the zeros module refused.

    Attributes
    ----------
    id : str
        The module's identifier, for example ``"vantor:SizeMismatch"``.
    message : str
        The module's message, unchanged.
    detail : str or None
        For a size or finiteness error, what it is about: the shapes involved
        (``"A is 2×2, B is 2×1, C is 1×2, D is 1×2 (D must be 1×1)"``) or the first
        entry at fault (``"B(2,1) is Inf"``); None otherwise.

    The text of the exception is the message, and the detail on a second line.
    """

    def __init__(self, id, message, detail=None):
        super().__init__(message if detail is None else f"{message}\n{detail}")
        self.id = id
        self.message = message
        self.detail = detail

    def __repr__(self):
        if self.detail is None:
            return f"pelzar.Error({self.id!r}, {self.message!r})"
        return f"pelzar.Error({self.id!r}, {self.message!r}, {self.detail!r})"

    def __reduce__(self):
        return (type(self), (self.id, self.message, self.detail))


class SystemFileError(ValueError):
    """A system file that the reader refuses.

    The text names the file (``<stdin>`` for standard input), the line and column for
    malformed JSON, and what is wrong, exactly as the pelzar tool reports it.
    """


class ZerosResult(_namedtuple("ZerosResult", ["zeros", "rank"])):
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
    errors : numpy.ndarray or None
        With ``check=True``: per zero, ``float64``, a bound on its error for the data as
        given (the backward error a stable reduction leaves, or the residual if larger,
        times the zero's condition, both from the pencil's null vectors at the zero);
        first-order, so for a multiple zero about the spread of its computed copies;
        otherwise None.
    uncertain : numpy.ndarray or None
        With ``check=True``: per zero, ``bool``, True where the sensitivity exceeds 0.1,
        a zero that the data do not determine (a numerically infinite zero above all),
        or where the error bound exceeds a tenth of ``max(1, |z|)``, and every zero of a
        rank-uncertain answer; otherwise None.
    directions : list or None
        With ``directions=True``: per zero a pair ``(x, u)`` of ``complex128`` arrays,
        the state and input parts of the unit right null vector of the system pencil at
        the zero: ``(A - zE) x + B u = 0`` and ``C x + D u = 0``; otherwise None.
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
    errors = None
    uncertain = None
    rank_uncertain = None
    independent_rank = None
    directions = None

    def __repr__(self):
        text = super().__repr__()
        if self.uncertain is None:
            return text
        return (f"{text[:-1]}, residuals={self.residuals!r}, sensitivities={self.sensitivities!r}, "
                f"errors={self.errors!r}, uncertain={self.uncertain!r}, "
                f"rank_uncertain={self.rank_uncertain!r}, independent_rank={self.independent_rank!r})")


class System(_namedtuple("System", ["A", "B", "C", "D", "E", "tol"])):
    """A system as read from a system file: the matrices as numpy arrays (``E`` is
    None for a standard system) and the file's tolerance.

    It is a system object for :func:`zeros`, :func:`poles` and :func:`plot`, whose
    ``tol`` they use unless given another; ``pelzar.zeros(*system)`` works too.
    """

    __slots__ = ()


from . import _pelzar  # noqa: E402  (needs the types above)
from . import _transfer  # noqa: E402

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


def _resolve(function, A, B, C, D, E, tol, num=None, den=None):
    """The six inputs of one request from zeros' or plot's arguments, and whether they
    realize a transfer function (whose zeros are those of its minimal realization)."""
    if num is not None or den is not None:
        given = [n for n, x in (("A", A), ("B", B), ("C", C), ("D", D), ("E", E)) if x is not None]
        if given:
            raise TypeError(f"{function}(): num and den are given with {', '.join(given)}; give a transfer "
                            f"function or a state-space system, not both")
        if num is None or den is None:
            raise TypeError(f"{function}(): {'num' if num is None else 'den'} missing beside "
                            f"{'den' if num is None else 'num'}")
        return (*_transfer.realization(num, den), None, tol, True)
    if B is None and C is None and A is not None:
        if _is_system(A) or _transfer.is_transfer_function(A):
            if D is not None:
                raise TypeError(f"{function}(): D is given with a system object, which carries its own")
            if not _is_system(A):
                if E is not None:
                    raise TypeError(f"{function}(): E is given with a transfer function")
                return (*_transfer.state_space_of(A), None, tol, True)
            sA, sB, sC, sD, sE, stol = _system_matrices(A)
            return sA, sB, sC, sD, sE if E is None else E, stol if tol is None else tol, False
    if A is None:
        raise TypeError(f"{function}(): no system given; give A, B, C (and D), a system object, a transfer "
                        f"function object, or num and den")
    if B is None or C is None:
        missing = " and ".join(n for n, x in (("B", B), ("C", C)) if x is None)
        raise TypeError(
            f"{function}(): {missing} missing; give A, B, C (and D), a system object with "
            f"A, B, C and D attributes or a transfer function, not {type(A).__name__}"
        )
    return A, B, C, D, E, tol, False


KINDS = ("invariant", "transmission", "input-decoupling", "output-decoupling")


def _kind(kind):
    """The kind= argument, checked: one of KINDS."""
    if not isinstance(kind, str):
        raise TypeError(f"kind must be a str, one of {', '.join(KINDS)}; not {type(kind).__name__}")
    if kind not in KINDS:
        raise ValueError(f"kind must be one of {', '.join(KINDS)}, not {kind!r}")
    return kind


def _transmission(A, B, C, D, tol):
    """A realization of a transfer function reduced to its minimal part, whose
    invariant zeros are the function's zeros."""
    return _transfer.minimal(A, B, C, D, _rank_tolerance(tol))


def _transfer_request(A, B, C, D, tol, kind):
    """(A, B, C, D, kind) of the request for a transfer function's zeros, given its
    realization: the module's transmission zeros (its minimal realization, SLICOT's
    tb01pd) for a real one; for a complex one, which that reduction does not take, the
    invariant zeros of the minimal part found here. kind must be one of the two that a
    transfer function has."""
    if kind not in ("invariant", "transmission"):
        raise ValueError(f"kind {kind!r} needs a state-space system: a transfer function has no decoupling zeros "
                         f"of its own, only those of a realization")
    import numpy as np

    if all(np.asarray(M).dtype.kind != "c" for M in (A, B, C, D)):
        return A, B, C, D, "transmission"
    return (*_transmission(A, B, C, D, tol), "invariant")


def _run_requests(requests, workers, check, kind):
    """The results of zeros_many's requests (A, B, C, D, E, tol[, kind]), in order: one
    pool run per kind of zeros asked for (a request's own kind, else kind)."""
    kinds = [r[6] if len(r) > 6 else kind for r in requests]
    if all(k == kind for k in kinds):
        return _pelzar._zeros_many([r[:6] for r in requests], workers, check, kind)
    results = [None] * len(requests)
    for which in sorted(set(kinds)):
        picked = [k for k, x in enumerate(kinds) if x == which]
        for k, r in zip(picked, _pelzar._zeros_many([requests[k][:6] for k in picked], workers, check, which)):
            results[k] = r
    return results


def _rank_tolerance(tol):
    """tol as the minimal realization's rank tolerance; an unusable one is left for the
    module to refuse (None here)."""
    if tol is None or isinstance(tol, bool):
        return None
    try:
        value = float(tol)
    except (TypeError, ValueError):
        return None
    return value if 0.0 <= value <= 1.0 else None


def zeros(A=None, B=None, C=None, D=None, E=None, tol=None, *, check=False, kind="invariant", num=None, den=None,
          directions=False):
    """Finite zeros (invariant by default) and normal rank of a linear system.

    Parameters
    ----------
    A : array_like, system object or transfer-function object
        The n x n state matrix, or an object with attributes ``A``, ``B``, ``C`` and
        ``D`` (and ``E`` where present), such as a scipy.signal ``StateSpace``, a
        state-space object of another control library or a :class:`System`; or a
        transfer function: an object with a ``to_ss()`` method (scipy.signal's
        ``TransferFunction``, ``ZerosPolesGain``, ``lti``) or with ``num`` and ``den``
        attributes (per channel ``num[i][j]``, or 1 x k rows). With an object, B, C and D are not given.
    B, C : array_like
        The n x m input and p x n output matrices.
    D : array_like, optional
        The p x m feedthrough matrix; None, ``[]`` or 0 means all zeros.
    E : array_like, optional
        The n x n descriptor matrix; None or an empty matrix means a standard system.
    tol : float, optional
        Tolerance in [0, 1] for the rank decisions; None (the default) means 0, the
        reduction's own default (for a :class:`System`, the file's tol).
    check : bool, optional
        True adds each zero's residual, sensitivity, error bound and verdict
        (``uncertain``) to the result, as ``pelzar zeros --check`` computes them: four
        more module calls on perturbed copies of the data and the pencil's null vectors
        at each zero.
    kind : str, optional
        Which zeros: ``"invariant"`` (the default: where the system pencil
        [A - sE, B; C, D] drops below its normal rank, decoupling zeros included),
        ``"transmission"`` (the zeros of the transfer function: the invariant zeros of a
        minimal realization, real systems only), ``"input-decoupling"`` (where
        [A - sE, B] loses rank: the uncontrollable modes) or ``"output-decoupling"``
        (where [A - sE; C] loses rank: the unobservable modes). With ``check=True``
        each zero is checked against the pencil it is a zero of. The rank is always the
        normal rank of the system's transfer function.
    num, den : polynomial or table of polynomials, optional
        A transfer function instead of A, B, C, D: coefficients, highest power first,
        of one numerator and denominator (SISO), or p x m lists of lists of them (MIMO;
        den may be one polynomial common to all); each entry must be proper.
    directions : bool, optional
        True adds each zero's direction (``.directions``), as ``pelzar zeros
        --directions`` computes it.

    A transfer function (num and den, or a transfer-function object) gives its
    transmission zeros whatever kind says (``"invariant"`` or ``"transmission"``; the
    decoupling kinds are refused): the invariant zeros of a minimal realization, so that
    a factor common to a numerator and its denominator cancels and is no zero. A real
    one goes to the module as ``kind="transmission"`` on its companion-form
    realization; a complex one is reduced to its minimal part here first. A state-space
    system gives the kind asked for, invariant zeros (decoupling zeros included) by
    default.

    Each matrix may be anything numpy turns into an array of numbers, real or complex,
    of any memory order or stride; a scalar is 1 x 1, a 1-d sequence one row (a 1-d B
    one column) and ``[]`` is 0 x 0. D left out, None, ``[]``, a 0-size array or a
    scalar 0 is the p x m zero matrix; ``[]`` (or a 0-size array) for B or C is n x 0 or
    0 x n, so ``zeros(A, B, [], [])`` gives the uncontrollable modes; a nonzero scalar D
    fits one input and one output only.

    Returns
    -------
    ZerosResult
        The named tuple ``(zeros, rank)``: the zeros as a 1-d ``float64`` array when
        all are real, ``complex128`` otherwise, in the eigenvalue routine's order, and
        the normal rank as an int; with ``check=True`` also ``.residuals``,
        ``.sensitivities``, ``.errors`` and ``.uncertain``, one per zero; with
        ``directions=True`` also ``.directions``.

    Raises
    ------
    Error
        The module refused the request (sizes that do not fit, a tolerance outside
        [0, 1], non-finite entries, a complex descriptor system); ``.id`` holds its
        identifier, ``.message`` its message and ``.detail`` the shapes or entry a size
        or finiteness error is about.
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
    >>> pelzar.zeros(num=[1, 3], den=[1, 3, 2]).zeros   # (s + 3) / ((s + 1)(s + 2))
    array([-3.])
    >>> pelzar.zeros(num=[1, 1], den=[1, 3, 2]).zeros   # (s + 1) cancels
    array([], dtype=float64)
    """
    transfer = False
    if B is None or C is None or num is not None or den is not None:
        A, B, C, D, E, tol, transfer = _resolve("zeros", A, B, C, D, E, tol, num, den)
    if check is not False and check is not True:
        check = _flag("check", check)
    if directions is not False and directions is not True:
        directions = _flag("directions", directions)
    if kind != "invariant":
        kind = _kind(kind)
    if transfer:
        A, B, C, D, kind = _transfer_request(A, B, C, D, tol, kind)
    return _zeros(A, B, C, D, E, tol, check, kind, directions)


def _flag(name, value):
    """A bool argument: True, False or a numpy bool scalar; TypeError naming it otherwise."""
    if type(value).__name__ == "bool_" and getattr(value, "ndim", None) == 0:
        return bool(value)
    raise TypeError(f"{name} must be True or False, not {type(value).__name__}")


# The most worker threads zeros_many starts (the extension's own bound).
_MAX_WORKERS = 1 << 16


def zeros_many(systems, *args, workers=None, tol=None, check=False, raise_errors=False, kind="invariant"):
    """Zeros of many systems, computed on a pool of native threads.

    ``zeros_many(systems[, workers])`` takes the systems one by one;
    ``zeros_many(A, B, C, D[, E])`` takes them as stacked arrays.

    Parameters
    ----------
    systems : iterable
        Each a tuple ``(A, B, C)``, ``(A, B, C, D)``, ``(A, B, C, D, E)`` or
        ``(A, B, C, D, E, tol)`` (the arguments of :func:`zeros`), or a system or
        transfer-function object as :func:`zeros` takes (a transfer function gives its
        transmission zeros, as there).
    A, B, C, D, E : array_like
        Stacks of K systems' matrices: A of shape (K, n, n), B (K, n, m), C (K, p, n),
        D (K, p, m) and E (K, n, n); one of two dimensions serves all K systems, D None
        is zero and E None (the default) makes them standard systems. System k is
        ``(A[k], B[k], C[k], D[k], E[k])``; workers, tol, check, kind and raise_errors
        are then given by name.
    workers : int, optional
        Number of threads; None (the default) uses every core the process may run on.
    tol : float, optional
        Tolerance for the systems that carry none of their own (None means 0).
    check : bool, optional
        True adds each zero's residual, sensitivity and verdict to every result, as
        ``zeros(..., check=True)`` does (four more module calls per system, on the same
        worker).
    kind : str, optional
        Which zeros of every system, as :func:`zeros` takes it.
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
    The matrices are looked at first, with the GIL; the workers copy them and call the
    module without it, while the calling thread builds the results as they come in, so
    other Python threads go on meanwhile. The results equal those of :func:`zeros`
    called one by one.
    """
    if len(args) >= 3:
        if len(args) > 4:
            raise TypeError(f"zeros_many takes the stacks A, B, C, D[, E], not {len(args) + 1} arrays")
        stacks = (systems,) + tuple(args) + (None,) * (4 - len(args))
    elif len(args) == 1:
        if workers is not None:
            raise TypeError("zeros_many got workers twice")
        stacks, workers = None, args[0]
    elif args:
        raise TypeError("zeros_many takes systems[, workers] or the stacks A, B, C, D[, E]")
    else:
        stacks = None
    if check is not False and check is not True:
        check = _flag("check", check)
    if raise_errors is not False and raise_errors is not True:
        raise_errors = _flag("raise_errors", raise_errors)
    if kind != "invariant":
        kind = _kind(kind)
    if workers is not None:
        try:
            if isinstance(workers, bool):
                raise TypeError
            workers = _operator.index(workers)
        except TypeError:
            raise TypeError(f"workers must be a whole number or None, not {type(workers).__name__}") from None
        if not 1 <= workers <= _MAX_WORKERS:
            raise ValueError(f"workers must be from 1 to {_MAX_WORKERS}, not {workers}")
    if stacks is not None:
        results = _pelzar._zeros_stacked(*stacks, tol, workers or 0, check, kind)
        if raise_errors:
            _raise_first_error(results)
        return results
    requests = [_request(k, s, tol, kind) for k, s in enumerate(systems)]
    results = _run_requests(requests, workers or 0, check, kind)
    if raise_errors:
        _raise_first_error(results)
    return results


def _raise_first_error(results):
    """Raises the first Error among results, with a note naming its index."""
    for k, r in enumerate(results):
        if isinstance(r, Error):
            if hasattr(r, "add_note"):
                r.add_note(f"systems[{k}]")
            raise r


def _request(k, s, tol, kind="invariant"):
    """The six inputs of systems[k] of zeros_many (a tuple of zeros' arguments, a system
    object), or for a transfer function seven: its realization and the kind of zeros
    that give its own (see _transfer_request)."""
    if isinstance(s, (tuple, list)) and not isinstance(s, System):
        if not 3 <= len(s) <= 6:
            raise TypeError(f"systems[{k}] must be (A, B, C[, D[, E[, tol]]]) or a system object, "
                            f"not a sequence of {len(s)}")
        A, B, C, D, E, t = (tuple(s) + (None, None, None))[:6]
        return A, B, C, D, E, tol if t is None else t
    if _is_system(s):
        A, B, C, D, E, t = _system_matrices(s)
        return A, B, C, D, E, tol if t is None else t
    if _transfer.is_transfer_function(s):
        try:
            A, B, C, D, which = _transfer_request(*_transfer.state_space_of(s), tol, kind)
        except (TypeError, ValueError) as e:
            raise type(e)(f"systems[{k}]: {e}") from None
        return A, B, C, D, None, tol, which
    raise TypeError(f"systems[{k}] must be (A, B, C[, D[, E[, tol]]]) or a system object with "
                    f"A, B, C and D attributes or a transfer function, not {type(s).__name__}")


def _square_matrix(name, value):
    """A matrix argument of poles as a 2-d numpy array of finite numbers ([] is 0 x 0);
    TypeError or ValueError naming it otherwise."""
    import numpy as np

    try:
        M = np.asarray(value)
    except ValueError as e:
        raise ValueError(f"{name} is not a matrix of numbers: {e}") from None
    if M.dtype.kind == "O" and M.size and all(isinstance(x, _numbers.Number) for x in M.flat):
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


def poles(A=None, E=None, *, num=None, den=None):
    """Poles of a system: the eigenvalues of A, or the finite generalized eigenvalues
    of the pencil (A, E).

    Parameters
    ----------
    A : array_like, system object or transfer-function object
        The state matrix, or an object with an ``A`` attribute (and ``E`` where
        present), as :func:`zeros` takes; or a transfer function, whose poles are those
        of its minimal realization (a factor common to a numerator and its denominator
        cancels).
    E : array_like, optional
        The descriptor matrix; None or empty means a standard system.
    num, den : polynomial or table of polynomials, optional
        A transfer function instead of A, as :func:`zeros` takes it.

    Returns
    -------
    numpy.ndarray
        The poles, 1-d, in LAPACK's order. An eigenvalue of the pencil counts as
        infinite, and is left out, when its beta is at the level of rounding in E
        (``|beta| <= n * eps * ||E||_F``).

    Examples
    --------
    >>> import pelzar
    >>> pelzar.poles(num=[1, 1], den=[1, 3, 2])   # (s + 1) / ((s + 1)(s + 2))
    array([-2.])
    """
    import numpy as np

    if num is not None or den is not None or (A is not None and not _is_system(A)
                                               and _transfer.is_transfer_function(A)):
        sA, sB, sC, sD, _, _, _ = _resolve("poles", A, None, None, None, E, None, num, den)
        A = _transmission(sA, sB, sC, sD, None)[0]
    elif _is_system(A):
        _, _, _, _, sE, _ = _system_matrices(A)
        A = A.A if hasattr(A, "A") else A.a
        E = sE if E is None else E
    elif A is None:
        raise TypeError("poles(): no system given; give A, a system object, a transfer function object, "
                        "or num and den")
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


class ZpkResult(_namedtuple("ZpkResult", ["zeros", "poles", "gain"])):
    """The result of :func:`zpk`: a named tuple ``(zeros, poles, gain)``.

    For a SISO system, ``G(s) = gain * prod(s - zeros) / prod(s - poles)``: the zeros and
    poles of its minimal realization (1-d arrays) and the gain, a float (a complex for a
    complex system). For a p x m system, each channel's own: ``zeros[i][j]`` and
    ``poles[i][j]`` (lists of lists of 1-d arrays) and ``gain[i, j]`` (a p x m array)
    describe ``G[i, j](s)`` alone, from the minimal realization of that channel.

    Attributes
    ----------
    system_zeros : numpy.ndarray
        The zeros of the system as a whole, as :func:`zeros` gives them (the invariant
        zeros of a state-space system, the transmission zeros of a transfer function).
        For a MIMO system these are not the channels' zeros: a channel's zeros are those
        of one entry of the transfer-function matrix.
    """

    system_zeros = None


def zpk(A=None, B=None, C=None, D=None, E=None, tol=None, *, num=None, den=None):
    """Zeros, poles and gain of a system's transfer function.

    Parameters
    ----------
    A, B, C, D, E, tol, num, den
        The system, as :func:`zeros` takes it (matrices, a system or transfer-function
        object, or num and den). A descriptor system needs a nonsingular E (it is then
        the standard system (E^-1 A, E^-1 B, C, D)).

    Returns
    -------
    ZpkResult
        ``(zeros, poles, gain)``: for a SISO system ``G(s) = gain * prod(s - z) /
        prod(s - p)`` over the finite zeros and poles of its minimal realization (so a
        factor common to numerator and denominator appears in neither), the gain a
        float (complex for a complex system); for a p x m system p x m lists of lists
        of each channel's zeros and poles and a p x m array of gains, with the
        system's own zeros in ``.system_zeros``.

    Raises
    ------
    Error, TypeError, ValueError, MemoryError
        As :func:`zeros`; ValueError also for a descriptor system with a singular E.

    Examples
    --------
    >>> import pelzar
    >>> z, p, k = pelzar.zpk(num=[2, 6], den=[1, 3, 2])   # 2 (s + 3) / ((s + 1)(s + 2))
    >>> z, [round(x, 12) for x in sorted(p)], k
    (array([-3.]), [-2.0, -1.0], 2.0)
    """
    import numpy as np

    transfer = False
    if B is None or C is None or num is not None or den is not None:
        A, B, C, D, E, tol, transfer = _resolve("zpk", A, B, C, D, E, tol, num, den)
    system_zeros = zeros(A, B, C, D, E, tol, num=None).zeros if not transfer else None
    # The module accepted the system, so its shapes fit, read as the binding reads them.
    A, B, C = _matrix_of(A), _matrix_of(B), _matrix_of(C)
    p, m = C.shape[0], B.shape[1]
    D = None if D is None else _matrix_of(D)
    if D is None or (D.size <= 1 and (p, m) != D.shape and not np.any(D)):
        D = np.zeros((p, m), dtype=np.result_type(B, C))
    if E is not None and np.size(E):
        E = _square_matrix("E", E)
        if E.shape != A.shape:
            raise ValueError(f"E must have the shape of A {A.shape}, not {E.shape}")
        if np.linalg.matrix_rank(E) < E.shape[0]:
            raise ValueError("E is singular: zpk takes a descriptor system only with a nonsingular E")
        A, B = np.linalg.solve(E, A), np.linalg.solve(E, B)
    if transfer:
        rA, rB, rC, rD, which = _transfer_request(A, B, C, D, tol, "transmission")
        system_zeros = zeros(rA, rB, rC, rD, None, tol, kind=which).zeros
    channels = [[None] * m for _ in range(p)]
    for i in range(p):
        for j in range(m):
            Am, Bm, Cm, Dm = _transmission(A, B[:, j:j + 1], C[i:i + 1, :], D[i:i + 1, j:j + 1], tol)
            z = zeros(Am, Bm, Cm, Dm, None, tol).zeros
            pl = np.linalg.eigvals(Am) if Am.size else np.zeros(0, dtype=complex)
            pl = pl.real if np.all(pl.imag == 0) else pl
            k = _transfer.real_if_real(_transfer.gain(Am, Bm, Cm, Dm, z.size), A, B, C, D)
            channels[i][j] = (z, pl, k)
    if p == m == 1:
        result = ZpkResult(*channels[0][0])
    else:
        gains = np.array([[c[2] for c in row] for row in channels])
        result = ZpkResult([[c[0] for c in row] for row in channels], [[c[1] for c in row] for row in channels],
                           gains)
    result.system_zeros = system_zeros
    return result


def _matrix_of(value):
    """A matrix argument as a 2-d numpy array, shaped as the binding hands it to the
    module (a scalar is 1 x 1, [] 0 x 0, a 1-d sequence a row)."""
    import numpy as np

    M = np.asarray(value)
    if M.dtype.kind == "O":
        M = M.astype(complex if any(isinstance(x, complex) for x in M.flat) else float)
    if M.ndim == 1:
        M = M.reshape(0, 0) if M.size == 0 else M.reshape(1, -1)
    return np.atleast_2d(M)


def read_system(text, name="<system>"):
    """The system in the text of a system file, read by the pelzar tool's own reader.

    Parameters
    ----------
    text : str or bytes
        A JSON object ``{"A": M, "B": M, "C": M, "D": M, "E": M, "tol": T}`` as the
        pelzar tool reads it, or the bytes of a MAT-file of level 5 or 7.3 (told apart
        by its header).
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
    """Reads a system file, JSON or MAT-file (told apart by its content, a level 4
    MAT-file by its name ending in .mat), with the pelzar tool's own readers (see
    :func:`read_system`).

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
        if isinstance(name, bytes):
            name = os.fsdecode(name)
        A, B, C, D, E, tol = _pelzar._load_system(name)
        return System(A, B, C, D, None if E.size == 0 else E, tol)
    return read_system(data, name)


def _json_entry(x):
    """One entry as the system-file format writes it: a real number, a pair [re, im] for a
    complex one, "Inf", "-Inf" or "NaN" for those that JSON cannot hold."""
    import math

    if isinstance(x, complex):
        return [_json_entry(x.real), _json_entry(x.imag)]
    if math.isfinite(x):
        return x
    return "NaN" if math.isnan(x) else ("Inf" if x > 0 else "-Inf")


def _json_matrix(name, value):
    """A matrix as a list of rows for the system file; {"rows": r, "cols": c} for an
    empty one, so that its shape survives."""
    import numpy as np

    try:
        M = _matrix_of(value)
    except (TypeError, ValueError) as e:
        raise type(e)(f"{name} is not a matrix of numbers: {e}") from None
    if M.dtype.kind not in "biufc":
        raise TypeError(f"{name} must hold numbers, not numpy dtype {M.dtype}")
    if M.ndim != 2:
        raise ValueError(f"{name} must be a matrix, not of shape {M.shape}")
    if M.size == 0:
        return {"rows": M.shape[0], "cols": M.shape[1]}
    complex_ = M.dtype.kind == "c"
    M = M.astype(complex if complex_ else float)
    return [[_json_entry(complex(x) if complex_ else float(x)) for x in row] for row in M.tolist()]


def write_system(file, system, *, tol=None):
    """Writes a system as one line of the pelzar tool's JSON: a system file that
    :func:`load_system` reads back exactly, and a line of a batch file.

    Parameters
    ----------
    file : str, os.PathLike or file object
        A path (the file is replaced) or a text or binary file object open for
        writing, to which the line is appended (so that calls in turn write a batch).
    system : system object or tuple
        A :class:`System`, an object with A, B, C (D, E) attributes, a transfer
        function (written as its minimal realization, whose invariant zeros are the
        function's zeros) or a tuple ``(A, B, C[, D[, E[, tol]]])``.
    tol : float, optional
        The tolerance to write; None writes the system's own, if it has one.

    Complex entries are written as pairs ``[re, im]`` (so a complex matrix stays complex
    even where its imaginary parts are 0), non-finite ones as ``"Inf"``, ``"-Inf"`` and
    ``"NaN"``, real ones with every digit needed to read back the same double; an empty
    matrix as ``{"rows": r, "cols": c}``; D left out as the zero matrix of its shape.

    Returns
    -------
    str
        The line written, with its newline.

    Examples
    --------
    >>> import io, pelzar
    >>> out = io.StringIO()
    >>> line = pelzar.write_system(out, ([[0, 1], [-2, -3]], [[0], [1]], [[3, 1j]]))
    >>> line
    '{"A": [[0.0, 1.0], [-2.0, -3.0]], "B": [[0.0], [1.0]], "C": [[[3.0, 0.0], [0.0, 1.0]]], "D": {"rows": 1, "cols": 1}}\\n'
    >>> pelzar.read_system(out.getvalue()).C
    array([[3.+0.j, 0.+1.j]])
    """
    import json
    import os

    if isinstance(system, (tuple, list)) and not isinstance(system, System):
        if not 3 <= len(system) <= 6:
            raise TypeError(f"system must be (A, B, C[, D[, E[, tol]]]) or a system object, not a sequence of "
                            f"{len(system)}")
        A, B, C, D, E, t = (tuple(system) + (None, None, None))[:6]
    elif _is_system(system):
        A, B, C, D, E, t = _system_matrices(system)
    elif _transfer.is_transfer_function(system):
        (A, B, C, D), E, t = _transmission(*_transfer.state_space_of(system), tol), None, None
    else:
        raise TypeError(f"system must be (A, B, C[, D[, E[, tol]]]), a system object or a transfer function, "
                        f"not {type(system).__name__}")
    t = t if tol is None else tol
    fields = {"A": _json_matrix("A", A), "B": _json_matrix("B", B), "C": _json_matrix("C", C)}
    if D is None:
        rows = len(fields["C"]) if isinstance(fields["C"], list) else fields["C"]["rows"]
        cols = len(fields["B"][0]) if isinstance(fields["B"], list) else fields["B"]["cols"]
        fields["D"] = {"rows": rows, "cols": cols}
    else:
        fields["D"] = _json_matrix("D", D)
    if E is not None and _matrix_of(E).size:
        fields["E"] = _json_matrix("E", E)
    if t is not None:
        if isinstance(t, bool) or not isinstance(t, _numbers.Real):
            raise TypeError(f"tol must be a real number or None, not {type(t).__name__}")
        fields["tol"] = _json_entry(float(t))
    line = json.dumps(fields, allow_nan=False) + "\n"
    if isinstance(file, (str, bytes, os.PathLike)):
        with open(file, "w", encoding="utf-8") as f:
            f.write(line)
    elif hasattr(file, "write"):
        try:
            file.write(line)
        except TypeError:
            file.write(line.encode("utf-8"))
    else:
        raise TypeError(f"file must be a path or a file object, not {type(file).__name__}")
    return line


def _is_discrete(system):
    """Whether a system object is a discrete-time one: a ``dt`` that is a sampling time
    (None or 0 is continuous), or a ``SamplingSet`` attribute ``"Z"``."""
    dt = getattr(system, "dt", None)
    if dt is not None and not isinstance(dt, (str, bytes)):
        try:
            if dt is True or float(dt) > 0:
                return True
        except (TypeError, ValueError):
            pass
    return getattr(system, "SamplingSet", None) == "Z"


def plot(*systems, ax=None, labels=None, label=None, color=None, colors=None, tol=None, check=True, grid=False,
         discrete=None, unit_circle=None, title=None, num=None, den=None, A=None, B=None, C=None, D=None, E=None):
    """Draws the zeros and poles of one or several systems in the complex plane.

    Parameters
    ----------
    *systems
        Either the matrices ``A, B, C[, D[, E[, tol]]]`` of one system, as :func:`zeros`
        takes them; or one or more system or transfer-function objects, each drawn in a
        colour of its own.
    ax : matplotlib.axes.Axes, optional
        The axes to draw on; None means pyplot's current axes. Systems drawn on the same
        axes by several calls are told apart as those of one call are.
    labels : sequence of str, optional
        One label per system, written before its legend entries.
    label : str, optional
        The label of the one system drawn.
    color, colors : matplotlib colour or sequence of them, optional
        The colour of the one system drawn, or one per system. A system drawn with a
        label or a colour, or beside others, draws its poles and zeros in one colour of
        its own (by default the next of C0, C1, C2, C4, ...); a lone system without them
        draws red poles and blue zeros.
    tol : float, optional
        Tolerance of the systems that carry none of their own (as for :func:`zeros`).
    check : bool, optional
        True (the default) checks the zeros as ``zeros(..., check=True)`` does and
        draws those that the data do not determine (``uncertain``) hollow and dashed
        (grey for a lone system), with a legend entry of their own; False draws every
        zero alike. When the check could not confirm the normal rank (the result's
        ``rank_uncertain``), every zero is drawn as uncertain. A zero at the place of a
        pole is drawn as a larger ring around the pole's cross, so that both stay
        visible.
    grid : bool, optional
        Draw the grid of a pole-zero map: lines of constant damping ratio and arcs of
        constant natural frequency, in the s-plane for a continuous-time system, or
        their images under z = exp(sT) inside the unit circle for a discrete-time one
        (natural frequencies as multiples of pi / T); labels that would overlap are
        left out.
    discrete : bool, optional
        Whether the systems are discrete-time ones; None (the default) takes it from the
        system objects (a ``dt`` that is a sampling time, or a ``SamplingSet``
        attribute ``"Z"``), and matrices are continuous-time. Systems of both kinds cannot share
        a picture.
    unit_circle : bool, optional
        Draw the unit circle; None (the default) draws it where ``grid`` does for a
        discrete-time system.
    title : str, optional
        Title of the axes.
    num, den : polynomial or table of polynomials, optional
        A transfer function instead of ``systems``, as :func:`zeros` takes it.
    A, B, C, D, E : array_like, optional
        The matrices of one system by keyword, as positional ones would be (the
        positional and keyword ones together, as for :func:`zeros`).

    Returns
    -------
    PoleZeroPlot or list of PoleZeroPlot
        For one system the named tuple ``(ax, zeros, poles, uncertain)``: the axes, the
        zeros and the poles drawn (complex128), and one bool per zero (None when not
        checked); for several systems, a list of them in the systems' order.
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
    >>> from scipy import signal
    >>> fast = signal.TransferFunction([1, 3], [1, 3, 2])
    >>> slow = signal.TransferFunction([1, 0.3], [1, 0.3, 0.02])
    >>> fig, ax = plt.subplots()
    >>> both = pelzar.plot(fast, slow, labels=["fast", "slow"], ax=ax, grid=True)
    >>> [d.zeros.real for d in both]
    [array([-3.]), array([-0.3])]
    """
    from ._plotting import plot_system

    flags = {}
    for name, value in (("check", check), ("grid", grid)):
        flags[name] = value if value is False or value is True else _flag(name, value)
    if discrete is not None and discrete is not False and discrete is not True:
        discrete = _flag("discrete", discrete)
    if unit_circle is not None and unit_circle is not False and unit_circle is not True:
        unit_circle = _flag("unit_circle", unit_circle)
    if title is not None and not isinstance(title, str):
        raise TypeError(f"title must be a str or None, not {type(title).__name__}")
    keywords = {n: x for n, x in (("A", A), ("B", B), ("C", C), ("D", D), ("E", E)) if x is not None}
    if keywords:
        # The matrices by keyword: completed from the positional ones, as a call of
        # zeros would take them.
        names = ("A", "B", "C", "D", "E")
        if len(systems) > 5:
            raise TypeError(f"plot() takes at most 6 positional matrices (A, B, C, D, E, tol) of one system, "
                            f"not {len(systems)}; ax and the options are keyword only")
        given = dict(zip(names, systems))
        twice = sorted(set(given) & set(keywords))
        if twice:
            raise TypeError(f"plot() got {', '.join(twice)} both by position and by keyword")
        given.update(keywords)
        if "A" not in given and (num is None and den is None):
            raise TypeError("plot(): A missing beside " + ", ".join(sorted(keywords)))
        systems = tuple(given.get(n) for n in names)
        while systems and systems[-1] is None:
            systems = systems[:-1]
    if num is not None or den is not None:
        if systems:
            raise TypeError("plot(): num and den are given with systems; give one or the other")
        items = [_resolve("plot", None, None, None, None, None, tol, num, den)]
        objects = [None]
    elif not systems:
        raise TypeError("plot(): no system given; give A, B, C (and D), system objects or transfer functions")
    elif _is_system(systems[0]) or _transfer.is_transfer_function(systems[0]):
        items, objects = [], list(systems)
        for k, s in enumerate(systems):
            if not (_is_system(s) or _transfer.is_transfer_function(s)):
                raise TypeError(f"plot(): systems[{k}] must be a system object or a transfer function like "
                                f"systems[0], not {type(s).__name__}")
            items.append(_resolve("plot", s, None, None, None, None, tol))
    else:
        if len(systems) > 6:
            raise TypeError(f"plot() takes at most 6 positional matrices (A, B, C, D, E, tol) of one system, "
                            f"not {len(systems)}; ax and the options are keyword only")
        A, B, C, D, E, t = (tuple(systems) + (None,) * 6)[:6]
        items = [_resolve("plot", A, B, C, D, E, tol if t is None else t)]
        objects = [None]
    count = len(items)
    labels = _per_system("labels", labels, "label", label, count, str)
    colors = _per_system("colors", colors, "color", color, count, None)
    if discrete is None:
        kinds = {o is not None and _is_discrete(o) for o in objects}
        if len(kinds) > 1:
            raise ValueError("plot(): the systems mix continuous-time and discrete-time ones; draw them apart")
        discrete = kinds.pop()
    if ax is None:
        import matplotlib.pyplot as plt

        ax = plt.gca()
    drawn = []
    for k, (A, B, C, D, E, t, transfer) in enumerate(items):
        if transfer:
            # The module's transmission zeros, and the poles of the minimal realization.
            p = poles(_transmission(A, B, C, D, t)[0])
            A, B, C, D, which = _transfer_request(A, B, C, D, t, "transmission")
        else:
            p, which = None, "invariant"
        options = dict(grid=flags["grid"], discrete=discrete, unit_circle=unit_circle, title=title,
                       label=labels[k], color=colors[k])
        if count > 1:
            options["own_color"] = True
        drawn.append(plot_system(A, B, C, D, E, t, ax=ax, check=flags["check"], kind=which, poles=p, **options))
    return drawn[0] if count == 1 else drawn


def _per_system(plural, many, singular, one, count, kind):
    """The labels or colours of count systems, from the sequence many or the single
    value one (one system only); TypeError or ValueError naming the argument otherwise."""
    if many is not None and one is not None:
        raise TypeError(f"plot(): give {plural} or {singular}, not both")
    if one is not None:
        if count != 1:
            raise ValueError(f"plot(): {singular} is for one system; give {plural} for {count}")
        many = [one]
    if many is None:
        return [None] * count
    if isinstance(many, (str, bytes)) or not hasattr(many, "__len__"):
        raise TypeError(f"{plural} must be a sequence, one per system, not {type(many).__name__}")
    many = list(many)
    if len(many) != count:
        raise ValueError(f"{plural} must hold one entry per system ({count}), not {len(many)}")
    for k, x in enumerate(many):
        name = singular if one is not None else f"{plural}[{k}]"
        if kind is str and not isinstance(x, str):
            raise TypeError(f"{name} must be a str, not {type(x).__name__}")
        if kind is None:
            from matplotlib.colors import is_color_like

            if not is_color_like(x):
                raise ValueError(f"{name} is not a matplotlib colour: {x!r}")
    return many


from ._plotting import PoleZeroPlot  # noqa: E402


__all__ = [
    "Error", "SystemFileError", "System", "ZerosResult", "ZpkResult", "KINDS", "zeros", "zeros_many", "poles", "zpk",
    "read_system", "load_system", "write_system", "plot", "PoleZeroPlot", "module_path", "__version__",
]
