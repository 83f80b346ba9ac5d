"""Systems whose invariant, transmission and decoupling zeros are known exactly, for the
tests of the tool's --kind and the package's kind=.

Each system is built in Kalman's coordinates from integer blocks and then mixed by
unimodular integer (or Gaussian-integer) transformations, so every entry is an exact
integer and the zeros are exact:

- a minimal part whose transfer function has the transmission zeros (a companion-form
  SISO channel (s+3)(s-5) / ((s+1)(s+2)(s+4)) and, for two inputs and outputs, a second
  channel (s+10)/(s+11) with feedthrough 1);
- uncontrollable but observable modes -6, -7 (input-decoupling zeros);
- a controllable but unobservable mode -8 (an output-decoupling zero);
- a mode -9 that is neither (a decoupling zero of both kinds, an invariant zero once);
- for descriptor systems, a nondynamic state (A = 1, E = 0) that the inputs reach and the
  outputs do not see: an infinite mode, which gives no finite zero of any kind.
"""
import random
from fractions import Fraction

EXPECTED_SISO = {
    "invariant": [-3, 5, -6, -7, -8, -9],
    "transmission": [-3, 5],
    "input-decoupling": [-6, -7, -9],
    "output-decoupling": [-8, -9],
}


def expected(mimo):
    """Each kind's zeros, as a list (a multiset)."""
    out = {k: list(v) for k, v in EXPECTED_SISO.items()}
    if mimo:
        out["invariant"].append(-10)
        out["transmission"].append(-10)
    return out


def _zeros(r, c):
    return [[0] * c for _ in range(r)]


def _matmul(x, y):
    return [[sum(x[i][k] * y[k][j] for k in range(len(y))) for j in range(len(y[0]))]
            for i in range(len(x))] if x and y and y[0] else [[] for _ in x]


def _unimodular(n, rnd, gaussian=False):
    """(T, T^-1): a unit lower times a unit upper triangular matrix of small integers
    (Gaussian integers when gaussian), and its exact inverse."""
    pick = [0, 0, 0, 1, -1] + ([1j, -1j] if gaussian else [])
    lower = [[1 if i == j else (rnd.choice(pick) if i > j else 0) for j in range(n)] for i in range(n)]
    upper = [[1 if i == j else (rnd.choice(pick) if i < j else 0) for j in range(n)] for i in range(n)]

    def inverse_unit_triangular(t, lower_part):
        inv = [[1 if i == j else 0 for j in range(n)] for i in range(n)]
        order = range(n) if lower_part else range(n - 1, -1, -1)
        for i in order:
            for j in range(n):
                s = inv[i][j]
                ks = range(i) if lower_part else range(i + 1, n)
                for k in ks:
                    s -= t[i][k] * inv[k][j]
                inv[i][j] = s
        return inv

    t = _matmul(lower, upper)
    t_inv = _matmul(inverse_unit_triangular(upper, False), inverse_unit_triangular(lower, True))
    return t, t_inv


def kind_system(mimo=False, descriptor=False, complex_=False, seed=1):
    """(A, B, C, D, E or None) as lists of exact numbers (ints, or complex with integer
    parts), with expected(mimo) as their zeros of each kind."""
    # The blocks in Kalman's coordinates: states 0-2 the SISO channel, 3 the second
    # channel (mimo), then -6, -7 (uncontrollable), -8 (unobservable), -9 (neither).
    m = p = 2 if mimo else 1
    blocks_a = [[0, 1, 0], [0, 0, 1], [-8, -14, -7]]  # (s+1)(s+2)(s+4) = s^3 + 7s^2 + 14s + 8
    n_min = 4 if mimo else 3
    n = n_min + 4 + (1 if descriptor else 0)
    A, B, C, D = _zeros(n, n), _zeros(n, m), _zeros(p, n), _zeros(p, m)
    E = [[1 if i == j else 0 for j in range(n)] for i in range(n)]
    for i in range(3):
        for j in range(3):
            A[i][j] = blocks_a[i][j]
    B[2][0] = 1
    C[0][0:3] = [-15, -2, 1]  # (s+3)(s-5) = s^2 - 2s - 15
    if mimo:
        A[3][3], B[3][1], C[1][3], D[1][1] = -11, 1, -1, 1  # 1 - 1/(s+11) = (s+10)/(s+11)
    k = n_min
    for value, reached, seen in ((-6, False, True), (-7, False, True), (-8, True, False), (-9, False, False)):
        A[k][k] = value
        if reached:
            B[k][0] = 1
            if mimo:
                B[k][1] = 1
        if seen:
            C[0][k] = 1
            if mimo:
                C[1][k] = 2
        # A mode that is only uncontrollable also drives a state of the minimal part,
        # and one that is only unobservable is also driven by one (Kalman's block
        # triangles), so that they are not just diagonal entries.
        if seen and not reached:
            A[0][k] = 1
        if reached and not seen:
            A[k][1] = 1
        k += 1
    if descriptor:
        A[k][k], E[k][k], B[k][0] = 1, 0, 1
    rnd = random.Random(seed)
    P, P_inv = _unimodular(n, rnd, complex_)
    if descriptor:
        Q, _ = _unimodular(n, rnd, complex_)
        A, E, B, C = _matmul(_matmul(P, A), Q), _matmul(_matmul(P, E), Q), _matmul(P, B), _matmul(C, Q)
    else:
        A, B, C = _matmul(_matmul(P, A), P_inv), _matmul(P, B), _matmul(C, P_inv)
        E = None
    return A, B, C, D, E


def as_json(A, B, C, D, E=None):
    """The system as the tool's JSON object (complex entries as [re, im] pairs)."""
    def entry(x):
        x = complex(x) if isinstance(x, complex) else x
        if isinstance(x, complex):
            return [int(x.real), int(x.imag)]
        return int(Fraction(x))

    def matrix(M, rows, cols):
        if rows == 0 or cols == 0:
            return {"rows": rows, "cols": cols}
        return [[entry(x) for x in row] for row in M]

    n, m, p = len(A), len(B[0]), len(C)
    out = {"A": matrix(A, n, n), "B": matrix(B, n, m), "C": matrix(C, p, n), "D": matrix(D, p, m)}
    if E is not None:
        out["E"] = matrix(E, n, n)
    return out
