"""The tool under an unlucky or hostile world: damaged MAT-files and memory that runs out
(MatFiles), signals to a running batch (Signals), workers killed or stopped from outside
(Workers), and libraries that end the process (Exits). Run one group:
PELZAR=... test_resilience.py GROUP."""
import json
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

TOOL = os.environ.get("PELZAR")
CRASHING = os.environ.get("PELZAR_CRASHING_MODULE")
SANITIZED = os.environ.get("PELZAR_SANITIZED") == "1"


def run(args, stdin=None, env=None, preexec_fn=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    p = subprocess.run([TOOL] + args, input=stdin.encode() if isinstance(stdin, str) else stdin,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env, timeout=120,
                       preexec_fn=preexec_fn)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def system_line(a11=-1.0, n=3, pad=0):
    """A standard system with zeros known to the test's eye: A = diag(a11, -2, ..., -n),
    B = e1, C = all ones, D = 0; `pad` spaces make the line long."""
    a = [[0.0] * n for _ in range(n)]
    for k in range(n):
        a[k][k] = -float(k + 1)
    a[0][0] = a11
    b = [[1.0] if k == 0 else [0.0] for k in range(n)]
    return json.dumps({"A": a, "B": b, "C": [[1.0] * n], "D": [[0.0]]}) + " " * pad


def batch(count, n=6):
    return "".join(system_line(-1.0 - k % 7, n) + "\n" for k in range(count))


# ---- MAT-files ----------------------------------------------------------------------

def level5(variables):
    """A level 5 MAT-file of real double matrices, written here byte by byte:
    [(name, rows, cols, column-major values)]."""
    import struct

    out = bytearray(b"MAT-file written by the tests".ljust(116) + b"\0" * 8 + b"\x00\x01IM")
    for name, rows, cols, values in variables:
        body = struct.pack("<IIII", 6, 8, 6, 0)
        body += struct.pack("<IIii", 5, 8, rows, cols)
        nm = name.encode()
        body += struct.pack("<II", 1, len(nm)) + nm + b"\0" * (-len(nm) % 8)
        data = struct.pack("<%dd" % len(values), *values)
        body += struct.pack("<II", 9, len(data)) + data + b"\0" * (-len(data) % 8)
        out += struct.pack("<II", 14, len(body)) + body
    return bytes(out)


# A standard system of three zeros (-4.84 and -2.58 +- 0.61i).
SYSTEM = [("A", 3, 3, [-2.0, 1.0, 0.0, 1.0, -3.0, 1.0, 0.0, 1.0, -4.0]),
          ("B", 3, 1, [1.0, 0.0, 0.0]), ("C", 1, 3, [1.0, 1.0, 1.0]), ("D", 1, 1, [1.0])]


class MatFiles(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name, data):
        p = os.path.join(self.tmp.name, name)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def test_a_file_cut_short_is_refused_naming_file_and_variable(self):
        whole = self.path("whole.mat", level5(SYSTEM))
        rc, out, err = run(["zeros", "--json", whole])
        self.assertEqual(rc, 0, err)
        self.assertEqual(len(json.loads(out)["zeros"]), 3)
        # The last 8 bytes cut off: D's one number (read from memory the file did not
        # fill, it made another system, of two zeros, with status 0).
        cut = self.path("cut.mat", level5(SYSTEM)[:-8])
        for args in (["zeros", cut], ["zeros", "-"]):
            with open(cut, "rb") as f:
                rc, out, err = run(args, stdin=f.read())
            self.assertEqual((rc, out), (2, ""), args)
            self.assertEqual(len(err.splitlines()), 1, err)
            self.assertRegex(err, r'^pelzar: (%s|<stdin>): variable "D" is cut short' % re.escape(cut))

    def test_level_4_from_a_path_and_from_standard_input(self):
        import struct
        data = b""
        for name, rows, cols, values in SYSTEM:
            data += struct.pack("<5i", 0, rows, cols, 0, len(name) + 1) + name.encode() + b"\0"
            data += struct.pack("<%dd" % len(values), *values)
        p = self.path("four.mat", data)
        answers = []
        for args, stdin in ((["zeros", "--json", p], None), (["zeros", "--json", "-"], data)):
            rc, out, err = run(args, stdin=stdin)
            self.assertEqual(rc, 0, err)
            answers.append(out)
        self.assertEqual(answers[0], answers[1])
        self.assertEqual(len(json.loads(answers[0])["zeros"]), 3)
        # Cut inside D's number: refused, not read from memory the file did not fill.
        rc, out, err = run(["zeros", "-"], stdin=data[:-3])
        self.assertEqual((rc, out), (2, ""))
        self.assertIn('variable "D" is cut short', err)

    def test_declared_sizes_are_checked_before_allocation(self):
        # 480 bytes whose D declares 2 130 706 433 x 1: refused at once, with its figure.
        huge = level5(SYSTEM[:3] + [("D", 2130706433, 1, [0.0])])
        self.assertLess(len(huge), 600)
        p = self.path("huge.mat", huge)
        rc, out, err = run(["zeros", p], preexec_fn=None if SANITIZED else limit_memory(2 << 30))
        self.assertEqual((rc, out), (2, ""))
        self.assertIn('variable "D" would take 17 GB as doubles, more than the 1.07 GB allowed', err)
        rc, out, err = run(["zeros", "--max-memory", "64G", p])
        self.assertEqual(rc, 2)
        self.assertIn('variable "D" holds fewer numbers in its real part (1)', err)
        rc, out, err = run(["zeros", p], env={"PELZAR_MAX_MEMORY": "lots"})
        self.assertEqual(rc, 2)
        self.assertIn("PELZAR_MAX_MEMORY", err)

    @unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than the limit")
    def test_an_allocation_the_host_cannot_make_is_out_of_memory(self):
        # A 20 000 x 20 000 A (3.2 GB as doubles) allowed by --max-memory, in a process
        # that may have 1.5 GB: the host's error, never an abort.
        n = 20000
        import struct
        body = struct.pack("<IIII", 6, 8, 5, 1) + struct.pack("<IIii", 5, 8, n, n)
        body += struct.pack("<II", 1, 1) + b"A" + b"\0" * 7
        body += struct.pack("<IIi", 5, 4, 0) + b"\0" * 4                       # ir
        jc = struct.pack("<%di" % (n + 1), 0, *([1] * n))
        body += struct.pack("<II", 5, len(jc)) + jc + b"\0" * (-len(jc) % 8)  # jc
        body += struct.pack("<IId", 9, 8, 1.0)                                 # pr
        a = struct.pack("<II", 14, len(body)) + body
        rest = level5([("B", n, 1, [1.0] * n), ("C", 1, n, [1.0] * n), ("D", 1, 1, [0.0])])
        p = self.path("big.mat", rest[:128] + a + rest[128:])
        rc, out, err = run(["zeros", "--max-memory", "8G", p], preexec_fn=limit_memory(1536 << 20))
        self.assertEqual((rc, out), (2, ""), err)
        self.assertIn('variable "A" (20000x20000): host:OutOfMemory: Out of memory.', err)


def zeros_of(out):
    """The zeros of the tool's --json answer, as complex numbers in a sorted list."""
    return sorted((complex(re_, im_) for re_, im_ in json.loads(out)["zeros"]),
                  key=lambda z: (z.real, z.imag))


@unittest.skipIf(not os.environ.get("PELZAR_MAT_WRITER"), "no level 7.3 writer")
class MatClasses(unittest.TestCase):
    """Level 7.3 files whose class attributes are rewritten with h5py in the forms writers
    use, read as their level 5 copy is."""

    def setUp(self):
        import h5py  # python3-h5py
        import numpy as np
        self.h5py, self.np = h5py, np
        self.tmp = tempfile.TemporaryDirectory()
        self.level5 = os.path.join(self.tmp.name, "l5.mat")
        self.level73 = os.path.join(self.tmp.name, "l73.mat")
        # The same system with A sparse.
        self.sparse5 = os.path.join(self.tmp.name, "s5.mat")
        self.sparse73 = os.path.join(self.tmp.name, "s73.mat")
        for path, args in ((self.level5, ["5"]), (self.level73, ["73"]),
                           (self.sparse5, ["5", "sparse"]), (self.sparse73, ["73", "sparse"])):
            subprocess.run([os.environ["PELZAR_MAT_WRITER"], path] + args, check=True)

    def tearDown(self):
        self.tmp.cleanup()

    def rewrite(self, name, form, only=None, value=b"double", source=None):
        """A copy of the 7.3 file (or of source) with the class attribute of every
        variable (or of `only`) written in `form`; the attribute keeps the name the
        writer gave it."""
        h5py, np = self.h5py, self.np
        path = os.path.join(self.tmp.name, name)
        with open(source or self.level73, "rb") as src, open(path, "wb") as dst:
            dst.write(src.read())
        with h5py.File(path, "r+") as f:
            for var in ("A", "B", "C", "D", "E"):
                if only and var != only:
                    continue
                d = f[var]
                key = next(k for k in d.attrs if k.endswith("_class"))
                del d.attrs[key]
                if form == "deleted":
                    continue
                if form in ("vlen-ascii", "vlen-utf8"):
                    d.attrs.create(key, value.decode(), dtype=h5py.string_dtype(
                        "ascii" if form == "vlen-ascii" else "utf-8"))
                    continue
                pad, size = {"nullpad": (h5py.h5t.STR_NULLPAD, len(value)),
                             "nullterm": (h5py.h5t.STR_NULLTERM, len(value) + 1),
                             "spacepad": (h5py.h5t.STR_SPACEPAD, len(value) + 3)}[form]
                t = h5py.h5t.TypeID.copy(h5py.h5t.C_S1)
                t.set_size(size)
                t.set_strpad(pad)
                a = h5py.h5a.create(d.id, key.encode(), t, h5py.h5s.create(h5py.h5s.SCALAR))
                text = value + (b" " * 3 if form == "spacepad" else b"")
                a.write(np.array(text, dtype="S%d" % size))
        return path

    def test_every_padding_reads_as_the_level_5_copy(self):
        rc, out, err = run(["zeros", "--json", self.level5])
        self.assertEqual(rc, 0, err)
        expected = zeros_of(out)
        self.assertEqual(len(expected), 3)
        rc, out, err = run(["zeros", "--json", "--vars", "A,B,C,D", self.level5])
        standard = zeros_of(out)
        for form in ("nullpad", "nullterm", "spacepad", "vlen-ascii", "vlen-utf8"):
            for only in (None, "E"):
                with self.subTest(form=form, only=only):
                    rc, out, err = run(["zeros", "--json", self.rewrite(form + ".mat", form, only)])
                    self.assertEqual(rc, 0, err)
                    got = zeros_of(out)
                    self.assertEqual(len(got), len(expected))
                    for g, e in zip(got, expected):
                        self.assertLess(abs(g - e), 1e-12 * max(1.0, abs(e)))
                    # Never the standard system's answer (E dropped).
                    self.assertNotEqual([round(abs(z), 6) for z in got],
                                        [round(abs(z), 6) for z in standard])

    def expect_zeros_of(self, reference, path, args=()):
        rc, out, err = run(["zeros", "--json"] + list(args) + [reference])
        self.assertEqual(rc, 0, err)
        expected = zeros_of(out)
        self.assertEqual(len(expected), 3)
        rc, out, err = run(["zeros", "--json"] + list(args) + [path])
        self.assertEqual(rc, 0, err)
        got = zeros_of(out)
        self.assertEqual(len(got), len(expected))
        for g, e in zip(got, expected):
            self.assertLess(abs(g - e), 1e-12 * max(1.0, abs(e)))

    def test_a_sparse_matrix_in_every_padding_reads_as_the_level_5_copy(self):
        self.expect_zeros_of(self.sparse5, self.sparse73)  # the class as the writer wrote it
        for form in ("nullpad", "spacepad", "vlen-ascii", "vlen-utf8"):
            with self.subTest(form=form):
                path = self.rewrite(form + "-sparse.mat", form, "A", source=self.sparse73)
                self.expect_zeros_of(self.sparse5, path)
        # Complex nonzeros (pairs of real and imaginary parts), here with imaginary parts 0
        # (in the standard system: complex descriptor systems are not taken).
        np = self.np
        path = self.rewrite("complex-sparse.mat", "nullpad", "A", source=self.sparse73)
        with self.h5py.File(path, "r+") as f:
            g = f["A"]
            pairs = np.zeros(len(g["data"]), dtype=[("real", "<f8"), ("imag", "<f8")])
            pairs["real"] = g["data"][:]
            del g["data"]
            g["data"] = pairs
        self.expect_zeros_of(self.sparse5, path, ["--vars", "A,B,C,D"])

    def test_malformed_sparse_data_is_refused(self):
        np = self.np

        def member(name, values, dtype=None):
            def change(g):
                del g[name]
                g[name] = np.array(values, dtype=dtype or (np.uint64 if name != "data" else float))
            return change

        def rows(count):
            def change(g):
                key = next(k for k in g.attrs if k.endswith("_sparse"))
                g.attrs[key] = np.int64(count)
            return change

        malformed = 'variable "A" holds malformed sparse data'
        for what, change, message in (
                ("a row out of range", member("ir", [0, 1, 0, 1, 3, 1, 2]), malformed),
                ("a negative row", member("ir", [0, 1, 0, 1, -1, 1, 2], np.int64), malformed),
                ("column ends not integers", member("jc", [0, 2, 5, 7], float), malformed),
                ("columns out of order", member("jc", [0, 5, 2, 7]), malformed),
                ("fewer values than indices", member("data", [-2, 1, 1]), malformed),
                ("no column ends", member("jc", []), malformed),
                ("2^40 rows", rows(1 << 40), 'variable "A" would take 26.4 TB as doubles'),
                ("rows negative", rows(-3), malformed)):
            with self.subTest(what=what):
                path = self.rewrite("bad-sparse.mat", "nullpad", "A", source=self.sparse73)
                with self.h5py.File(path, "r+") as f:
                    change(f["A"])
                rc, out, err = run(["zeros", path])
                self.assertEqual((rc, out), (2, ""), err)
                self.assertIn(message, err)
                self.assertEqual(len(err.splitlines()), 1, err)

    def test_a_variable_length_class_in_a_damaged_global_heap_is_refused(self):
        # The heap's first object zeroed: HDF5 1.10.8's load of the heap would loop
        # forever on it.
        path = self.rewrite("heap.mat", "vlen-utf8", "E")
        with open(path, "r+b") as f:
            data = f.read()
            at = data.index(b"GCOL\x01")
            f.seek(at + 16)
            f.write(bytes(16))
        rc, out, err = run(["zeros", path])
        self.assertEqual((rc, out), (2, ""))
        self.assertIn('variable "E" has no class that can be read', err)
        self.assertEqual(len(err.splitlines()), 1, err)

    def test_a_class_that_cannot_be_told_is_refused(self):
        for form, value, message in (("deleted", b"double", 'variable "E" has no class that can be read'),
                                     ("nullpad", b"mystery", 'variable "E" is of class "mystery"')):
            with self.subTest(form=form, value=value):
                rc, out, err = run(["zeros", self.rewrite("bad.mat", form, "E", value)])
                self.assertEqual((rc, out), (2, ""))
                self.assertIn(message, err)
                self.assertEqual(len(err.splitlines()), 1, err)


def limit_memory(size):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (size, size))
    return apply


# ---- Signals --------------------------------------------------------------------------

class Signals(unittest.TestCase):
    def test_each_stopping_signal_leaves_whole_lines(self):
        text = batch(6000)
        rc, reference, _ = run(["zeros", "--batch", "-", "-j", "2"], stdin=text)
        self.assertEqual(rc, 0)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=sig.name), tempfile.TemporaryFile() as source:
                source.write(text.encode())
                source.seek(0)
                p = subprocess.Popen([TOOL, "zeros", "--batch", "-", "-j", "2"], stdin=source,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                # A slow reader: the tool is inside a write when the signal comes.
                got = p.stdout.read(50000)
                p.send_signal(sig)
                time.sleep(0.05)
                while True:
                    more = p.stdout.read(4096)
                    if not more:
                        break
                    got += more
                err = p.stderr.read().decode()
                self.assertEqual(p.wait(timeout=60), 128 + sig, err)
                out = got.decode()
                self.assertTrue(out.endswith("\n"), out[-80:])
                self.assertTrue(reference.startswith(out))
                self.assertLess(len(out), len(reference))
                self.assertIn("stopped by", err)


# ---- Workers killed or stopped ------------------------------------------------------------

@unittest.skipIf(not CRASHING, "no stand-in module")
class Workers(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.env = {"PELZAR_REAL_MODULE": os.environ.get("PELZAR_REAL_MODULE", ""),
                    "PELZAR_KILL_ONCE": os.path.join(self.tmp.name, "killed")}

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_large_line_killed_once_is_computed_again(self):
        # 70 000 bytes: a line alone in its chunk. Its first worker is killed (SIGKILL);
        # the second computes it.
        lines = [system_line(-3.0), system_line(4444.0, pad=70000), system_line(-5.0)]
        rc, out, err = run(["--module", CRASHING, "zeros", "--batch", "-", "-j", "2"],
                           stdin="\n".join(lines) + "\n", env=self.env)
        self.assertEqual(rc, 0, err)
        answers = [json.loads(line) for line in out.splitlines()]
        self.assertEqual(len(answers), 3)
        for a in answers:
            self.assertIn("zeros", a)
        self.assertTrue(os.path.exists(self.env["PELZAR_KILL_ONCE"]))

    def test_a_timeout_and_an_outside_kill_in_one_chunk_of_a_file(self):
        # Lines 1-3 make one chunk (line 3 takes it past 64 KiB), which the workers read
        # from the file: line 2 stops its worker, line 3's first worker is killed. Only
        # line 2 is answered with an error.
        lines = [system_line(-3.0), system_line(4545.0), system_line(4444.0, pad=70000),
                 system_line(-5.0)]
        path = os.path.join(self.tmp.name, "batch.jsonl")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        rc, out, err = run(["--module", CRASHING, "zeros", "--batch", path, "-j", "2",
                            "--line-timeout", "2"], env=self.env)
        answers = [json.loads(line) for line in out.splitlines()]
        self.assertEqual((rc, len(answers)), (1, 4), err)
        self.assertEqual(answers[1]["error"]["id"], "pelzar:LineTimeout")
        for k in (0, 2, 3):
            self.assertIn("zeros", answers[k], k)

    def test_a_stopped_worker_is_reported_and_a_line_timeout_ends_it(self):
        lines = [system_line(-3.0), system_line(4545.0), system_line(-5.0)]
        rc, out, err = run(["--module", CRASHING, "zeros", "--batch", "-", "-j", "2",
                            "--line-timeout", "3"], stdin="\n".join(lines) + "\n", env=self.env)
        self.assertEqual(rc, 1, err)
        answers = [json.loads(line) for line in out.splitlines()]
        self.assertEqual(len(answers), 3)
        self.assertEqual(answers[1]["error"]["id"], "pelzar:LineTimeout")
        self.assertIn("zeros", answers[0])
        self.assertIn("zeros", answers[2])
        self.assertRegex(err, r"worker \d+ \(line 2\) was stopped by SIGSTOP")

        # Without a timeout the batch says so and waits; SIGCONT lets it finish.
        p = subprocess.Popen([TOOL, "--module", CRASHING, "zeros", "--batch", "-", "-j", "1"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=dict(os.environ, **self.env))
        p.stdin.write(("\n".join(lines) + "\n").encode())
        p.stdin.close()
        line = p.stderr.readline().decode()
        m = re.search(r"worker (\d+) \(lines 1-3\) was stopped by SIGSTOP", line)
        self.assertTrue(m, line)
        os.kill(int(m.group(1)), signal.SIGCONT)
        out = p.stdout.read().decode()
        self.assertEqual(p.wait(timeout=60), 0)
        self.assertEqual(len(out.splitlines()), 3)


# ---- Libraries that end the process ---------------------------------------------------------

@unittest.skipIf(not CRASHING, "no stand-in module")
class Exits(unittest.TestCase):
    """A single request is answered in a child the tool watches: a library that ends it in
    any way gives one line on standard error and a nonzero status, never a silent 0."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.env = {"PELZAR_REAL_MODULE": os.environ.get("PELZAR_REAL_MODULE", "")}

    def tearDown(self):
        self.tmp.cleanup()

    def single(self, text, env, files=1):
        """The request text from standard input and from a file (files > 1: that many
        copies of it as FILEs)."""
        path = os.path.join(self.tmp.name, "system.json")
        with open(path, "w") as f:
            f.write(text)
        yield "<stdin>", run(["--module", CRASHING, "zeros", "-"], stdin=text, env=env)
        yield path, run(["--module", CRASHING, "zeros"] + [path] * files, env=env)

    def test_a_library_that_ends_the_computation(self):
        ended = "error pelzar:ProcessEnded: the computation of the system ended the process"
        for a11, how in ((4343.0, "exit status 0"), (4747.0, "exit status 0"),
                         (4242.0, "signal 11 (Segmentation fault)")):
            for source, (rc, out, err) in self.single(system_line(a11), self.env):
                with self.subTest(a11=a11, source=source):
                    self.assertEqual((rc, out), (1, ""), err)
                    if SANITIZED and a11 == 4242.0:
                        # The sanitizers report the crash and end the child themselves.
                        self.assertTrue(err.splitlines()[-1].startswith(ended), err)
                    else:
                        self.assertEqual(err, f"{ended} ({how})\n")

    def test_a_module_whose_loading_exits(self):
        for how in ("exit", "_exit"):
            env = dict(self.env, PELZAR_EXIT_ON_LOAD=how)
            for source, (rc, out, err) in self.single(system_line(), env):
                with self.subTest(how=how, source=source):
                    self.assertEqual((rc, out), (2, ""), err)
                    self.assertEqual(err, "pelzar: loading the module ended the process (exit status 0)\n")
            # A batch loads the module in a child first, and so does `pelzar blas`.
            rc, out, err = run(["--module", CRASHING, "zeros", "--batch", "-"], stdin=system_line(), env=env)
            self.assertEqual((rc, out), (2, ""), how)
            self.assertEqual(err, "pelzar: loading the module ended its process (exit status 0)\n")
            rc, out, err = run(["--module", CRASHING, "blas"], env=env)
            self.assertEqual((rc, out, err), (2, "", "pelzar: loading the module ended the process (exit status 0)\n"))

    def test_several_files_keep_the_answers_before_the_end(self):
        good = os.path.join(self.tmp.name, "good.json")
        with open(good, "w") as f:
            f.write(system_line(-3.0))
        bad = os.path.join(self.tmp.name, "bad.json")
        with open(bad, "w") as f:
            f.write(system_line(4747.0))
        rc, out, err = run(["--module", CRASHING, "zeros", good, bad, good], env=self.env)
        self.assertEqual(rc, 1, err)
        self.assertEqual([json.loads(line)["file"] for line in out.splitlines()], [good])
        self.assertEqual(err, f"error pelzar:ProcessEnded: the computation of {bad} ended the process "
                              "(exit status 0)\n")

    def start(self, text=None):
        """The tool on a single request from standard input (closed after text, open
        without), and its child once it is in one of states."""
        p = subprocess.Popen([TOOL, "--module", CRASHING, "zeros", "-"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=dict(os.environ, **self.env))
        self.addCleanup(p.stdout.close)
        self.addCleanup(p.stderr.close)
        self.addCleanup(p.stdin.close)
        self.addCleanup(p.kill)  # the child dies with it
        if text is not None:
            p.stdin.write(text.encode())
            p.stdin.close()
        return p

    @staticmethod
    def state(pid):
        """(state, parent) from /proc/PID/stat, None once it is gone."""
        try:
            fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        except OSError:
            return None
        return fields[0], int(fields[1])

    def child(self, p, state):
        for _ in range(600):
            found = [int(pid) for pid in os.listdir("/proc") if pid.isdigit() and self.state(pid) == (state, p.pid)]
            if found:
                return found[0]
            time.sleep(0.05)
        self.fail(f"no child of the tool in state {state}")

    def test_a_signal_to_the_tool_ends_the_request_too(self):
        # 4545 stops the computing child (SIGSTOP); SIGTERM to the tool ends it by that
        # signal, and the child with it.
        p = self.start(system_line(4545.0))
        child = self.child(p, "T")
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=60), -signal.SIGTERM)
        for _ in range(200):
            if self.state(child) is None or self.state(child)[0] in "ZX":
                break
            time.sleep(0.05)
        else:
            self.fail(f"the child {child} outlived the tool")
        self.assertEqual((p.stdout.read(), p.stderr.read()), (b"", b""))

    def test_a_kill_while_the_input_is_read_names_the_reading(self):
        p = self.start()
        os.kill(self.child(p, "S"), signal.SIGKILL)  # asleep reading standard input
        self.assertEqual(p.wait(timeout=60), 2)
        self.assertEqual((p.stdout.read(), p.stderr.read().decode()),
                         (b"", "pelzar: reading <stdin> ended the process (signal 9 (Killed))\n"))


if __name__ == "__main__":
    if len(sys.argv) != 2 or not TOOL:
        sys.exit("usage: PELZAR=... test_resilience.py GROUP")
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1], sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
