#!/usr/bin/python3
"""Writes the seed corpus of the entry fuzzer: valid requests of each kind (real,
descriptor, complex, complex descriptor), and some that fail a check. Byte layout:
nrhs, nlhs, then per argument kind (0 real, 1 complex, 2 storage without flag, 3 flag
without storage), rows, cols, real entries, imaginary entries (kinds 1, 2), each entry
an index into the fuzzer's value pool (0 0.0, 1 -0.0, 2 1.0, 3 -1.0, 4 0.5, 5 -2.0,
6 3.0, 7 1e300, 8 -1e300, 9 1e-300, 10 subnormal, ...). A kind byte of 0xF0 or more
makes an array without elements: the rows byte says which dimension is huge (odd: the
rows), the columns byte which huge value (0 2^31-2, 1 2^31-1, 2 2^31, 3 2^31+1,
4 2^32-1, 5 2^32, 6 2^32+1)."""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))


def matrix(kind, rows, cols, rng, pool=(0, 2, 3, 4, 5, 6)):
    out = [kind, rows, cols]
    count = rows * cols
    out += [rng.choice(pool) for _ in range(count)]
    if kind in (1, 2):
        out += [rng.choice(pool) for _ in range(count)]
    return out


def request(rng, n, m, p, e=False, kind=0, tol=0, nlhs=2, nrhs=6, pool=(0, 2, 3, 4, 5, 6)):
    out = [nrhs, nlhs]
    out += matrix(kind, n, n, rng, pool)
    out += matrix(0, n, m, rng, pool)
    out += matrix(0, p, n, rng, pool)
    out += matrix(0, p, m, rng, pool)
    out += matrix(0, n if e else 0, n if e else 0, rng, pool)
    out += [0, 1, 1, tol]
    return bytes(out)


HUGE = {2**31 - 2: 0, 2**31 - 1: 1, 2**31: 2, 2**31 + 1: 3, 2**32 - 1: 4, 2**32: 5, 2**32 + 1: 6}


def huge(rows=0, cols=0, kind=0):
    """An array without elements with one huge dimension."""
    assert rows == 0 or cols == 0
    return [0xF0 + kind, 1 if rows else 0, HUGE[rows or cols]]


def huge_request(b, c, d, kind=0):
    """n = 0; B, C, D as given (lists of bytes), E empty, tolerance 0."""
    return bytes([6, 2] + [kind, 0, 0] + b + c + d + [0, 0, 0] + [0, 1, 1, 0])


def main():
    rng = random.Random(1)
    seeds = {
        "real_siso": request(rng, 4, 1, 1),
        "real_mimo": request(rng, 6, 2, 3),
        "real_descriptor": request(rng, 5, 2, 2, e=True),
        "complex": request(rng, 5, 2, 2, kind=1),
        "complex_descriptor": request(rng, 3, 1, 1, e=True, kind=1),
        "no_inputs": request(rng, 4, 0, 2),
        "no_outputs": request(rng, 4, 2, 0),
        "empty": request(rng, 0, 0, 0),
        "extreme_values": request(rng, 4, 2, 2, pool=(7, 8, 9, 10, 2, 0)),
        "tolerance_one": request(rng, 4, 2, 2, e=True, tol=2),
        "five_inputs": request(rng, 3, 1, 1, nrhs=5),
        "three_outputs": request(rng, 3, 1, 1, nlhs=3),
        # Dimensions beyond 32 bits on arrays without elements: B 0 x (2^32+1) and
        # C (2^32+1) x 0 were narrowed to 1 before D (1 x 1) was compared with them;
        # m = 2^32-1 reached ab08nd as -1; m = 2^31 ran out of memory.
        "huge_wrapped_sizes": huge_request(huge(cols=2**32 + 1), huge(rows=2**32 + 1),
                                           [0, 1, 1, 2]),
        "huge_inputs_2_32_minus_1": huge_request(huge(cols=2**32 - 1), [0, 0, 0],
                                                 huge(cols=2**32 - 1)),
        "huge_inputs_2_31": huge_request(huge(cols=2**31), [0, 0, 0], huge(cols=2**31)),
        "huge_outputs_2_31_minus_2_complex": huge_request([0, 0, 0], huge(rows=2**31 - 2, kind=1),
                                                          huge(rows=2**31 - 2)),
    }
    out = os.path.join(HERE, "corpus", "entry")
    os.makedirs(out, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
