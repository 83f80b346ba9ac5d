"""Many systems through pelzar.dask on a local cluster of worker processes, beside
pelzar.zeros_many on one thread and on as many threads as the cluster has workers, for
small systems and larger ones: where the cluster's transport (the chunks pickled, sent to
the workers and back) outweighs the work and where it does not. Each figure is the
fastest of three runs.

    PYTHONPATH=<build>/python /usr/bin/python3 bench/python_dask.py [--workers 4]
"""

import argparse
import os
import sys
import time

import numpy as np

import pelzar
import pelzar.dask

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python", "tests"))
from support import square_system  # noqa: E402


def fastest(run, rounds=3):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    import distributed

    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--workers", type=int, default=4, help="worker processes of the cluster, and threads")
    args = parser.parse_args()
    rng = np.random.default_rng(5)
    sets = [("n = 8, m = p = 2", 20000, 8), ("n = 40, m = p = 2", 2000, 40), ("n = 120, m = p = 2", 200, 120)]
    print(f"| systems | count | zeros_many, 1 thread | zeros_many, {args.workers} threads | "
          f"pelzar.dask, {args.workers} processes | Dask over 1 thread |")
    print("|---|---:|---:|---:|---:|---:|")
    with distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, silence_logs=50) as cluster, \
            distributed.Client(cluster) as client:
        for name, count, n in sets:
            systems = [square_system(rng.uniform(-4, 4, n), 2, rng) for _ in range(count)]
            pelzar.dask.zeros_many(client, systems[:50])  # the workers' first import and load
            one = fastest(lambda: pelzar.zeros_many(systems, workers=1))
            many = fastest(lambda: pelzar.zeros_many(systems, workers=args.workers))
            dask = fastest(lambda: pelzar.dask.zeros_many(client, systems))
            print(f"| {name} | {count} | {one:.2f} s | {many:.2f} s | {dask:.2f} s | {one / dask:.2f} × |")


if __name__ == "__main__":
    main()
