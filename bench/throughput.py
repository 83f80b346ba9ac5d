#!/usr/bin/python3
"""Prints the batch throughput table of bench/throughput.sh (see there; run through it,
which builds). For random real standard systems of n = 10, 30 and 150 states (m = p = 2,
D = 0) it measures, in one run and over the same systems:

  raw        the bare library loop (bench/raw_loop.cpp: ab08nd + dgegv, workspaces
             queried and allocated per system), one process, and N processes at once
             each taking every N-th system (N = all cores);
  JSON       `pelzar zeros --batch FILE.jsonl -j 1` and `-j N` (the workers read their
             lines from the file), process start and module load included, output to
             /dev/null;
  MAT        `pelzar zeros --batch FILE.mat -j 1` and `-j N`, the same systems as
             stacks A n x n x K, B n x m x K, C p x n x K, D p x m x K;
  stack      pelzar.zeros_many(A, B, C, D, workers=N) on (K, n, n), ... arrays;
  python     a Python loop of pelzar.zeros over the same systems (arrays built first);
  instant    the JSON and MAT `-j 1` batches through bench/instant_module.cpp, a stand-in
             module that answers at once with as many zeros: what the tool's own steps
             (reading, the host's arrays, the output, the parent, the start) cost per
             system, as a share of the raw loop's time for one; the rest of the tool's
             time is the module's;

and one 400-state request from a JSON file, `pelzar zeros FILE` against `raw_loop` on
the same system, both from process start to exit.

One core is measured in CPU seconds (of the tool's whole process, all its threads; of
the raw and Python loops alone), which a busy machine disturbs far less than the wall
clock: the best rate of each over the rounds against the raw loop's best, and the median
of the rounds' own ratios (each run against the raw loop of its round, so that a drift
of the machine's speed between rounds cancels); and in instructions (valgrind's
callgrind, which the machine's load does not move: every process of the run counted,
the steady state per system taken as the difference of a batch of 2k and one of k
systems, so the start-up cancels). N cores are
measured in wall-clock seconds, which other work on the machine depresses: the table
prints the load average beside them. The raw loop reads the doubles themselves, the JSON
text the shortest digits of each double, the MAT-file the doubles again; the table
checks that all found the same number of zeros. Memory: the tool's parent and its
largest worker's peak resident size (VmHWM, sampled from /proc) over JSON Lines files of
the sizes given with --memory-gb (the n = 10 systems repeated), read by -j N.
"""
import argparse
import glob
import json
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

# n -> systems in the batch (the steady state: some seconds of one core)
COUNTS = {10: 200000, 30: 8000, 150: 200}
# n -> k for the instruction counts (batches of k and 2k systems under callgrind)
CALLGRIND = {10: 1000, 30: 200, 150: 4}


def write_systems(d, n, m, p, count, seed, tag=""):
    """A JSON Lines file, a MAT-file of stacks, a .npz of stacks and the raw loop's
    binary file of the same systems."""
    import scipy.io

    rng = np.random.default_rng(seed)
    a = rng.standard_normal((count, n, n))
    b = rng.standard_normal((count, n, m))
    c = rng.standard_normal((count, p, n))
    dd = np.zeros((count, p, m))
    base = os.path.join(d, f"n{n}{tag}")

    def rows(x):
        return "[" + ", ".join("[" + ", ".join(map(repr, r)) + "]" for r in x.tolist()) + "]"

    with open(base + ".jsonl", "w") as fj:
        for k in range(count):
            fj.write('{"A": %s, "B": %s, "C": %s, "D": %s}\n' % (rows(a[k]), rows(b[k]), rows(c[k]), rows(dd[k])))
    with open(base + ".bin", "wb") as fb:
        fb.write(struct.pack("<4i", count, n, m, p))
        # Per system A, B, C, D column-major: each matrix's transpose in row order.
        np.concatenate([x.transpose(0, 2, 1).reshape(count, -1) for x in (a, b, c, dd)], axis=1).tofile(fb)
    stacks = {"A": a.transpose(1, 2, 0), "B": b.transpose(1, 2, 0), "C": c.transpose(1, 2, 0),
              "D": dd.transpose(1, 2, 0)}
    scipy.io.savemat(base + ".mat", stacks)
    np.savez(base + ".npz", A=a, B=b, C=c, D=dd)
    return {"jsonl": base + ".jsonl", "raw": base + ".bin", "mat": base + ".mat", "npz": base + ".npz"}


def remove(files):
    for f in files.values():
        os.remove(f)


def raw_rate(exe, raw, procs, env, cpu=False):
    """Systems per second of procs raw loops at once (per CPU second of the loop when cpu
    is set), and the zeros they found."""
    ps = [subprocess.Popen([exe, raw, str(k), str(procs)], stdout=subprocess.PIPE, env=env)
          for k in range(procs)]
    out = [p.communicate()[0].split() for p in ps]
    if any(p.returncode for p in ps):
        sys.exit("raw_loop failed")
    systems = sum(int(o[0]) for o in out)
    zeros = sum(int(o[1]) for o in out)
    span = max(float(o[3]) for o in out) - min(float(o[2]) for o in out)
    if cpu:
        span = sum(float(o[4]) for o in out)
    return systems / span, zeros


def peak_rss(pid):
    """VmHWM of a process in MB (0 when it is gone)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def seconds(cmd, env, cpu=False, rss=None):
    """Seconds of cmd from start to exit: wall clock, or the CPU time of all its threads
    and processes (user and system) when cpu is set. With rss (a dict), the peak resident
    sizes of the process ("parent") and of its largest child ("worker") in MB, sampled."""
    t = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, env=env)
    while True:
        pid, status, use = os.wait4(p.pid, os.WNOHANG if rss is not None else 0)
        if pid:
            break
        rss["parent"] = max(rss.get("parent", 0.0), peak_rss(p.pid))
        for c in children(p.pid):
            rss["worker"] = max(rss.get("worker", 0.0), peak_rss(c))
        time.sleep(0.05)
    p.returncode = os.waitstatus_to_exitcode(status)
    if os.waitstatus_to_exitcode(status):
        sys.exit(f"{cmd} failed")
    return use.ru_utime + use.ru_stime if cpu else time.perf_counter() - t


def tool_zeros(tool, batch, env):
    out = subprocess.run([tool, "zeros", "--batch", batch, "-j", "2"], check=True,
                         stdout=subprocess.PIPE, env=env).stdout
    return sum(len(json.loads(line)["zeros"]) for line in out.splitlines())


def instructions(cmd, env, d):
    """Instructions of cmd and every process it forks, counted by callgrind."""
    for f in glob.glob(os.path.join(d, "callgrind.*")):
        os.remove(f)
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + os.path.join(d, "callgrind.%p")]
                   + cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    total = 0
    for f in glob.glob(os.path.join(d, "callgrind.*")):
        with open(f) as fh:
            for line in fh:
                if line.startswith("summary:") or line.startswith("totals:"):
                    total += int(line.split()[1])
                    break
        os.remove(f)
    return total


PY_LOOP = r"""
import sys, time
import numpy as np
import pelzar
s = np.load(sys.argv[1])
A, B, C, D = (s[k] for k in "ABCD")
count = len(A)
if sys.argv[2] == "loop":
    systems = [(np.asfortranarray(A[k]), np.asfortranarray(B[k]), np.asfortranarray(C[k]), np.asfortranarray(D[k]))
               for k in range(count)]
    t = time.process_time()
    zeros = sum(len(pelzar.zeros(*x).zeros) for x in systems)
    print(count / (time.process_time() - t), zeros)
elif sys.argv[2].startswith("list"):
    systems = [(A[k], B[k], C[k], D[k]) for k in range(count)]
    pelzar.zeros_many(systems[:100])  # the module's pages, the BLAS
    t = time.perf_counter()
    r = pelzar.zeros_many(systems, workers=int(sys.argv[2][4:]))
    print(count / (time.perf_counter() - t), sum(len(x.zeros) for x in r))
else:
    pelzar.zeros_many(A[:100], B[:100], C[:100], D[:100])  # the module's pages, the BLAS
    t = time.perf_counter()
    r = pelzar.zeros_many(A, B, C, D, workers=int(sys.argv[2]))
    print(count / (time.perf_counter() - t), sum(len(x.zeros) for x in r))
"""


def python_rate(py, npz, env, how):
    env = dict(env, PYTHONPATH=py)
    out = subprocess.run(["/usr/bin/python3", "-c", PY_LOOP, npz, how], check=True,
                         stdout=subprocess.PIPE, env=env).stdout.split()
    return float(out[0]), int(out[1])


def blas_of(exe):
    out = subprocess.run(["ldd", exe], stdout=subprocess.PIPE, text=True).stdout
    return " ".join(l.split("=>")[1].split()[0] for l in out.splitlines()
                    if "=>" in l and ("blas" in l or "lapack" in l))


def load():
    return "%.1f" % os.getloadavg()[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build-bench")
    ap.add_argument("--cores", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies the batch sizes")
    ap.add_argument("--sizes", default="10,30,150")
    ap.add_argument("--no-python", action="store_true")
    ap.add_argument("--no-callgrind", action="store_true")
    ap.add_argument("--memory-gb", default="", help="sizes of the JSON Lines files for the memory rows, e.g. 1,10")
    ap.add_argument("--tool", help="the pelzar to measure (default: the build's)")
    ap.add_argument("--python", help="folder of the pelzar package (default: the build's)")
    ap.add_argument("--before", help="another pelzar measured in the same run (JSON Lines and MAT stacks), on rows of its own")
    ap.add_argument("--before-python", help="the pelzar package that goes with --before (zeros_many on lists)")
    a = ap.parse_args()
    rawexe = os.path.join(a.build, "raw_loop")
    instant = os.path.join(a.build, "instant_module.so")
    tool = a.tool or os.path.join(a.build, "pelzar")
    py = None if a.no_python else a.python or os.path.join(a.build, "python")
    tools = [("", tool)] + ([("before ", a.before)] if a.before else [])
    pys = ([("", py)] if py else []) + ([("before ", a.before_python)] if a.before_python and py else [])
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    N = a.cores
    sizes = [int(s) for s in a.sizes.split(",")]
    rows = {}  # (row, n) -> text
    order = []

    def put(row, n, text):
        if row not in order:
            order.append(row)
        rows[(row, n)] = text

    with tempfile.TemporaryDirectory() as d:
        for n in sizes:
            count = max(N, int(COUNTS.get(n, 1000) * a.scale))
            print(f"n = {n}: writing {count} systems", file=sys.stderr, flush=True)
            files = write_systems(d, n, 2, 2, count, seed=n)
            best, zeros, loads = {}, {}, []
            paired = {}  # key -> per round, the tool's rate over the raw loop's of that round

            def keep(key, value, low=False):
                best[key] = (min if low else max)(best.get(key, value), value)

            def pair(key, value, raw):
                keep(key, value)
                paired.setdefault(key, []).append(value / raw)

            for r in range(a.repeat):
                print(f"n = {n}: round {r + 1}", file=sys.stderr, flush=True)
                rate, zeros["raw"] = raw_rate(rawexe, files["raw"], 1, env, cpu=True)
                keep("raw1", rate)
                for label, t in tools:
                    pair(label + "json1", count / seconds([t, "zeros", "--batch", files["jsonl"], "-j", "1"], env, cpu=True), rate)
                for label, t in tools:
                    pair(label + "mat1", count / seconds([t, "zeros", "--batch", files["mat"], "-j", "1"], env, cpu=True), rate)
                if os.path.exists(instant):
                    for kind in ("jsonl", "mat"):
                        pair("instant " + kind, count / seconds([tool, "zeros", "--module", instant, "--batch", files[kind], "-j", "1"], env, cpu=True), rate)
                if py:
                    rate, zeros["python"] = python_rate(py, files["npz"], env, "loop")
                    keep("py", rate)
                loads.append(os.getloadavg()[0])
                keep("rawN", raw_rate(rawexe, files["raw"], N, env)[0])
                for label, t in tools:
                    keep(label + "jsonN", count / seconds([t, "zeros", "--batch", files["jsonl"], "-j", str(N)], env))
                for label, t in tools:
                    keep(label + "matN", count / seconds([t, "zeros", "--batch", files["mat"], "-j", str(N)], env))
                if py:
                    rate, zeros["stack"] = python_rate(py, files["npz"], env, str(N))
                    keep("stackN", rate)
                for label, package in pys:
                    rate, zeros[label + "list"] = python_rate(package, files["npz"], env, f"list{N}")
                    keep(label + "listN", rate)
                loads.append(os.getloadavg()[0])
            rss = {}
            seconds([tool, "zeros", "--batch", files["jsonl"], "-j", str(N)], env, rss=rss)
            mrss = {}
            seconds([tool, "zeros", "--batch", files["mat"], "-j", str(N)], env, rss=mrss)
            for label, t in tools:
                zeros[label + "json"] = tool_zeros(t, files["jsonl"], env)
            zeros["mat"] = tool_zeros(tool, files["mat"], env)
            size = os.path.getsize(files["jsonl"]) / 1e6
            remove(files)

            raw1, rawN = best["raw1"], best["rawN"]
            put("systems in the batch (JSON Lines file MB)", n, f"{count} ({size:.0f})")
            put("raw loop, 1 core: systems per CPU second", n, f"{raw1:.0f}")
            for label, _ in tools:
                put(f"{label}JSON Lines -j 1 / raw, by CPU time", n, f"{best[label + 'json1'] / raw1:.3f}")
            for label, _ in tools:
                put(f"{label}MAT stack -j 1 / raw, by CPU time", n, f"{best[label + 'mat1'] / raw1:.3f}")
            for label, _ in tools:
                for key, form in (("json1", "JSON Lines"), ("mat1", "MAT stack")):
                    put(f"{label}{form} -j 1 / raw, CPU, median of rounds", n,
                        f"{statistics.median(paired[label + key]):.3f}")
            for kind, form in (("jsonl", "JSON Lines"), ("mat", "MAT stack")):
                if "instant " + kind in paired:
                    # The tool's own steps per system, as a share of the raw loop's time for one.
                    put(f"{form} -j 1, instant module: CPU / raw's", n,
                        f"{statistics.median(1 / r for r in paired['instant ' + kind]):.3f}")
            if py:
                put("Python loop of zeros / raw, by CPU time", n, f"{best['py'] / raw1:.3f}")
            put(f"raw loop, {N} processes: systems per second", n, f"{rawN:.0f}")
            for label, _ in tools:
                put(f"{label}JSON Lines -j {N} / {N} raw, wall clock", n, f"{best[label + 'jsonN'] / rawN:.3f}")
            for label, _ in tools:
                put(f"{label}MAT stack -j {N} / {N} raw, wall clock", n, f"{best[label + 'matN'] / rawN:.3f}")
            if py:
                put(f"zeros_many on a stack, {N} workers / {N} raw, wall", n, f"{best['stackN'] / rawN:.3f}")
            for label, _ in pys:
                put(f"{label}zeros_many on a list, {N} workers / {N} raw", n, f"{best[label + 'listN'] / rawN:.3f}")
            put("load average during the runs (min-max)", n, f"{min(loads):.1f}-{max(loads):.1f}")
            put(f"JSON -j {N}: peak RSS MB, parent / worker", n, f"{rss.get('parent', 0):.0f} / {rss.get('worker', 0):.0f}")
            put(f"MAT -j {N}: peak RSS MB, parent / worker", n, f"{mrss.get('parent', 0):.0f} / {mrss.get('worker', 0):.0f}")
            if len(set(v for v in zeros.values() if v is not None)) > 1:
                put("zeros found (they differ!)", n, json.dumps(zeros))

            if not a.no_callgrind:
                k = CALLGRIND.get(n, 10)
                print(f"n = {n}: callgrind over {k} and {2 * k} systems", file=sys.stderr, flush=True)
                small = [write_systems(d, n, 2, 2, c, seed=n + 1, tag=f"c{c}") for c in (k, 2 * k)]
                per = {}
                per["raw"] = (instructions([rawexe, small[1]["raw"]], env, d) -
                              instructions([rawexe, small[0]["raw"]], env, d)) / k
                for label, t in tools:
                    per[label] = (instructions([t, "zeros", "--batch", small[1]["jsonl"], "-j", "1"], env, d) -
                                  instructions([t, "zeros", "--batch", small[0]["jsonl"], "-j", "1"], env, d)) / k
                for label, t in tools:
                    per[label + "mat"] = (instructions([t, "zeros", "--batch", small[1]["mat"], "-j", "1"], env, d) -
                                          instructions([t, "zeros", "--batch", small[0]["mat"], "-j", "1"], env, d)) / k
                for f in small:
                    remove(f)
                put("raw loop: instructions per system", n, f"{per['raw']:.0f}")
                for label, _ in tools:
                    put(f"{label}JSON Lines -j 1: instructions per system", n, f"{per[label]:.0f}")
                    put(f"{label}JSON Lines -j 1 / raw, by instructions", n, f"{per['raw'] / per[label]:.3f}")
                for label, _ in tools:
                    put(f"{label}MAT stack -j 1: instructions per system", n, f"{per[label + 'mat']:.0f}")
                    put(f"{label}MAT stack -j 1 / raw, by instructions", n, f"{per['raw'] / per[label + 'mat']:.3f}")

        # One 400-state request, process start to exit.
        one = write_systems(d, 400, 2, 2, 1, seed=400)
        best = {}
        for _ in range(a.repeat):
            best["raw"] = min(best.get("raw", 1e9), seconds([rawexe, one["raw"]], env, cpu=True))
            for label, t in tools:
                best[label] = min(best.get(label, 1e9), seconds([t, "zeros", one["jsonl"]], env, cpu=True))
        mb = os.path.getsize(one["jsonl"]) / 1e6
        remove(one)

        memory = []
        for gb in [float(x) for x in a.memory_gb.split(",") if x]:
            print(f"memory: a {gb:g} GB file", file=sys.stderr, flush=True)
            block = write_systems(d, 10, 2, 2, 20000, seed=11)
            big = os.path.join(d, "big.jsonl")
            with open(block["jsonl"], "rb") as f:
                text = f.read()
            remove(block)
            with open(big, "wb") as f:
                for _ in range(max(1, int(gb * 1e9 / len(text)))):
                    f.write(text)
            rss = {}
            t = seconds([tool, "zeros", "--batch", big, "-j", str(N)], env, rss=rss)
            memory.append((os.path.getsize(big) / 1e9, os.path.getsize(big) / len(text) * 20000 / t, rss, load()))
            os.remove(big)

    print(f"BLAS/LAPACK: {blas_of(rawexe)}"
          f"{'  LD_LIBRARY_PATH=' + env['LD_LIBRARY_PATH'] if env.get('LD_LIBRARY_PATH') else ''}")
    print(f"random real standard systems, m = p = 2, D = 0; N = {N} cores; best of {a.repeat} rounds, "
          f"taken in turn; tool: {tool}" + (f"; before: {a.before}" if a.before else ""))
    print(f"{'':<52}" + "".join(f"{'n = ' + str(n):>16}" for n in sizes))
    for row in order:
        print(f"{row:<52}" + "".join(f"{rows.get((row, n), '-'):>16}" for n in sizes))
    for label, _ in tools:
        print(f"one 400-state request from a file ({mb:.1f} MB), start to exit, CPU seconds: raw "
              f"{best['raw']:.3f}, {label}tool {best[label]:.3f}, ratio {best[label] / best['raw']:.3f}")
    for gb, rate, rss, ld in memory:
        print(f"JSON Lines file of {gb:.1f} GB, -j {N}: {rate:.0f} systems/s, peak RSS parent "
              f"{rss.get('parent', 0):.0f} MB, largest worker {rss.get('worker', 0):.0f} MB (load {ld})")


if __name__ == "__main__":
    main()
