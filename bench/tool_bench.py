#!/usr/bin/python3
"""Prints the tables of bench/tool.sh (see there). Run through tool.sh, which builds."""
import argparse
import json
import os
import random
import subprocess
import tempfile
import time


def shares(build):
    out = subprocess.run([os.path.join(build, "bench_tool"), "--benchmark_format=json",
                          "--benchmark_min_time=0.2"], check=True, stdout=subprocess.PIPE,
                         env=dict(os.environ, OPENBLAS_NUM_THREADS="1")).stdout
    data = json.loads(out)
    ms = {}
    for b in data["benchmarks"]:
        step, n = b["name"].split("/")[:2]
        ms[(step, int(n))] = b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    print("loaded:", data.get("context", {}).get("blas_libraries", "?"))
    print(f"{'n':>6}{'read ms':>10}{'solve ms':>11}{'print ms':>10}{'outside module':>16}")
    for n in sorted({n for _, n in ms}):
        r, s, p = ms[("ToolRead", n)], ms[("ToolSolve", n)], ms[("ToolPrint", n)]
        print(f"{n:>6}{r:>10.2f}{s:>11.1f}{p:>10.2f}{100 * (r + p) / (r + s + p):>15.1f}%")


def batch_file(path, count, n=10, m=2, p=2):
    rnd = random.Random(2024)
    mat = lambda r, c: [[rnd.uniform(-1, 1) for _ in range(c)] for _ in range(r)]
    with open(path, "w") as f:
        for _ in range(count):
            f.write(json.dumps({"A": mat(n, n), "B": mat(n, m), "C": mat(p, n), "D": mat(p, m)}) + "\n")


def best_time(cmd, env, repeat):
    best = float("inf")
    for _ in range(repeat):
        t = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, env=env)
        best = min(best, time.perf_counter() - t)
    return best


def throughput(build, count, repeat):
    cores = len(os.sched_getaffinity(0))
    tool = os.path.join(build, "pelzar")
    base = {k: v for k, v in os.environ.items() if k != "OPENBLAS_NUM_THREADS"}
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "small.jsonl")
        batch_file(path, count)
        runs = [("1 thread", 1, base), (f"{cores} threads", cores, base),
                (f"{cores} threads, BLAS {cores} threads", cores, dict(base, OPENBLAS_NUM_THREADS=str(cores)))]
        print(f"{count} systems, n = 10, m = p = 2; best of {repeat}")
        print(f"{'run':<32}{'seconds':>9}{'systems/s':>12}")
        results = {}
        for name, jobs, env in runs:
            t = best_time([tool, "zeros", "--batch", path, "-j", str(jobs)], env, repeat)
            results[name] = t
            print(f"{name:<32}{t:>9.3f}{count / t:>12.0f}")
        one, all_ = results["1 thread"], results[f"{cores} threads"]
        print(f"scaling {one / all_:.2f} on {cores} cores (target {0.8 * cores:.1f} = 0.8 x cores)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build-bench")
    ap.add_argument("--systems", type=int, default=10000)
    ap.add_argument("--repeat", type=int, default=3)
    a = ap.parse_args()
    print("== tool: read, solve, print")
    shares(a.build)
    print()
    print("== tool: batch throughput")
    throughput(a.build, a.systems, a.repeat)


if __name__ == "__main__":
    main()
