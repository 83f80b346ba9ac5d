#!/usr/bin/python3
"""The cost of --check as a user meets it: CPU seconds of `pelzar zeros FILE` and of
`pelzar zeros --check FILE` (the tool's whole process: start, module load, reading,
the request, the check, writing) on random real systems (m = p = 2), one BLAS thread,
and their ratio.

    check_cost_tool.py --build DIR [--repeat K] [n ...]
"""
import argparse
import json
import os
import random
import resource
import subprocess
import tempfile


def system(n, m, p, rng):
    def draw(r, c):
        return [[rng.gauss(0.0, 1.0) for _ in range(c)] for _ in range(r)]

    return {"A": draw(n, n), "B": draw(n, m), "C": draw(p, n), "D": draw(p, m)}


def cpu_of(args, env):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(args, env=env, check=True, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("sizes", nargs="*", type=int, default=[20, 50, 100, 200, 300, 400])
    args = parser.parse_args()
    tool = os.path.join(args.build, "pelzar")
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    rng = random.Random(2026)
    print(f"{'n':>5} {'plain s':>10} {'--check s':>10} {'ratio':>7}")
    with tempfile.TemporaryDirectory() as d:
        for n in args.sizes:
            plain = checked = 0.0
            for _ in range(args.repeat):
                path = os.path.join(d, "system.json")
                with open(path, "w") as f:
                    json.dump(system(n, 2, 2, rng), f)
                plain += cpu_of([tool, "zeros", path], env)
                checked += cpu_of([tool, "zeros", "--check", path], env)
            print(f"{n:>5} {plain / args.repeat:>10.4f} {checked / args.repeat:>10.4f} "
                  f"{checked / plain:>7.2f}", flush=True)


if __name__ == "__main__":
    main()
