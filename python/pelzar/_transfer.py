"""Transfer functions as systems: a state-space realization of numerator and
denominator polynomials, its minimal part, and the zero-pole-gain form of a system.

A realization of N(s)/D(s) built entry by entry is controllable and observable only
when no factor cancels; the zeros of a transfer function are those of its minimal
realization (its transmission zeros), so that a common factor of N and D is neither a
zero nor a pole.
"""

import numbers

import numpy as np


def _coefficients(name, value):
    """The coefficients of one polynomial, highest power first, as a 1-d array: a
    sequence of numbers, a scalar, or a 1 x k row (as some libraries hold them)."""
    try:
        c = np.asarray(value)
    except ValueError as e:
        raise ValueError(f"{name} is not a sequence of coefficients: {e}") from None
    if c.dtype.kind == "O" and c.size and all(isinstance(x, numbers.Number) for x in c.flat):
        c = c.astype(complex if any(isinstance(x, complex) for x in c.flat) else float)
    if c.dtype.kind not in "biufc":
        raise TypeError(f"{name} must hold numbers, not numpy dtype {c.dtype}")
    if c.ndim == 2 and c.shape[0] == 1:
        c = c[0]
    if c.ndim > 1:
        raise ValueError(f"{name} must be a 1-d sequence of coefficients, not of shape {c.shape}")
    c = np.atleast_1d(c).astype(complex if c.dtype.kind == "c" else float)
    if not np.all(np.isfinite(c)):
        raise ValueError(f"{name} has coefficients that are not finite")
    nonzero = np.flatnonzero(c)
    return c[nonzero[0]:] if nonzero.size else c[:0]


def _nested(value):
    """Whether value is a p x m table (a list or tuple of lists or tuples) of
    polynomials, rather than one polynomial."""
    if not isinstance(value, (list, tuple)) or not value:
        return False
    row = value[0]
    if not isinstance(row, (list, tuple, np.ndarray)) or len(row) == 0:
        return False
    entry = row[0]
    return not isinstance(entry, numbers.Number) and np.ndim(entry) >= 1


def _table(name, value):
    """value as a p x m list of lists of coefficient arrays; a single polynomial is 1 x 1,
    and a 2-d array of numbers with several rows is one numerator per output."""
    if _nested(value):
        rows = [list(r) for r in value]
        if any(len(r) != len(rows[0]) for r in rows):
            raise ValueError(f"{name} must have the same number of entries in every row")
        return [[_coefficients(f"{name}[{i}][{j}]", e) for j, e in enumerate(r)] for i, r in enumerate(rows)]
    try:
        array = np.asarray(value)
    except ValueError:
        array = None
    if array is not None and array.ndim == 2 and array.shape[0] > 1 and array.dtype.kind in "biufc":
        return [[_coefficients(f"{name}[{i}]", row)] for i, row in enumerate(array)]
    return [[_coefficients(name, value)]]


def _siso(num, den, where):
    """A controllable realization (A, b, c, d) of num/den: the companion form."""
    if den.size == 0:
        raise ValueError(f"den{where} is the zero polynomial")
    if num.size > den.size:
        raise ValueError(f"num{where} / den{where} is not proper: the numerator's degree "
                         f"{num.size - 1} exceeds the denominator's {den.size - 1}")
    n = den.size - 1
    dtype = complex if num.dtype.kind == "c" or den.dtype.kind == "c" else float
    a = den[1:] / den[0]
    b = np.zeros(n + 1, dtype=dtype)
    if num.size:
        b[n + 1 - num.size:] = num / den[0]
    A = np.zeros((n, n), dtype=dtype)
    if n:
        A[0, :] = -a
        A[np.arange(1, n), np.arange(n - 1)] = 1.0
    B = np.zeros((n, 1), dtype=dtype)
    if n:
        B[0, 0] = 1.0
    C = (b[1:] - b[0] * a).reshape(1, n)
    return A, B, C, b[0]


def realization(num, den):
    """A state-space realization (A, B, C, D) of the transfer function num / den.

    num and den are each one polynomial (coefficients, highest power first) or a p x m
    table (list of lists) of them; den may be one polynomial common to every entry of a
    table num. The realization is built entry by entry, so it is minimal only for a
    SISO function without common factors: see minimal().
    """
    nums = _table("num", num)
    dens = _table("den", den)
    p, m = len(nums), len(nums[0])
    if len(dens) == 1 and len(dens[0]) == 1:
        dens = [[dens[0][0]] * m for _ in range(p)]
    elif (len(dens), len(dens[0])) != (p, m):
        raise ValueError(f"den must be one polynomial or a table of the shape of num ({p} x {m}), "
                         f"not {len(dens)} x {len(dens[0])}")
    if m == 0:
        raise ValueError("num must have at least one entry")
    parts = []
    for i in range(p):
        for j in range(m):
            where = "" if p == m == 1 else f"[{i}][{j}]"
            parts.append((i, j, _siso(nums[i][j], dens[i][j], where)))
    complex_ = any(part[2][0].dtype.kind == "c" or part[2][2].dtype.kind == "c" for part in parts)
    dtype = complex if complex_ else float
    n = sum(part[2][0].shape[0] for part in parts)
    A = np.zeros((n, n), dtype=dtype)
    B = np.zeros((n, m), dtype=dtype)
    C = np.zeros((p, n), dtype=dtype)
    D = np.zeros((p, m), dtype=dtype)
    k = 0
    for i, j, (a, b, c, d) in parts:
        size = a.shape[0]
        A[k:k + size, k:k + size] = a
        B[k:k + size, j] = b[:, 0]
        C[i, k:k + size] = c[0]
        D[i, j] = d
        k += size
    return A, B, C, D


def _reachable_basis(A, B, tol):
    """An orthonormal basis of the controllable subspace of (A, B): the block Krylov
    sequence B, AB, A^2 B, ... orthogonalized against what came before, each block's
    rank decided by its singular values against tol times the size of A and B. The
    rounding left in a block that is in the span already grows with the steps and the
    size of A (some 20 eps ||A|| for 4 states), so tol is never taken below
    1000 n eps: closer than that, a zero and a pole are one point to rounding."""
    n = A.shape[0]
    if n == 0:
        return np.zeros((0, 0), dtype=np.result_type(A, B))
    scale = max(np.linalg.norm(A, 1), np.linalg.norm(B, 1) if B.size else 0.0)
    threshold = max(tol, 1000 * n * np.finfo(float).eps) * scale
    basis = np.zeros((n, 0), dtype=np.result_type(A, B))
    block = B
    while basis.shape[1] < n and block.shape[1]:
        for _ in range(2):  # twice is enough to keep the basis orthogonal to rounding
            block = block - basis @ (basis.conj().T @ block)
        U, s, _ = np.linalg.svd(block, full_matrices=False)
        rank = int(np.count_nonzero(s > threshold)) if scale > 0 else 0
        if rank == 0:
            break
        new = U[:, :rank]
        basis = np.hstack([basis, new])
        block = A @ new
    return basis


def minimal(A, B, C, D, tol=None):
    """The controllable and observable part (Am, Bm, Cm, D) of a standard system, by
    orthogonal projections: its transfer function is the system's, and its zeros are the
    system's transmission zeros. tol (None: 0) is the relative rank tolerance, never
    below 1000 n eps."""
    A, B, C = (np.asarray(M) for M in (A, B, C))
    tol = 0.0 if tol is None else float(tol)
    V = _reachable_basis(A, B, tol)
    A, B, C = V.conj().T @ A @ V, V.conj().T @ B, C @ V
    W = _reachable_basis(A.conj().T, C.conj().T, tol)
    return W.conj().T @ A @ W, W.conj().T @ B, C @ W, D


def is_transfer_function(obj):
    """Whether obj is a transfer-function object: one with a to_ss() method (scipy's
    lti family), or with num and den attributes."""
    return callable(getattr(obj, "to_ss", None)) or (hasattr(obj, "num") and hasattr(obj, "den"))


def state_space_of(obj):
    """(A, B, C, D) of a transfer-function object, through its to_ss() where it has one,
    else through realization() of its num and den."""
    if callable(getattr(obj, "to_ss", None)):
        ss = obj.to_ss()
        names = "ABCD" if hasattr(ss, "A") else "abcd"
        A, B, C, D = (getattr(ss, n, None) for n in names)
        if A is None or B is None or C is None:
            raise TypeError(f"{type(obj).__name__}.to_ss() gave {type(ss).__name__}, which has no A, B and C")
        return A, B, C, D
    return realization(obj.num, obj.den)


def gain(A, B, C, D, zero_count):
    """The gain k of a SISO minimal realization whose finite zeros number zero_count:
    G(s) = k prod(s - z) / prod(s - p), so k is D when the degrees are equal and the
    first Markov parameter C A^(r-1) B past the relative degree r otherwise."""
    r = A.shape[0] - zero_count
    d = complex(np.asarray(D).reshape(-1)[0]) if np.size(D) else 0.0
    if r <= 0:
        return d
    x = B
    for _ in range(r - 1):
        x = A @ x
    return complex((C @ x).reshape(-1)[0]) if A.size else d


def real_if_real(value, *arrays):
    """value as a float when every array is real, else as a complex."""
    if all(np.asarray(a).dtype.kind != "c" for a in arrays):
        return float(np.real(value))
    return complex(value)
