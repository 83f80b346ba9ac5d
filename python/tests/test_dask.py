"""Many systems on a real Dask cluster of processes on this machine (Debian's
python3-distributed): a scheduler and worker processes on the loopback address, a few
thousand systems whose results (errors in place) equal zeros_many's on one machine bit for
bit, and every process the test started stopped at the end."""

import os
import pickle
import unittest

import numpy as np

import pelzar
from support import square_system

try:
    import distributed
    import psutil
except ImportError:  # pragma: no cover - the packages are in scripts/install-deps.sh --test
    distributed = None


def many_systems(count):
    """count systems of 2 to 8 states: real, complex and descriptor ones, every 97th
    refused by the module (A not square), every 50th a transfer function."""
    rng = np.random.default_rng(31)
    out = []
    for k in range(count):
        n = int(rng.integers(2, 9))
        if k % 97 == 5:
            out.append((np.ones((n, n + 1)), np.ones((n, 1)), np.ones((1, n + 1)), 0))
        elif k % 50 == 7:
            out.append(NumDen(np.poly(rng.uniform(-3, 3, n - 1)), np.poly(rng.uniform(-5, -1, n))))
        elif k % 3 == 1:
            out.append(square_system(rng.uniform(-4, 4, n) + 1j * rng.uniform(-4, 4, n), 2, rng, complex_=True))
        elif k % 3 == 2:
            A, B, C, D = square_system(rng.uniform(-4, 4, n), 2, rng)
            out.append((A, B, C, D, np.diag(rng.uniform(0.5, 2.0, n))))
        else:
            out.append(square_system(rng.uniform(-4, 4, n), 1, rng))
    return out


class NumDen:
    def __init__(self, num, den):
        self.num, self.den = num, den


def same(tc, got, want, k):
    tc.assertIs(type(got), type(want), k)
    if isinstance(want, pelzar.Error):
        tc.assertEqual((got.id, str(got)), (want.id, str(want)), k)
        return
    tc.assertEqual(got.rank, want.rank, k)
    tc.assertEqual(got.zeros.dtype, want.zeros.dtype, k)
    tc.assertTrue(np.array_equal(got.zeros, want.zeros), k)  # bit for bit: same library, same BLAS
    # Every checked figure the result carries (the class's attributes beside the pair).
    for name in [n for n, v in vars(pelzar.ZerosResult).items() if v is None and not n.startswith("_")]:
        a, b = getattr(got, name), getattr(want, name)
        if isinstance(b, list):
            tc.assertEqual(len(a), len(b), (k, name))
            tc.assertTrue(all(np.array_equal(x, y) for x, y in zip(a, b)), (k, name))
        else:
            tc.assertTrue(a is None and b is None or np.array_equal(a, b), (k, name))


class Pickling(unittest.TestCase):
    def test_results_and_errors_travel_whole(self):
        checked = pelzar.zeros([[0, 1], [-2, -3]], [[0], [1]], [[3, 1]], 0, check=True)
        back = pickle.loads(pickle.dumps(checked))
        same(self, back, checked, 0)
        self.assertIsNotNone(back.residuals)
        error = pelzar.Error("vantor:SizeMismatch", "A matrix must be square.")
        same(self, pickle.loads(pickle.dumps(error)), error, 1)


@unittest.skipIf(distributed is None, "python3-distributed is not installed (scripts/install-deps.sh --test)")
class LocalProcessCluster(unittest.TestCase):
    def test_a_few_thousand_systems_on_worker_processes(self):
        import pelzar.dask

        systems = many_systems(3000)
        expected = pelzar.zeros_many(systems, workers=1)
        self.assertEqual(sum(isinstance(r, pelzar.Error) for r in expected), 31)
        me = psutil.Process()
        before = {p.pid for p in me.children(recursive=True)}
        started = set()
        with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1",
                                      dashboard_address=None, silence_logs=50) as cluster, \
                distributed.Client(cluster) as client:
            self.assertTrue(cluster.scheduler_address.startswith("tcp://127.0.0.1:"), cluster.scheduler_address)
            pids = client.run(os.getpid)
            self.assertEqual(len(pids), 2)
            for address in pids:
                self.assertTrue(address.startswith("tcp://127.0.0.1:"), address)
            started = {p.pid for p in me.children(recursive=True)} - before
            self.assertTrue(set(pids.values()) <= started)
            results = pelzar.dask.zeros_many(client, systems)
            self.assertEqual(len(results), len(systems))
            for k, (got, want) in enumerate(zip(results, expected)):
                same(self, got, want, k)
            # Checked results, a chunk size of one's own, and the first error raised.
            subset = systems[:40]
            checked = pelzar.dask.zeros_many(client, subset, chunk_size=7, check=True)
            for k, (got, want) in enumerate(zip(checked, pelzar.zeros_many(subset, check=True))):
                same(self, got, want, k)
            with self.assertRaises(pelzar.Error) as raised:
                pelzar.dask.zeros_many(client, systems[:100], raise_errors=True)
            self.assertIn("systems[5]", getattr(raised.exception, "__notes__", ["systems[5]"]))
            self.assertEqual(pelzar.dask.zeros_many(client, []), [])
            for kwargs, message in [({"chunk_size": 0}, "^chunk_size must be"), ({"workers": 1.5}, "^workers must"),
                                    ({"check": "yes"}, "^check must be True or False")]:
                with self.subTest(kwargs):
                    with self.assertRaisesRegex((TypeError, ValueError), message):
                        pelzar.dask.zeros_many(client, systems[:3], **kwargs)
            with self.assertRaisesRegex(TypeError, r"^systems\[1\] must be"):
                pelzar.dask.zeros_many(client, [systems[0], 5])
        # Every process the cluster started has ended. The worker processes are spawned
        # through multiprocessing, whose resource tracker (one helper process) otherwise
        # lives until the interpreter exits: it is stopped here too.
        from multiprocessing import resource_tracker

        tracker = resource_tracker._resource_tracker
        if getattr(tracker, "_pid", None) in started:
            tracker._stop()
        self.assertTrue(started)
        gone, alive = psutil.wait_procs([psutil.Process(p) for p in started if psutil.pid_exists(p)], timeout=10)
        self.assertEqual([p.pid for p in alive], [])


if __name__ == "__main__":
    unittest.main()
