#!/usr/bin/python3
"""Prints the table of bench/batch_blas.sh (see there; run through it, which builds):
for each BLAS/LAPACK that Debian offers as libblas.so.3 / liblapack.so.3, chosen per
process with LD_LIBRARY_PATH, the throughput of `pelzar zeros --batch FILE -j J` at
J = 1 and J = N on small (n = 10) and mid-sized (n = 150) systems, beside the same batch
answered by N threads of one process (batch_on_threads, the tool's former workers), and
how many answer lines of each -j N run differ from the tool's -j 1 run."""
import argparse
import json
import os
import random
import subprocess
import sys
import sysconfig
import tempfile
import time

LIB = "/usr/lib/" + (sysconfig.get_config_var("MULTIARCH") or subprocess.run(
    ["gcc", "-print-multiarch"], stdout=subprocess.PIPE, text=True, check=True).stdout.strip())
BLAS = [
    ("OpenBLAS threaded", f"{LIB}/openblas-pthread"),
    ("OpenBLAS serial", f"{LIB}/openblas-serial"),
    ("BLIS + ref. LAPACK", f"{LIB}/blis-serial:{LIB}/lapack"),
    ("reference", f"{LIB}/blas:{LIB}/lapack"),
]


def system_line(rnd, kind, n, m):
    """A random system, m = p; kind "real", "descriptor" (random E) or "complex"."""
    if kind == "complex":
        entry = lambda: [round(rnd.gauss(0, 1), 12), round(rnd.gauss(0, 1), 12)]
    else:
        entry = lambda: round(rnd.gauss(0, 1), 12)
    mat = lambda r, c: [[entry() for _ in range(c)] for _ in range(r)]
    s = {"A": mat(n, n), "B": mat(n, m), "C": mat(m, n), "D": mat(m, m)}
    if kind == "descriptor":
        s["E"] = [[round(rnd.gauss(0, 1), 12) for _ in range(n)] for _ in range(n)]
    return json.dumps(s)


def batch_file(path, count, n, m):
    """count systems of n states, the three kinds in turn."""
    rnd = random.Random(n)
    kinds = ("real", "descriptor", "complex")
    with open(path, "w") as f:
        for k in range(count):
            f.write(system_line(rnd, kinds[k % 3], n, m) + "\n")


def timed(cmd, env, repeat):
    """(best seconds, standard output of the last run)."""
    best, out = float("inf"), b""
    for _ in range(repeat):
        t = time.perf_counter()
        out = subprocess.run(cmd, stdout=subprocess.PIPE, env=env).stdout
        best = min(best, time.perf_counter() - t)
    return best, out


def differing(a, b):
    la, lb = a.splitlines(), b.splitlines()
    return sum(x != y for x, y in zip(la, lb)) + abs(len(la) - len(lb))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build-bench")
    ap.add_argument("--jobs", type=int, default=min(8, len(os.sched_getaffinity(0))),
                    help="N of the -j N columns, default min(8, available cores)")
    ap.add_argument("--repeat", type=int, default=2, help="best of this many runs")
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies the batch sizes")
    a = ap.parse_args()
    tool = os.path.join(a.build, "pelzar")
    threads = os.path.join(a.build, "batch_on_threads")
    module = os.path.join(a.build, "pelzarzeros.so")
    base = {k: v for k, v in os.environ.items() if k not in ("OPENBLAS_NUM_THREADS", "LD_LIBRARY_PATH")}
    N = a.jobs
    sizes = [(10, 2, max(3, int(10000 * a.scale))), (150, 3, max(3, int(48 * a.scale)))]

    print(f"{len(os.sched_getaffinity(0))} cores, load average {os.getloadavg()[0]:.1f}; best of {a.repeat}; "
          f"systems/s; real, descriptor and complex systems in turn, m = p")
    print("processes: pelzar zeros --batch; threads: the same lines on threads of one process; "
          f"differ: lines of -j {N} unlike the tool's -j 1")
    head = (f"{'BLAS':<20}{'n':>5}{'lines':>7}{'proc -j 1':>11}{f'proc -j {N}':>11}"
            f"{'thr -j 1':>10}{f'thr -j {N}':>10}{'proc/thr':>10}{'differ: proc':>14}{'thr':>6}")
    print(head)
    ratios = {}
    with tempfile.TemporaryDirectory() as d:
        files = {}
        for n, m, count in sizes:
            files[n] = os.path.join(d, f"n{n}.jsonl")
            batch_file(files[n], count, n, m)
        for name, path in BLAS:
            missing = [p for p in path.split(":") if not os.path.isdir(p)]
            if missing:
                print(f"{name:<20} not installed ({', '.join(missing)})")
                continue
            env = dict(base, LD_LIBRARY_PATH=path)
            for n, m, count in sizes:
                rate = {}
                t, one = timed([tool, "zeros", "--batch", files[n], "-j", "1"], env, a.repeat)
                rate["p1"] = count / t
                t, many = timed([tool, "zeros", "--batch", files[n], "-j", str(N)], env, a.repeat)
                rate["pN"] = count / t
                t, _ = timed([threads, module, files[n], "1"], env, a.repeat)
                rate["t1"] = count / t
                t, thr = timed([threads, module, files[n], str(N)], env, a.repeat)
                rate["tN"] = count / t
                ratios[(name, n)] = rate["pN"] / rate["tN"]
                print(f"{name:<20}{n:>5}{count:>7}{rate['p1']:>11.0f}{rate['pN']:>11.0f}"
                      f"{rate['t1']:>10.0f}{rate['tN']:>10.0f}{100 * ratios[(name, n)]:>9.0f}%"
                      f"{differing(one, many):>14}{differing(one, thr):>6}", flush=True)
    for n, _, _ in sizes:
        r = ratios.get(("OpenBLAS threaded", n))
        if r is not None:
            verdict = "within" if r >= 0.9 else "MORE THAN"
            print(f"n = {n}: the processes' -j {N} throughput is {100 * r:.0f}% of the threads' on the "
                  f"threaded OpenBLAS ({verdict} 10 % below)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
