#!/usr/bin/python3
"""Prints the batch throughput table of bench/throughput.sh (see there; run through it,
which builds): for random real standard systems of n = 10, 30 and 150 states
(m = p = 2, D = 0), systems per second of

  raw        the bare library loop (bench/raw_loop.cpp: ab08nd + dgegv, workspaces
             queried and allocated per system), one process, and N processes at once
             each taking every N-th system (N = all cores);
  tool       `pelzar zeros --batch FILE -j 1` and `-j N`, process start and module
             load included, output to /dev/null;
  python     a Python loop of pelzar.zeros over the same systems (arrays built first);

with the ratios the tool is held to (-j 1 >= 0.9 x raw, -j N >= 0.8 x N raw
processes, Python >= 0.9 x raw), and one 400-state request from a JSON file,
`pelzar zeros FILE` against `raw_loop` on the same system, both from process start
to exit (target <= 1.1 x raw). One core is measured in CPU seconds (of the tool's
whole process, all its threads; of the raw and Python loops alone), which a busy
machine disturbs far less than the wall clock; N cores in wall-clock seconds. The tool and the raw loop read the same systems:
the JSON text holds the shortest digits of each double, the raw loop's file the
doubles themselves, and the table checks that both found the same number of zeros.
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

# n -> systems in the batch (sized for about 1-3 s of one core)
COUNTS = {10: 50000, 30: 8000, 150: 200}


def write_systems(d, n, m, p, count, seed):
    """A JSON Lines file and the raw loop's binary file of the same systems."""
    rng = np.random.default_rng(seed)
    jsonl = os.path.join(d, f"n{n}.jsonl")
    raw = os.path.join(d, f"n{n}.bin")

    def rows(x):
        return "[" + ", ".join("[" + ", ".join(map(repr, r)) + "]" for r in x.tolist()) + "]"

    with open(jsonl, "w") as fj, open(raw, "wb") as fb:
        fb.write(struct.pack("<4i", count, n, m, p))
        for _ in range(count):
            a = rng.standard_normal((n, n))
            b = rng.standard_normal((n, m))
            c = rng.standard_normal((p, n))
            dd = np.zeros((p, m))
            fj.write('{"A": %s, "B": %s, "C": %s, "D": %s}\n' % (rows(a), rows(b), rows(c), rows(dd)))
            for x in (a, b, c, dd):
                fb.write(np.asfortranarray(x).tobytes(order="F"))
    return jsonl, raw


def raw_rate(exe, raw, procs, env, repeat, cpu=False):
    """Systems per second of procs raw loops at once (per CPU second of the loop when cpu
    is set), and the zeros they found."""
    best, zeros = 0.0, 0
    for _ in range(repeat):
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
        best = max(best, systems / span)
    return best, zeros


def seconds(cmd, env, repeat, cpu=False):
    """Best seconds of cmd from start to exit: wall clock, or the CPU time of all its
    threads (user and system) when cpu is set."""
    best = float("inf")
    for _ in range(repeat):
        t = time.perf_counter()
        p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, env=env)
        _, status, use = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode:
            sys.exit(f"{cmd} failed")
        spent = use.ru_utime + use.ru_stime if cpu else time.perf_counter() - t
        best = min(best, spent)
    return best


def tool_zeros(tool, jsonl, env):
    out = subprocess.run([tool, "zeros", "--batch", jsonl, "-j", "1"], check=True,
                         stdout=subprocess.PIPE, env=env).stdout
    return sum(len(json.loads(line)["zeros"]) for line in out.splitlines())


PY_LOOP = r"""
import json, sys, time
import numpy as np
import pelzar
systems = []
with open(sys.argv[1]) as f:
    for line in f:
        s = json.loads(line)
        systems.append([np.array(s[k], dtype=float, order="F") for k in "ABCD"])
t = time.process_time()
zeros = 0
for a, b, c, d in systems:
    z, rank = pelzar.zeros(a, b, c, d)
    zeros += len(z)
print(len(systems) / (time.process_time() - t), zeros)
"""


def python_rate(py, jsonl, env, repeat):
    if not os.path.isdir(os.path.join(py, "pelzar")):
        return None, None
    env = dict(env, PYTHONPATH=py)
    best, zeros = 0.0, 0
    for _ in range(repeat):
        out = subprocess.run(["/usr/bin/python3", "-c", PY_LOOP, jsonl], check=True,
                             stdout=subprocess.PIPE, env=env).stdout.split()
        best, zeros = max(best, float(out[0])), int(out[1])
    return best, zeros


def blas_of(exe):
    out = subprocess.run(["ldd", exe], stdout=subprocess.PIPE, text=True).stdout
    return " ".join(l.split("=>")[1].split()[0] for l in out.splitlines()
                    if "=>" in l and ("blas" in l or "lapack" in l))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build-bench")
    ap.add_argument("--cores", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies the batch sizes")
    ap.add_argument("--sizes", default="10,30,150")
    ap.add_argument("--no-python", action="store_true")
    ap.add_argument("--tool", help="the pelzar to measure (default: the build's)")
    ap.add_argument("--python", help="folder of the pelzar package (default: the build's)")
    ap.add_argument("--before", help="another pelzar measured in the same run, on a row of its own")
    ap.add_argument("--before-python", help="the pelzar package that goes with --before")
    a = ap.parse_args()
    rawexe = os.path.join(a.build, "raw_loop")
    tools = [("", a.tool or os.path.join(a.build, "pelzar"),
              None if a.no_python else a.python or os.path.join(a.build, "python"))]
    if a.before:
        tools.append(("before", a.before, None if a.no_python else a.before_python))
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    N = a.cores
    print(f"BLAS/LAPACK: {blas_of(rawexe)}"
          f"{'  LD_LIBRARY_PATH=' + env['LD_LIBRARY_PATH'] if env.get('LD_LIBRARY_PATH') else ''}")
    print(f"random real standard systems, m = p = 2, D = 0; N = {N} cores; best of {a.repeat} "
          "runs, taken in turn")
    print("one core: systems per CPU second (the tool's whole process, start and load included; "
          "the raw and Python loops alone); N cores: systems per second of wall clock")
    print(f"{'n':>4}{'systems':>8}{'':>7} | {'raw 1':>9}{'-j 1':>9}{'ratio':>7} | {'raw N':>9}"
          f"{'-j N':>9}{'ratio':>7} | {'python':>9}{'ratio':>7}")
    print(f"{'':>19} | {'':>18}{'>=0.9':>7} | {'':>18}{'>=0.8':>7} | {'':>9}{'>=0.9':>7}")
    with tempfile.TemporaryDirectory() as d:
        for n in [int(s) for s in a.sizes.split(",")]:
            count = max(N, int(COUNTS.get(n, 1000) * a.scale))
            jsonl, raw = write_systems(d, n, 2, 2, count, seed=n)
            best = {}

            def keep(key, value):
                best[key] = max(best.get(key, 0.0), value)

            zeros = {}
            for _ in range(a.repeat):
                rate, zeros["raw"] = raw_rate(rawexe, raw, 1, env, 1, cpu=True)
                keep("raw1", rate)
                for label, tool, py in tools:
                    keep(label + "1", count / seconds([tool, "zeros", "--batch", jsonl, "-j", "1"],
                                                      env, 1, cpu=True))
                    if py:
                        rate, zeros[label + "python"] = python_rate(py, jsonl, env, 1)
                        keep(label + "py", rate or 0.0)
                keep("rawN", raw_rate(rawexe, raw, N, env, 1)[0])
                for label, tool, _ in tools:
                    keep(label + "N", count / seconds([tool, "zeros", "--batch", jsonl, "-j", str(N)],
                                                      env, 1))
            for label, tool, _ in tools:
                zeros[label + "tool"] = tool_zeros(tool, jsonl, env)
                py = best.get(label + "py")
                pytext = f"{py:>9.0f}{py / best['raw1']:>7.2f}" if py else f"{'-':>9}{'-':>7}"
                print(f"{n:>4}{count:>8}{label:>7} | {best['raw1']:>9.0f}{best[label + '1']:>9.0f}"
                      f"{best[label + '1'] / best['raw1']:>7.2f} | {best['rawN']:>9.0f}"
                      f"{best[label + 'N']:>9.0f}{best[label + 'N'] / best['rawN']:>7.2f} | {pytext}",
                      flush=True)
            if len(set(v for v in zeros.values() if v is not None)) > 1:
                print(f"     zeros found differ: {zeros}")
            os.remove(jsonl)
            os.remove(raw)

        # One 400-state request, process start to exit.
        json1, raw1file = write_systems(d, 400, 2, 2, 1, seed=400)
        one = os.path.join(d, "one.json")
        os.rename(json1, one)
        best = {}
        for _ in range(a.repeat):
            best["raw"] = min(best.get("raw", 1e9), seconds([rawexe, raw1file], env, 1, cpu=True))
            for label, tool, _ in tools:
                best[label] = min(best.get(label, 1e9), seconds([tool, "zeros", one], env, 1, cpu=True))
        for label, tool, _ in tools:
            print(f"one 400-state request from a file ({os.path.getsize(one) / 1e6:.1f} MB), start "
                  f"to exit, CPU seconds: raw {best['raw']:.3f}, tool{' ' + label if label else ''} "
                  f"{best[label]:.3f}, ratio {best[label] / best['raw']:.3f} (target <= 1.1)")


if __name__ == "__main__":
    main()
