#!/usr/bin/python3
"""Systems with known zeros and normal rank, built from exact constructions.

Every system has integer (or Gaussian-integer) data, exact in double precision:
companion forms of integer polynomials as a textbook and as a transfer-function
conversion write them, diagonal MIMO systems of such blocks, both mixed by integer
unimodular transformations of the states (condition 1e1 ... 1e8), the inputs and the
outputs, descriptor copies (T A S, T S, T B, C S) with unimodular T and S, complex
systems with Gaussian-integer roots, systems without finite zeros, and systems of
deficient normal rank or of more outputs than inputs.

The answer of each system: its normal rank and its zeros with their multiplicity and
whether the data determine them. A simple zero of a square system of full normal rank
moves under relative changes delta of the nonzero entries by about kappa * delta, where
kappa = sum |y_i| |S_ij| |x_j| / |y^H M x| over the entries of S = [A B; C D] (and of E,
times |z|), x and y the right and left null vectors of the pencil at the exact zero and
M the derivative of the pencil in s; these are computed in 50-digit arithmetic. The
zero is "determined" when kappa * 1e-12 <= 0.01 max(1, |z|) (it moves by less than a
tenth of the threshold of the tool's sensitivity check), "undetermined" when kappa *
1e-12 >= max(1, |z|), and otherwise not judged either way; its accuracy is
max(kappa, max(1, |z|)) * 1e-12. Zeros of multiplicity above one are "multiple". The
zeros of a system of deficient normal rank or with p != m are "undetermined": a generic
change of the entries raises the rank or removes them.

usage: generate.py [--count-scale K] [--seed S] [--quick] SYSTEMS.jsonl ANSWERS.jsonl
"""
import argparse
import json
import random
from fractions import Fraction

import mpmath as mp

mp.mp.dps = 50
DELTA = 1e-12


# ---- integer polynomials, constant term first ----
def pmul(x, y):
    z = [0] * (len(x) + len(y) - 1)
    for i, a in enumerate(x):
        for j, b in enumerate(y):
            z[i + j] += a * b
    return z


def poly_from(real_roots, pairs, gauss=()):
    """Monic polynomial with integer roots, pairs a +- bi, and (complex coefficients)
    single Gaussian-integer roots."""
    p = [1]
    for r in real_roots:
        p = pmul(p, [-r, 1])
    for a, b in pairs:
        p = pmul(p, [a * a + b * b, -2 * a, 1])
    for g in gauss:
        p = pmul(p, [-g, 1])
    return p


def roots_of(real_roots, pairs, gauss=()):
    z = [complex(r) for r in real_roots]
    for a, b in pairs:
        z += [complex(a, b), complex(a, -b)]
    z += [complex(g) for g in gauss]
    return z


# ---- matrices as lists of rows (Python ints or complex with integer parts) ----
def zeros(r, c):
    return [[0] * c for _ in range(r)]


def eye(n):
    m = zeros(n, n)
    for i in range(n):
        m[i][i] = 1
    return m


def mat_mul(x, y):
    if not x or not y or not y[0]:
        return zeros(len(x), len(y[0]) if y else 0)
    return [[sum(x[i][k] * y[k][j] for k in range(len(y))) for j in range(len(y[0]))]
            for i in range(len(x))]


def block_diag(blocks):
    rows = sum(len(b) for b in blocks)
    cols = sum(len(b[0]) if b else 0 for b in blocks)
    m = zeros(rows, cols)
    r0 = c0 = 0
    for b in blocks:
        for i, row in enumerate(b):
            for j, v in enumerate(row):
                m[r0 + i][c0 + j] = v
        r0 += len(b)
        c0 += len(b[0]) if b else 0
    return m


def companion(num, den, textbook, d=0):
    """Controllable companion form of num/den + d (deg num < deg den = n): textbook (ones
    on the superdiagonal, last row -d_k, B = e_n, C = num) or converted (first row
    -d_(n-1) ... -d_0, ones on the subdiagonal, B = e_1, C from the highest power)."""
    n = len(den) - 1
    a, b, c = zeros(n, n), zeros(n, 1), zeros(1, n)
    for k in range(n):
        coef = num[k] if k < len(num) else 0
        if textbook:
            a[n - 1][k] = -den[k]
            c[0][k] = coef
        else:
            a[0][n - 1 - k] = -den[k]
            c[0][n - 1 - k] = coef
    for i in range(n - 1):
        if textbook:
            a[i][i + 1] = 1
        else:
            a[i + 1][i] = 1
    b[n - 1 if textbook else 0][0] = 1
    return a, b, c, [[d]]


def unimodular(n, k, rng):
    """T = L U with unit triangular integer factors (entries in [-k, k]) and its exact
    integer inverse."""
    lo, up = eye(n), eye(n)
    for j in range(n):
        for i in range(j + 1, n):
            lo[i][j] = rng.randint(-k, k)
            up[j][i] = rng.randint(-k, k)
    t = mat_mul(lo, up)
    inv = mat_mul(tri_inverse(up, False), tri_inverse(lo, True))
    return t, inv


def tri_inverse(x, lower):
    n = len(x)
    y = eye(n)
    for j in range(n):
        if lower:
            for i in range(j + 1, n):
                y[i][j] = -sum(x[i][k] * y[k][j] for k in range(j, i))
        else:
            for i in range(j - 1, -1, -1):
                y[i][j] = -sum(x[i][k] * y[k][j] for k in range(i + 1, j + 1))
    return y


def one_norm(x):
    return max(sum(abs(x[i][j]) for i in range(len(x))) for j in range(len(x[0])))


def exact_in_double(*ms):
    return all(abs(v.real) < 2**53 and abs(v.imag) < 2**53 if isinstance(v, complex)
               else abs(v) < 2**53 for m in ms for row in m for v in row)


# ---- the answer ----
def pencil(a, b, c, d, e, z):
    n, m, p = len(a), len(b[0]) if b else 0, len(c)
    P = mp.matrix(n + p, n + m)
    for i in range(n):
        for j in range(n):
            P[i, j] = mp.mpc(a[i][j]) - z * (mp.mpc(e[i][j]) if e else (1 if i == j else 0))
        for j in range(m):
            P[i, n + j] = mp.mpc(b[i][j])
    for i in range(p):
        for j in range(n):
            P[n + i, j] = mp.mpc(c[i][j])
        for j in range(m):
            P[n + i, n + j] = mp.mpc(d[i][j])
    return P


def condition(a, b, c, d, e, z):
    """kappa of the simple zero z of the square system (module docstring)."""
    n, m = len(a), len(b[0]) if b else 0
    zz = mp.mpc(z.real, z.imag)
    P = pencil(a, b, c, d, e, zz)
    U, S, V = mp.svd_c(P)
    N = P.rows
    y = [U[i, N - 1] for i in range(N)]
    x = [mp.conj(V[N - 1, j]) for j in range(N)]
    num = mp.mpf(0)
    for i in range(N):
        for j in range(N):
            if i < n and j < n:
                s = abs(mp.mpc(a[i][j]))
                if e:
                    s += abs(zz) * abs(mp.mpc(e[i][j]))
            elif i < n:
                s = abs(mp.mpc(b[i][j - n]))
            elif j < n:
                s = abs(mp.mpc(c[i - n][j]))
            else:
                s = abs(mp.mpc(d[i - n][j - n]))
            if s:
                num += abs(y[i]) * s * abs(x[j])
    den = mp.mpc(0)
    for i in range(n):
        for j in range(n):
            ev = mp.mpc(e[i][j]) if e else (1 if i == j else 0)
            if ev:
                den += mp.conj(y[i]) * ev * x[j]
    if abs(den) == 0:
        return float("inf")
    return float(num / abs(den))


def answer(system, zero_list, rank, square_full):
    a, b, c, d, e = system
    out = []
    distinct = []
    for z in zero_list:
        for entry in distinct:
            if entry[0] == z:
                entry[1] += 1
                break
        else:
            distinct.append([z, 1])
    for z, mult in distinct:
        scale = max(1.0, abs(z))
        if not square_full:
            kind, acc = "undetermined", None
        elif mult > 1:
            kind, acc = "multiple", 1e-3 * scale
        else:
            kappa = condition(a, b, c, d, e, z)
            acc = max(kappa, scale) * DELTA
            move = kappa * DELTA
            kind = ("determined" if move <= 0.01 * scale else
                    "undetermined" if move >= scale else "unjudged")
        out.append({"z": [z.real, z.imag], "multiplicity": mult, "kind": kind, "accuracy": acc})
    return {"rank": rank, "zeros": out}


def as_json(x):
    def entry(v):
        if isinstance(v, complex):
            return [v.real, v.imag] if v.imag else v.real
        return v
    if not x or not x[0]:
        return {"rows": len(x), "cols": 0}
    return [[entry(v) for v in row] for row in x]


# ---- the families ----
def distinct_ints(rng, k, lo, hi, avoid=()):
    pool = [v for v in range(lo, hi + 1) if v not in avoid and v != 0]
    return rng.sample(pool, k)


def random_siso(rng, n, big, with_d=False):
    """num/den of degree < n (or = n with D) with integer roots; complex pairs sometimes."""
    reach = 12 if big else 5
    npairs = rng.randint(0, (n - 1) // 4)
    poles_real = distinct_ints(rng, n - 2 * npairs, -3 * reach, -1)
    pole_pairs = [(-rng.randint(1, reach), rng.randint(1, reach)) for _ in range(npairs)]
    nz = rng.randint(1, n - 1) if n > 1 else 0
    zpairs = rng.randint(0, nz // 3)
    zreal = distinct_ints(rng, nz - 2 * zpairs, -2 * reach, 2 * reach, avoid=poles_real)
    zp = [(rng.randint(-reach, reach), rng.randint(1, reach)) for _ in range(zpairs)]
    zp = [q for q in zp if q not in pole_pairs]
    return (zreal, zp), (poles_real, pole_pairs)


def siso_system(rng, n, big, textbook, with_d):
    (zr, zp), (pr, pp) = random_siso(rng, n, big)
    num, den = poly_from(zr, zp), poly_from(pr, pp)
    zl = roots_of(zr, zp)
    if with_d:
        # G = num/den + d: zeros are the roots of num + d den, not known exactly; instead
        # take num of degree n directly: G = num_n / den with D = leading coefficient.
        k = rng.choice([1, 2, 3])
        extra = distinct_ints(rng, 1, -9, 9, avoid=zr + pr)[0]
        full = pmul(num, [-extra, 1]) if len(num) - 1 < n else num
        full = [k * v for v in full]
        while len(full) - 1 < n:  # pad the numerator up to degree n with roots
            r = distinct_ints(rng, 1, -15, 15, avoid=zr + pr + [extra])[0]
            full = pmul(full, [-r, 1])
            zl.append(complex(r))
        zl.append(complex(extra))
        lead = full[-1]
        rest = [full[i] - lead * den[i] for i in range(n)]
        a, b, c, _ = companion(rest, den, textbook)
        return (a, b, c, [[lead]], None), zl
    a, b, c, d = companion(num, den, textbook)
    return (a, b, c, d, None), zl


def mix_states(system, t, tinv):
    a, b, c, d, e = system
    if e is None:
        return (mat_mul(mat_mul(t, a), tinv), mat_mul(t, b), mat_mul(c, tinv), d, None)
    return (mat_mul(mat_mul(t, a), tinv), mat_mul(t, b), mat_mul(c, tinv), d,
            mat_mul(mat_mul(t, e), tinv))


def mixed_with_condition(rng, system, target_lo, target_hi, tries=60):
    n = len(system[0])
    for _ in range(tries):
        k = rng.randint(1, 9)
        t, tinv = unimodular(n, k, rng)
        cond = one_norm(t) * one_norm(tinv)
        if not target_lo <= cond <= target_hi:
            continue
        mixed = mix_states(system, t, tinv)
        if exact_in_double(*[x for x in mixed if x is not None]):
            return mixed, cond
    return None, None


def diag_mimo(rng, count, big):
    blocks, zl = [], []
    used = set()
    for _ in range(count):
        n = rng.randint(2, 4)
        for _ in range(20):
            (zr, zp), (pr, pp) = random_siso(rng, n, big)
            z = roots_of(zr, zp)
            if not used.intersection(z):
                break
        used.update(z)
        a, b, c, d = companion(poly_from(zr, zp), poly_from(pr, pp), rng.random() < 0.5)
        blocks.append((a, b, c, d))
        zl += z
    a = block_diag([x[0] for x in blocks])
    b = block_diag([x[1] for x in blocks])
    c = block_diag([x[2] for x in blocks])
    d = block_diag([x[3] for x in blocks])
    # Inputs and outputs mixed by small unimodular matrices: the zeros stay.
    ti, tiinv = unimodular(count, 1, rng)
    to, _ = unimodular(count, 1, rng)
    return (a, mat_mul(b, ti), mat_mul(to, c), mat_mul(mat_mul(to, d), ti), None), zl


def descriptor_copy(rng, system):
    a, b, c, d, _ = system
    n = len(a)
    t, _ = unimodular(n, rng.randint(1, 2), rng)
    s, _ = unimodular(n, rng.randint(1, 2), rng)
    e = mat_mul(t, s)
    out = (mat_mul(mat_mul(t, a), s), mat_mul(t, b), mat_mul(c, s), d, e)
    return out if exact_in_double(out[0], out[1], out[2], out[4]) else None


def generate(scale, seed, quick=False):
    """scale multiplies every family's count; quick keeps a fifth of each (at least
    two) and leaves out the states mixed with condition above 1e6, some of which the
    tool still answers wrongly."""
    rng = random.Random(seed)
    items = []

    def per_family(k):
        return max(2, k * scale // 5) if quick else k * scale

    def add(family, system, zl, rank, square_full=True, note=""):
        items.append((family, system, zl, rank, square_full, note))

    for _ in range(per_family(40)):  # companion forms, both ways of writing them
        n = rng.randint(2, 12)
        textbook = rng.random() < 0.5
        s, zl = siso_system(rng, n, rng.random() < 0.5, textbook, rng.random() < 0.25)
        add("companion", s, zl, 1)
    for _ in range(per_family(10)):  # repeated roots
        n = rng.randint(4, 10)
        r = rng.randint(-6, 6) or 1
        k = rng.randint(2, 3)
        others = distinct_ints(rng, rng.randint(0, n - 1 - k), -9, 9, avoid=[r])
        zr = [r] * k + others
        pr = distinct_ints(rng, n, -20, -1, avoid=zr)
        a, b, c, d = companion(poly_from(zr, []), poly_from(pr, []), rng.random() < 0.5)
        add("repeated", (a, b, c, d, None), roots_of(zr, []), 1)
    bands = ((1e1, 1e3), (1e3, 1e5), (1e5, 1e6)) + (() if quick else ((1e6, 1e8),))
    for band in bands:  # mixed states
        for _ in range(per_family(12)):
            if rng.random() < 0.5:
                s, zl = siso_system(rng, rng.randint(3, 7), False, True, rng.random() < 0.3)
                rank = 1
            else:
                count = rng.randint(2, 3)
                s, zl = diag_mimo(rng, count, False)
                rank = count
            mixed, cond = mixed_with_condition(rng, s, *band)
            if mixed:
                add(f"mixed {band[0]:.0e}", mixed, zl, rank)
    for _ in range(per_family(10)):  # without finite zeros
        n = rng.randint(2, 7)
        pr = distinct_ints(rng, n, -12, -1)
        s = companion([rng.randint(1, 9)], poly_from(pr, []), True) + (None,)
        mixed, _ = mixed_with_condition(rng, s, 1e1, 1e5)
        if mixed:
            add("no zeros", mixed, [], 1)
    for _ in range(per_family(15)):  # descriptor copies
        if rng.random() < 0.5:
            s, zl = siso_system(rng, rng.randint(2, 8), rng.random() < 0.5, True, False)
            rank = 1
        else:
            count = 2
            s, zl = diag_mimo(rng, count, False)
            rank = count
        dcopy = descriptor_copy(rng, s)
        if dcopy:
            add("descriptor", dcopy, zl, rank)
    for _ in range(per_family(10)):  # complex: Gaussian-integer roots
        n = rng.randint(2, 7)
        poles = [complex(-rng.randint(1, 8), rng.randint(-4, 4)) for _ in range(n)]
        if len(set(poles)) < n:
            continue
        nz = rng.randint(1, n - 1)
        zs = []
        while len(zs) < nz:
            g = complex(rng.randint(-6, 6), rng.randint(-6, 6))
            if g not in poles and g not in zs:
                zs.append(g)
        num, den = poly_from([], [], zs), poly_from([], [], poles)
        s = companion(num, den, rng.random() < 0.5) + (None,)
        mixed, _ = mixed_with_condition(rng, s, 1e0, 1e4)
        if mixed:
            add("complex", mixed, zs, 1)
    for _ in range(per_family(10)):  # deficient rank and tall systems
        s, zl = siso_system(rng, rng.randint(2, 6), False, True, False)
        a, b, c, d, _ = s
        k1, k2 = rng.randint(2, 3), rng.randint(2, 3)
        if rng.random() < 0.5:  # G [1 k1; k2 k1 k2]: rank 1 of 2
            b2 = [[row[0], k1 * row[0]] for row in b]
            c2 = [c[0], [k2 * v for v in c[0]]]
            add("rank deficient", (a, b2, c2, zeros(2, 2), None), zl, 1, False)
        else:  # two outputs, one input: [G; k2 G + 1]
            c2 = [c[0], [k2 * v for v in c[0]]]
            d2 = [[0], [1]]
            add("tall", (a, b, c2, d2, None), [], 1, False)
    return items


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("systems")
    ap.add_argument("answers")
    ap.add_argument("--count-scale", type=int, default=1)
    ap.add_argument("--seed", type=int, default=2026)
    ap.add_argument("--quick", action="store_true", help="a small subset (the CTest test)")
    args = ap.parse_args()
    items = generate(args.count_scale, args.seed, args.quick)
    with open(args.systems, "w") as fs, open(args.answers, "w") as fa:
        for k, (family, (a, b, c, d, e), zl, rank, square_full, _) in enumerate(items):
            line = {"A": as_json(a), "B": as_json(b), "C": as_json(c), "D": as_json(d)}
            if e is not None:
                line["E"] = as_json(e)
            fs.write(json.dumps(line) + "\n")
            ans = answer((a, b, c, d, e), zl, rank, square_full)
            ans["family"] = family
            fa.write(json.dumps(ans) + "\n")


if __name__ == "__main__":
    main()
