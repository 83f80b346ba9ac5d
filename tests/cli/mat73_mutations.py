"""Damaged level 7.3 MAT-files through a sanitizer build of the tool: a few valid files
(written by the test writer and rewritten or written anew with h5py: class strings
NULL-terminated, NULL-padded, space-padded and of variable length, a sparse A) have bytes
flipped, zeroed or cut off, and the tool reads each. Counts the runs that LeakSanitizer,
AddressSanitizer or UndefinedBehaviorSanitizer report on, and those where HDF5 printed
its own lines, and those that hang:

    /usr/bin/python3 tests/cli/mat73_mutations.py --tool build-sanitize/pelzar \\
        --writer build-sanitize/mat73_writer [--count 300] [--seed 1] [--keep DIR]

--keep writes each reported file and the tool's standard error into DIR. Reports whose
fault lies in HDF5 itself are counted apart (leak-hdf5: every leaked block was allocated
under H5O_protect, HDF5's load of an object header, which loses it when the load fails;
asan-hdf5: the faulting frame is in libhdf5). Exit status 1 when any other run was
reported (or answered with a status other than 0, 1 or 2)."""
import argparse
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import tempfile

import h5py  # python3-h5py
import numpy as np

# The writer's descriptor system (zeros -3.07, -1.64, -1.13).
A = np.array([[-2, 1, 0], [1, -3, 1], [0, 1, -4]], dtype=float)


def base_files(writer, folder):
    """The valid files to damage, as (name, bytes): the writer's file takes the format's
    header and the name of its class attribute; the files themselves are written by
    h5py (without times, so that a seed gives the same files every run)."""
    matio = os.path.join(folder, "writer.mat")
    subprocess.run([writer, matio, "73"], check=True)
    with open(matio, "rb") as f:
        header = f.read(128)
    with h5py.File(matio, "r") as f:
        key = next(k for k in f["A"].attrs if k.endswith("_class"))
    prefix = key[: -len("class")]

    def set_class(obj, form):
        if form == "vlen":
            obj.attrs.create(key, "double", dtype=h5py.string_dtype("utf-8"))
            return
        pad, size = {"nullterm": (h5py.h5t.STR_NULLTERM, 7), "nullpad": (h5py.h5t.STR_NULLPAD, 6),
                     "spacepad": (h5py.h5t.STR_SPACEPAD, 9)}[form]
        t = h5py.h5t.TypeID.copy(h5py.h5t.C_S1)
        t.set_size(size)
        t.set_strpad(pad)
        a = h5py.h5a.create(obj.id, key.encode(), t, h5py.h5s.create(h5py.h5s.SCALAR))
        a.write(np.array(b"double".ljust(size) if form == "spacepad" else b"double",
                         dtype="S%d" % size))

    out = []
    for form, sparse in (("nullterm", False), ("nullpad", False), ("spacepad", False),
                         ("vlen", False), ("nullterm", True), ("nullpad", True), ("vlen", True)):
        name = form + ("-sparse" if sparse else "")
        path = os.path.join(folder, name + ".mat")
        with h5py.File(path, "w", userblock_size=512, track_order=False) as f:
            matrices = [("A", A), ("B", [[1.0], [0.0], [0.0]]), ("C", [[1.0, 1.0, 1.0]]),
                        ("D", [[1.0]]), ("E", np.diag([1.0, 2.0, 3.0]))]
            for var, value in matrices:
                value = np.array(value, dtype=float)
                if var == "A" and sparse:
                    g = f.create_group(var)
                    set_class(g, form)
                    g.attrs.create(prefix + "sparse", np.uint64(value.shape[0]))
                    cols, rows = np.nonzero(value.T)  # column-major order of the nonzeros
                    g.create_dataset("data", data=value[rows, cols], track_times=False)
                    g.create_dataset("ir", data=rows.astype(np.uint64), track_times=False)
                    jc = np.searchsorted(cols, np.arange(value.shape[1] + 1))
                    g.create_dataset("jc", data=jc.astype(np.uint64), track_times=False)
                    continue
                d = f.create_dataset(var, data=value.T, track_times=False)
                set_class(d, form)
        with open(path, "r+b") as f:
            f.write(header)
        with open(path, "rb") as f:
            out.append((name, f.read()))
    return out


def mutate(data, rng):
    """One damaged copy: bytes flipped, a range zeroed, or the file cut short."""
    b = bytearray(data)
    kind = rng.choice(("flip", "flip", "zero", "cut"))
    if kind == "cut":
        return kind, bytes(b[: rng.randrange(512, len(b))])
    if kind == "zero":
        at = rng.randrange(512, len(b))
        n = rng.randrange(1, 64)
        b[at : at + n] = bytes(min(n, len(b) - at))
        return kind, bytes(b)
    for _ in range(rng.randrange(1, 9)):
        at = rng.randrange(512, len(b))
        b[at] ^= 1 << rng.randrange(8)
    return kind, bytes(b)


def classify(rc, err):
    found = []
    if "LeakSanitizer" in err:
        # HDF5 1.10.8 loses the object header it was loading when the load fails: every
        # frame of such a leak above H5O_protect is HDF5's.
        leaks = re.split(r"\n(?=(?:Direct|Indirect) leak)", err.split("LeakSanitizer", 1)[1])[1:]
        found.append("leak-hdf5" if all("H5O_protect" in b for b in leaks) else "leak")
    if "ERROR: AddressSanitizer" in err:
        # Where the fault is: the first frame outside the sanitizer's own interceptors.
        report = err.split("ERROR: AddressSanitizer", 1)[1]
        frames = [f for f in re.findall(r"#\d+ 0x[0-9a-f]+ (.*)", report) if "libsanitizer" not in f]
        found.append("asan-hdf5" if frames and "libhdf5" in frames[0] else "asan")
    if "runtime error:" in err:
        found.append("ubsan")
    if "HDF5" in err:
        found.append("hdf5-lines")
    if rc is None:
        found.append("hang")
    elif rc not in (0, 1, 2) and not found:
        found.append("status %d" % rc)
    return found


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--tool", required=True)
    p.add_argument("--writer", required=True)
    p.add_argument("--count", type=int, default=300)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    p.add_argument("--timeout", type=float, default=60)
    p.add_argument("--keep")
    args = p.parse_args()
    rng = random.Random(args.seed)
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1",
               ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:" +
               os.environ.get("ASAN_OPTIONS", ""))
    with tempfile.TemporaryDirectory() as tmp:
        bases = base_files(args.writer, tmp)
        for name, data in bases:
            path = os.path.join(tmp, name + "-whole.mat")
            with open(path, "wb") as f:
                f.write(data)
            r = subprocess.run([args.tool, "zeros", path], capture_output=True, text=True, env=env)
            if r.returncode != 0:
                print("the valid file %s is not read: %s" % (name, r.stderr.strip()))
        cases = []
        for k in range(args.count):
            name, data = bases[k % len(bases)]
            kind, damaged = mutate(data, rng)
            path = os.path.join(tmp, "%04d-%s-%s.mat" % (k, name, kind))
            with open(path, "wb") as f:
                f.write(damaged)
            cases.append(path)

        def run(path):
            try:
                r = subprocess.run([args.tool, "zeros", path], capture_output=True, env=env,
                                   timeout=args.timeout)
                return path, r.returncode, r.stderr.decode(errors="replace")
            except subprocess.TimeoutExpired as e:
                return path, None, (e.stderr or b"").decode(errors="replace")

        counts = {"leak": 0, "leak-hdf5": 0, "asan": 0, "asan-hdf5": 0, "ubsan": 0, "hdf5-lines": 0,
                  "hang": 0, "other": 0}
        statuses = {}
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for path, rc, err in pool.map(run, cases):
                statuses[rc] = statuses.get(rc, 0) + 1  # None: timed out
                found = classify(rc, err)
                for f in found:
                    counts[f if f in counts else "other"] += 1
                if found:
                    print("%s: %s" % (os.path.basename(path), ", ".join(found)))
                    if args.keep:
                        os.makedirs(args.keep, exist_ok=True)
                        base = os.path.join(args.keep, os.path.basename(path))
                        with open(path, "rb") as src, open(base, "wb") as dst:
                            dst.write(src.read())
                        with open(base + ".stderr", "w") as f:
                            f.write(err)
    print("%d damaged files: %s; statuses %s" % (
        args.count, ", ".join("%s %d" % kv for kv in counts.items()),
        ", ".join("%s: %d" % kv for kv in sorted(statuses.items(), key=str))))
    sys.exit(1 if any(v for k, v in counts.items() if not k.endswith("-hdf5")) else 0)


if __name__ == "__main__":
    main()
