"""Shared helpers of the Python tests: systems with known zeros and multiset comparison."""

import json
import os
import subprocess
import sysconfig

import numpy as np


def assert_same_zeros(tc, got, expected, rtol=1e-9):
    """Zeros as multisets: every expected zero matched by its own computed one within
    rtol * max(1, largest |zero|)."""
    got = np.asarray(got, dtype=complex)
    expected = np.asarray(expected, dtype=complex)
    tc.assertEqual(got.shape, expected.shape, f"zeros {got} vs expected {expected}")
    scale = max(1.0, float(np.max(np.abs(expected), initial=0.0)))
    left = list(got)
    for z in expected:
        k = int(np.argmin([abs(w - z) for w in left]))
        tc.assertLessEqual(abs(left[k] - z), rtol * scale, f"zero {z} missing in {got}")
        left.pop(k)


def standard_example():
    """SLICOT's AB08ND example: finite zeros 2 and -1, normal rank 2."""
    A = np.diag([1.0, 1, 3, -4, -1, 3])
    B = np.array([[0.0, -1], [-1, 0], [1, -1], [0, 0], [0, 1], [-1, -1]])
    C = np.array([[1.0, 0, 0, 1, 0, 0], [0, 1, 0, 1, 0, 1], [0, 0, 1, 0, 0, 1]])
    D = np.zeros((3, 2))
    return A, B, C, D, [2.0, -1.0], 2


def descriptor_example():
    """SLICOT's AG08BD example (A = I, E nilpotent): one finite zero 1, normal rank 2."""
    A = np.eye(9)
    E = np.zeros((9, 9))
    for i, j in [(1, 0), (2, 1), (4, 3), (5, 4), (7, 6), (8, 7)]:
        E[i, j] = 1.0
    B = np.zeros((9, 3))
    B[0, 0] = B[3, 1] = B[6, 2] = -1.0
    C = np.array([[0.0, 1, 1, 0, 3, 4, 0, 0, 2], [0, 1, 0, 0, 4, 0, 0, 2, 0], [0, 0, 1, 0, -1, 4, 0, -2, 2]])
    D = np.array([[1.0, 2, -2], [0, -1, -2], [0, 0, 0]])
    return A, E, B, C, D, [1.0], 2


def square_system(zeros, m, rng, complex_=False):
    """A system with m inputs and outputs and D = I whose zeros are the given values:
    they are the eigenvalues of A - B C, placed as the diagonal of a unitary similarity."""
    zeros = np.asarray(zeros, dtype=complex if complex_ else float)
    n = zeros.size

    def rand(*shape):
        x = rng.standard_normal(shape)
        return x + 1j * rng.standard_normal(shape) if complex_ else x

    Q, _ = np.linalg.qr(rand(n, n))
    F = Q @ np.diag(zeros) @ Q.conj().T
    B, C = rand(n, m), rand(m, n)
    return F + B @ C, B, C, np.eye(m, dtype=zeros.dtype)


# The folder of the system's libraries (/usr/lib/<multiarch triplet>), where Debian puts
# each BLAS choice in a folder of its own.
SYSTEM_LIB_DIR = "/usr/lib/" + (sysconfig.get_config_var("MULTIARCH") or subprocess.run(
    ["gcc", "-print-multiarch"], stdout=subprocess.PIPE, text=True, check=True).stdout.strip())
EXAMPLES_DIR = os.environ.get("PELZAR_EXAMPLES_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "examples"))


def module_error(name):
    """(identifier, message) of the module's error `name` (an entry of its error table,
    e.g. "aNotSquare"), read from the table the build writes ($PELZAR_ERROR_TABLE)."""
    global _ERROR_TABLE
    if _ERROR_TABLE is None:
        with open(os.environ["PELZAR_ERROR_TABLE"]) as f:
            _ERROR_TABLE = json.load(f)
    row = _ERROR_TABLE[name]
    return row["id"], row["message"]


_ERROR_TABLE = None
