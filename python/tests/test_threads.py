"""Calls from several Python threads: the GIL is released during the module's work,
concurrent calls give the sequential results, and the BLAS runs on one thread while
calls are inside the module without the caller's thread setting changing."""

import json
import os
import subprocess
import sys
import threading
import unittest
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import pelzar
from pelzar import _pelzar
from support import SYSTEM_LIB_DIR, assert_same_zeros, descriptor_example, square_system, standard_example

HERE = os.path.dirname(os.path.abspath(__file__))
THREADED_OPENBLAS = f"{SYSTEM_LIB_DIR}/openblas-pthread"
ZERO_SCALE = 5.0  # the probe's zeros lie in the square [-3, 3] + [-3, 3]i


def mixed_requests(count):
    rng = np.random.default_rng(11)
    A, B, C, D, _, _ = standard_example()
    Ad, E, Bd, Cd, Dd, _, _ = descriptor_example()
    requests = []
    for k in range(count):
        kind = k % 4
        if kind == 0:
            requests.append(((A, B, C, D), {}))
        elif kind == 1:
            requests.append(((Ad, Bd, Cd, Dd), {"E": E}))
        elif kind == 2:
            n = int(rng.integers(5, 40))
            requests.append((square_system(rng.uniform(-4, 4, n), 2, rng), {}))
        else:
            n = int(rng.integers(5, 40))
            requests.append((square_system(rng.uniform(-4, 4, n) + 1j * rng.uniform(-4, 4, n), 2, rng,
                                           complex_=True), {}))
    return requests


class ThreadPool(unittest.TestCase):
    def test_pool_results_equal_sequential_results(self):
        requests = mixed_requests(96)
        sequential = [pelzar.zeros(*args, **kwargs) for args, kwargs in requests]
        with ThreadPoolExecutor(8) as pool:
            parallel = list(pool.map(lambda r: pelzar.zeros(*r[0], **r[1]), requests))
        for k, ((z, r), (zs, rs)) in enumerate(zip(parallel, sequential)):
            with self.subTest(request=k):
                self.assertEqual(r, rs)
                assert_same_zeros(self, z, zs, rtol=1e-10)
        self.assertEqual(_pelzar._blas_state()[0], 0)

    def test_errors_from_threads_are_each_their_own(self):
        A, B, C, D, _, _ = standard_example()
        bad = [((np.ones((2, 3)), B, C, D), "A matrix must be square."),
               ((A, B[:4], C, D), "A and B must have the same number of rows."),
               ((A, B, C, D[:1]), "B, C, D have incompatible sizes.")] * 20

        def call(item):
            try:
                pelzar.zeros(*item[0])
            except pelzar.Error as e:
                return e.message

        with ThreadPoolExecutor(6) as pool:
            self.assertEqual(list(pool.map(call, bad)), [message for _, message in bad])

    def test_gil_is_released_during_the_call(self):
        # Python code on this thread can only see a call inside the module if the calling
        # thread let go of the GIL for it.
        rng = np.random.default_rng(5)
        args = square_system(rng.uniform(-2, 2, 150), 2, rng)
        stop = threading.Event()

        def worker():
            for _ in range(200):
                if stop.is_set():
                    break
                pelzar.zeros(*args)

        thread = threading.Thread(target=worker)
        thread.start()
        seen_inside = False
        while thread.is_alive() and not seen_inside:
            seen_inside = _pelzar._blas_state()[0] > 0
        stop.set()
        thread.join()
        self.assertTrue(seen_inside, "no call was ever seen inside the module from another thread")


def run_probe(kind, n, env):
    out = subprocess.run([sys.executable, os.path.join(HERE, "blas_probe.py"), kind, str(n), "4", "4"],
                         env=env, capture_output=True, text=True, timeout=240)
    return out


class BlasThreads(unittest.TestCase):
    """n = 300 systems under the BLAS the machine gives by default (and under the threaded
    OpenBLAS where it is installed but not the default), the thread setting left alone."""

    def configurations(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS")}
        yield "default BLAS", env
        if os.path.isdir(THREADED_OPENBLAS):
            threaded = dict(env)
            threaded["LD_LIBRARY_PATH"] = THREADED_OPENBLAS + os.pathsep + env.get("LD_LIBRARY_PATH", "")
            yield "threaded OpenBLAS", threaded

    def check(self, kind):
        if os.cpu_count() < 2:
            self.skipTest("one core: OpenBLAS starts no threads")
        threaded_runs = 0
        for name, env in self.configurations():
            with self.subTest(name):
                out = run_probe(kind, 300, env)
                self.assertEqual(out.returncode, 0, f"probe failed:\n{out.stderr[-3000:]}")
                report = json.loads(out.stdout)
                self.assertLess(report["max_zero_error"], 1e-7 * ZERO_SCALE)
                self.assertLess(report["max_concurrent_difference"], 1e-7 * ZERO_SCALE)
                self.assertTrue(report["concurrent_ranks_equal"])
                self.assertTrue(report["numpy_matmul_ok"])
                # The caller's setting is the same afterwards, in the module's BLAS and in
                # every OpenBLAS numpy may use.
                self.assertEqual(report["module_after"], report["module_before"])
                self.assertEqual(report["numpy_after"], report["numpy_before"])
                if report["module_before"] > 1:
                    threaded_runs += 1
                    self.assertEqual(report["threads_seen_inside"], [1])
        if not threaded_runs:
            self.skipTest("no multithreaded OpenBLAS on this machine: nothing to pin")

    def test_real_systems(self):
        self.check("real")

    def test_complex_systems(self):
        self.check("complex")


if __name__ == "__main__":
    unittest.main()
