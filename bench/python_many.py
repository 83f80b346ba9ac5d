"""Throughput of many small systems through the Python package beside the raw calls.

"raw loop" is one C++ loop of the module's entry through the host replacement over the
systems, converted beforehand, on one thread (_pelzar._raw_loop_seconds): the library
calls with nothing of Python around them. Beside it: pelzar.zeros_many on one worker
thread and on all cores, and a plain Python loop of pelzar.zeros, each over the same
systems from numpy arrays, results included. The systems are cut into chunks; each
round times every way over every chunk in turn, and each figure is the sum over the
chunks of its fastest time, so that the noise of a shared machine does not decide.
Goals: zeros_many on one worker >= 0.9 x the raw loop, the Python loop >= 0.8 x.

    PYTHONPATH=<build>/python /usr/bin/python3 bench/python_many.py [--systems 10000]
"""

import argparse
import os
import time

import numpy as np

import pelzar
from pelzar import _pelzar


def systems(count, n, m, p, rng):
    return [(rng.standard_normal((n, n)), rng.standard_normal((n, m)), rng.standard_normal((p, n)),
             rng.standard_normal((p, m)), None, 0.0) for _ in range(count)]


def fastest_per_chunk(ways, chunks, rounds):
    """{way: sum over chunks of the fastest of rounds timings}."""
    best = {name: [float("inf")] * len(chunks) for name in ways}
    for _ in range(rounds):
        for k, chunk in enumerate(chunks):
            for name, run in ways.items():
                start = time.perf_counter()
                seconds = run(chunk)
                seconds = seconds if seconds is not None else time.perf_counter() - start
                best[name][k] = min(best[name][k], seconds)
    return {name: sum(times) for name, times in best.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--systems", type=int, default=10000)
    parser.add_argument("--states", type=int, default=10)
    parser.add_argument("--chunk", type=int, default=500)
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()
    batch = systems(args.systems, args.states, 2, 2, np.random.default_rng(0))
    chunks = [batch[k:k + args.chunk] for k in range(0, len(batch), args.chunk)]
    zeros = pelzar.zeros
    pelzar.zeros_many(batch[:100])  # warm up: the BLAS, the pages of the module

    def python_loop(chunk):
        for A, B, C, D, E, tol in chunk:
            zeros(A, B, C, D, E, tol)

    cores = len(os.sched_getaffinity(0))
    ways = {
        "raw loop (C++, 1 thread)": _pelzar._raw_loop_seconds,
        "zeros_many, 1 worker": lambda chunk: pelzar.zeros_many(chunk, workers=1) and None,
        "Python loop of zeros": python_loop,
    }
    seconds = fastest_per_chunk(ways, chunks, args.rounds)
    # All cores: over the whole batch at once (a chunk is too short to spread).
    seconds[f"zeros_many, {cores} workers"] = min(
        _timed(lambda: pelzar.zeros_many(batch)) for _ in range(args.rounds // 3 + 1))
    raw = seconds["raw loop (C++, 1 thread)"]
    print(f"{args.systems} systems, n = {args.states}, m = p = 2; module: {pelzar.module_path()}")
    print(f"{'':<28}{'systems/s':>12}{'x raw loop':>12}")
    for name, t in seconds.items():
        print(f"{name:<28}{args.systems / t:>12.0f}{raw / t:>12.2f}")


def _timed(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


if __name__ == "__main__":
    main()
