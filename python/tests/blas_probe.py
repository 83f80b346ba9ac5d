"""Run as a program by test_threads: zeros of n-state systems under the BLAS the process
loaded (OPENBLAS_NUM_THREADS left to the caller), first one by one, then several at once
on a thread pool, while the main thread samples the BLAS thread count whenever a call is
inside the module. Prints one JSON object with what it saw.

    python3 blas_probe.py real|complex N SYSTEMS WORKERS
"""

import ctypes
import json
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import pelzar
from pelzar import _pelzar
from support import square_system


def numpy_blas_threads():
    """The thread count of every OpenBLAS mapped into the process, as numpy's own work
    sees it: {library: count}."""
    counts = {}
    with open("/proc/self/maps") as maps:
        paths = {line.split()[-1] for line in maps if "openblas" in line and ".so" in line}
    for path in sorted(paths):
        lib = ctypes.CDLL(path)
        for name in ("openblas_get_num_threads", "openblas_get_num_threads64_"):
            if hasattr(lib, name):
                counts[path] = getattr(lib, name)()
                break
    return counts


def multiset_distance(got, expected):
    """Largest distance between matched zeros, each expected zero taking its nearest
    unmatched computed one (inf when the counts differ)."""
    left = np.asarray(got, dtype=complex)
    if left.size != np.size(expected):
        return float("inf")
    worst = 0.0
    for z in np.asarray(expected, dtype=complex):
        k = int(np.argmin(np.abs(left - z)))
        worst = max(worst, float(abs(left[k] - z)))
        left = np.delete(left, k)
    return worst


def main():
    kind, n, count, workers = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    rng = np.random.default_rng(7)
    complex_ = kind == "complex"
    systems = []
    for _ in range(count):
        zeros = rng.uniform(-3, 3, n) + (1j * rng.uniform(-3, 3, n) if complex_ else 0)
        systems.append((square_system(zeros, 3, rng, complex_), zeros))

    report = {"module_before": _pelzar._blas_state()[1], "numpy_before": numpy_blas_threads()}
    sequential = [pelzar.zeros(*args) for args, _ in systems]
    report["max_zero_error"] = max(multiset_distance(z, expected) for (z, _), (_, expected) in zip(sequential, systems))

    seen = set()
    with ThreadPoolExecutor(workers) as pool:
        futures = [pool.submit(pelzar.zeros, *args) for args, _ in systems * 2]
        while not all(f.done() for f in futures):
            inside, threads = _pelzar._blas_state()
            if inside:
                seen.add(threads)
            time.sleep(0.0005)
        concurrent = [f.result() for f in futures]
    report["threads_seen_inside"] = sorted(seen)
    report["max_concurrent_difference"] = max(multiset_distance(a[0], b[0]) for a, b in zip(concurrent, sequential * 2))
    report["concurrent_ranks_equal"] = all(a[1] == b[1] for a, b in zip(concurrent, sequential * 2))
    report["module_after"] = _pelzar._blas_state()[1]
    report["numpy_after"] = numpy_blas_threads()
    x = rng.standard_normal((400, 400))
    report["numpy_matmul_ok"] = bool(np.allclose((x @ np.linalg.inv(x)), np.eye(400), atol=1e-8))
    print(json.dumps(report))


if __name__ == "__main__":
    main()
