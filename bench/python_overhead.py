"""Per-call overhead of the Python binding over the raw module call.

For each case, "raw" is the module's entry called through the host replacement alone on
inputs converted beforehand (_pelzar._raw_call_seconds, a loop in C++), "binding" is
pelzar.zeros called from Python on numpy arrays; their difference is what the binding
adds per call: argument parsing, the copies into and out of host storage, the GIL
release and the BLAS thread pin, and building the result. Each figure is the fastest of
many samples (a sample is a batch of calls lasting about 10 ms, or one call when a call
takes longer), raw and binding samples taken in turn, so that the noise of the machine
does not swamp a difference of a few microseconds on a call of milliseconds.

    PYTHONPATH=<build>/python /usr/bin/python3 bench/python_overhead.py [--samples 60]
"""

import argparse
import os
import time

import numpy as np

import pelzar
from pelzar import _pelzar


def system(n, rng, complex_=False, descriptor=False):
    def rand(*shape):
        x = rng.standard_normal(shape)
        return x + 1j * rng.standard_normal(shape) if complex_ else x

    E = np.eye(n) + 0.1 * rng.standard_normal((n, n)) if descriptor else None
    return rand(n, n), rand(n, 2), rand(2, n), rand(2, 2), E


def binding_seconds(args, count):
    zeros = pelzar.zeros
    A, B, C, D, E = args
    start = time.perf_counter()
    for _ in range(count):
        zeros(A, B, C, D, E)
    return (time.perf_counter() - start) / count


def fastest(args, samples):
    """(raw, binding) seconds per call, each the fastest of its samples."""
    once = binding_seconds(args, 1)
    batch = max(1, int(0.01 / once))
    raw = binding = float("inf")
    for _ in range(samples):
        raw = min(raw, _pelzar._raw_call_seconds(*args, 0.0, batch))
        binding = min(binding, binding_seconds(args, batch))
    return raw, binding


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--samples", type=int, default=60)
    args = parser.parse_args()
    rng = np.random.default_rng(0)
    cases = [("real", 10, {}), ("descriptor", 10, {"descriptor": True}), ("complex", 10, {"complex_": True}),
             ("real", 200, {}), ("descriptor", 200, {"descriptor": True}), ("complex", 200, {"complex_": True})]
    threads = _pelzar._blas_state()[1]
    print(f"module: {pelzar.module_path()}")
    print(f"OpenBLAS threads outside calls: {threads if threads >= 0 else 'not OpenBLAS'}"
          f" (OPENBLAS_NUM_THREADS={os.environ.get('OPENBLAS_NUM_THREADS', 'unset')})")
    print(f"{'case':<12}{'n':>5}{'raw us':>12}{'binding us':>13}{'overhead us':>13}{'overhead %':>12}")
    for name, n, kwargs in cases:
        sys_args = system(n, rng, **kwargs)
        pelzar.zeros(*sys_args)  # warm up: load the module, touch the BLAS
        raw, binding = fastest(sys_args, args.samples)
        overhead = binding - raw
        print(f"{name:<12}{n:>5}{raw * 1e6:>12.2f}{binding * 1e6:>13.2f}{overhead * 1e6:>13.2f}"
              f"{100 * overhead / raw:>12.2f}")


if __name__ == "__main__":
    main()
