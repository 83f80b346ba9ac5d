#!/usr/bin/python3
"""Prints the cost model of scripts/slurm-batch.sh's tasks (run through
bench/batch_cost.sh, which builds): for small and mid-sized random systems, what one
`pelzar zeros --batch FILE -j J --first-line K` task answers per second and per core,
on one core and on J cores, and the fixed cost of a task (the tool's start and the
module's load, timed over a one-line batch). A task of L lines on c cores then takes
about start + L / (c * rate) seconds."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_bench import batch_file  # noqa: E402

# (label, n, m = p, systems in the batch)
SIZES = [("small", 10, 2, 20000), ("mid", 50, 5, 2000), ("mid", 100, 10, 400)]


def best_time(cmd, repeat):
    best = float("inf")
    for _ in range(repeat):
        t = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        best = min(best, time.perf_counter() - t)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build-bench")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--cores", type=int, default=min(8, len(os.sched_getaffinity(0))),
                    help="cores of the second column (-j), default min(8, available)")
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies the batch sizes")
    a = ap.parse_args()
    tool = os.path.join(a.build, "pelzar")
    with tempfile.TemporaryDirectory() as d:
        one = os.path.join(d, "one.jsonl")
        batch_file(one, 1)
        start = best_time([tool, "zeros", "--batch", one, "-j", "1", "--first-line", "1"], 5 * a.repeat)
        load = os.getloadavg()[0]
        print(f"{len(os.sched_getaffinity(0))} cores, load average {load:.1f} (other work slows the -j column)")
        print(f"fixed cost of one task (tool start, module load, one small system): {1000 * start:.1f} ms")
        print(f"best of {a.repeat}; per-core rates after the fixed cost; -j 1 and -j {a.cores}")
        print(f"{'size':<7}{'n':>5}{'m=p':>5}{'systems':>9}{'1 core: /s':>12}{'ms each':>9}"
              f"{f'{a.cores} cores: /s/core':>20}{'efficiency':>12}")
        for label, n, mp, count in SIZES:
            count = max(1, int(count * a.scale))
            path = os.path.join(d, f"{n}.jsonl")
            batch_file(path, count, n=n, m=mp, p=mp)
            rates = []
            for jobs in (1, a.cores):
                t = best_time([tool, "zeros", "--batch", path, "-j", str(jobs), "--first-line", "1"], a.repeat)
                rates.append(count / max(t - start, 1e-9) / jobs)
            print(f"{label:<7}{n:>5}{mp:>5}{count:>9}{rates[0]:>12.0f}{1000 / rates[0]:>9.2f}"
                  f"{rates[1]:>20.0f}{100 * rates[1] / rates[0]:>11.0f}%")


if __name__ == "__main__":
    main()
