"""Concurrent calls give, byte for byte, the answers of the same calls made one after
another, on whatever BLAS the process has loaded (the CI runs this file under each BLAS
Debian offers). Systems of 150 states, real, descriptor and complex, with m = p = 3 and
D = I so that each has 150 zeros: small systems do not reach the BLAS's shared buffers.

With a BLAS that cannot take concurrent callers (Debian's serial OpenBLAS), the binding
lets the calls take turns and says so once with a RuntimeWarning; with any other BLAS the
calls overlap and nothing is said."""

import contextlib
import os
import subprocess
import sys
import threading
import unittest
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import pelzar
from pelzar import _pelzar
from support import SYSTEM_LIB_DIR, square_system

HERE = os.path.dirname(os.path.abspath(__file__))
SERIAL_OPENBLAS = f"{SYSTEM_LIB_DIR}/openblas-serial"
N, M = 150, 3


def requests(per_kind):
    """(args, kwargs, zero count) of real, descriptor and complex systems, interleaved."""
    rng = np.random.default_rng(150)
    out = []
    for _ in range(per_kind):
        out.append((square_system(rng.uniform(-3, 3, N), M, rng), {}, N))
        # Descriptor: A = E F + B C with an invertible E, so the zeros are F's eigenvalues.
        F, B, C, D = square_system(rng.uniform(-3, 3, N), M, rng)
        F = F - B @ C
        E = np.eye(N) + 0.1 * rng.standard_normal((N, N))
        out.append(((E @ F + B @ C, B, C, D), {"E": E}, N))
        zeros = rng.uniform(-3, 3, N) + 1j * rng.uniform(-3, 3, N)
        out.append((square_system(zeros, M, rng, complex_=True), {}, N))
    return out


def call(request):
    args, kwargs, _ = request
    return pelzar.zeros(*args, **kwargs)


def as_bytes(answer):
    zeros, rank = answer
    return zeros.dtype.str, zeros.tobytes(), rank


@contextlib.contextmanager
def watching_the_guard():
    """Records, while the block runs, how many calls the binding's guard saw inside the
    library at once (sampled every millisecond) and the warnings raised."""
    inside = set()
    stop = threading.Event()

    def sample():
        while not stop.wait(0.001):
            inside.add(_pelzar._blas_state()[0])

    sampler = threading.Thread(target=sample)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        sampler.start()
        try:
            yield inside, caught
        finally:
            stop.set()
            sampler.join()


class Pool(unittest.TestCase):
    def test_pool_answers_are_the_sequential_bytes(self):
        reqs = requests(6)
        sequential = [call(r) for r in reqs]
        for (zeros, _), (_, _, count) in zip(sequential, reqs):
            self.assertEqual(zeros.size, count)
        with watching_the_guard() as (inside, caught):
            with ThreadPoolExecutor(8) as pool:
                concurrent = list(pool.map(call, reqs * 3))
        wrong = [k for k, (a, b) in enumerate(zip(concurrent, sequential * 3)) if as_bytes(a) != as_bytes(b)]
        self.assertEqual(wrong, [], f"{len(wrong)} of {len(concurrent)} concurrent answers differ")

        said = [w for w in caught if issubclass(w.category, RuntimeWarning) and "pelzar" in str(w.message)]
        if _pelzar._blas_info()["concurrent_calls"]:
            self.assertEqual(said, [])
        else:
            # Calls took turns: never two inside at once, and the user was told once.
            self.assertLessEqual(max(inside), 1)
            self.assertEqual(len(said), 1, [str(w.message) for w in said])
            self.assertIn("one at a time", str(said[0].message))
            self.assertIn("libopenblas0-pthread", str(said[0].message))

    def test_zeros_many_gives_the_sequential_bytes(self):
        reqs = requests(4)
        sequential = [call(r) for r in reqs]
        systems = [tuple(args) + (kwargs.get("E"),) for args, kwargs, _ in reqs]
        with watching_the_guard() as (inside, caught):
            results = pelzar.zeros_many(systems * 2, workers=8)
        self.assertEqual([as_bytes(r) for r in results], [as_bytes(r) for r in sequential * 2])
        said = [w for w in caught if issubclass(w.category, RuntimeWarning)]
        if _pelzar._blas_info()["concurrent_calls"]:
            self.assertEqual(said, [])
        else:
            # One worker did them all; the warning came here or in an earlier test.
            self.assertLessEqual(max(inside), 1)
            self.assertLessEqual(len(said), 1)

    def test_warning_comes_once_per_process(self):
        if _pelzar._blas_info()["concurrent_calls"]:
            self.skipTest("this BLAS takes concurrent callers: no turns, no warning")
        reqs = requests(1)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            with ThreadPoolExecutor(4) as pool:
                list(pool.map(call, reqs * 4))
        # The first test (or this one) already warned.
        self.assertLessEqual(len([w for w in caught if issubclass(w.category, RuntimeWarning)]), 1)


class SerialOpenBlas(unittest.TestCase):
    """The pool above in a process bound to Debian's serial OpenBLAS, where it is installed
    and not already the BLAS of this process."""

    def test_pool_under_serial_openblas(self):
        if os.environ.get("PELZAR_TEST_NO_RERUN"):
            self.skipTest("already the re-run")
        if not _pelzar._blas_info()["concurrent_calls"]:
            self.skipTest("this process is bound to such a BLAS already")
        if not os.path.isdir(SERIAL_OPENBLAS):
            self.skipTest("libopenblas0-serial is not installed")
        env = dict(os.environ, PELZAR_TEST_NO_RERUN="1",
                   LD_LIBRARY_PATH=SERIAL_OPENBLAS + os.pathsep + os.environ.get("LD_LIBRARY_PATH", ""))
        probe = subprocess.run([sys.executable, "-c", "from pelzar import _pelzar; "
                                "print(_pelzar._blas_info()['concurrent_calls'])"],
                               env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(probe.stdout.strip(), "False", probe.stderr)
        out = subprocess.run([sys.executable, "-m", "unittest", "-v", "test_concurrent.Pool"], cwd=HERE,
                             env=env, capture_output=True, text=True, timeout=280)
        self.assertEqual(out.returncode, 0, out.stderr[-4000:])


if __name__ == "__main__":
    unittest.main()
