#!/usr/bin/python3
"""Runs the built pelzar tool as a user does: files and standard input in, standard
output, standard error and exit status checked. One group (a TestCase class) per
run: test_cli.py GROUP. Paths come from the environment: PELZAR (the tool),
PELZAR_NOISY_MODULE (a stand-in module that prints on standard output),
PELZAR_CRASHING_MODULE (a stand-in that passes requests on to PELZAR_REAL_MODULE but
ends the process on chosen systems), PELZAR_EXAMPLES (the examples directory) and
PELZAR_ERROR_TABLE (the module's error table as JSON)."""
import json
import os
import pty
import random
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import known_kinds  # noqa: E402  (tests/known_kinds.py)

TOOL = os.environ.get("PELZAR", "")
NOISY = os.environ.get("PELZAR_NOISY_MODULE", "")
CRASHING = os.environ.get("PELZAR_CRASHING_MODULE", "")
EXAMPLES = os.environ.get("PELZAR_EXAMPLES", "")

# Zeros of the bundled examples, known by construction (see the README).
KNOWN = {
    "standard.json": ([-2, -4], 1),
    "descriptor.json": ([-3, -4], 1),
    "no_finite_zeros.json": ([], 1),
    "complex.json": ([1 + 2j, -1], 1),
}


def module_error(name):
    """(identifier, message) of the module's error `name` in its error table, as the
    build writes it ($PELZAR_ERROR_TABLE)."""
    with open(os.environ["PELZAR_ERROR_TABLE"]) as f:
        row = json.load(f)[name]
    return row["id"], row["message"]


def example(name):
    return os.path.join(EXAMPLES, name)


def run(args, stdin=None, env=None, cwd=None):
    """The tool's exit status, standard output and standard error (as text)."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    for key, value in list(full_env.items()):
        if value is None:
            del full_env[key]
    p = subprocess.run([TOOL] + args, input=stdin.encode() if isinstance(stdin, str) else stdin,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env, cwd=cwd, timeout=240)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def parse_text(out):
    """Zeros and rank from the default output: "re im" lines, then "normal rank: r"."""
    lines = out.splitlines()
    m = re.fullmatch(r"normal rank: (\S+)", lines[-1])
    assert m, out
    zeros = []
    for line in lines[:-1]:
        re_part, im_part = line.split(" ")
        zeros.append(complex(float(re_part), float(im_part)))
    return zeros, float(m.group(1))


def assert_same_zeros(test, actual, expected, rtol=1e-9):
    """Equal as multisets, each within rtol scaled to the largest zero (and 1)."""
    test.assertEqual(len(actual), len(expected), f"{actual} vs {expected}")
    scale = max([1.0] + [abs(z) for z in expected])
    left = list(actual)
    for z in expected:
        k = min(range(len(left)), key=lambda i: abs(left[i] - z))
        test.assertLessEqual(abs(left[k] - z), rtol * scale, f"{actual} vs {expected}")
        left.pop(k)


def write_file(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def one_line(path):
    """An example as one JSON Lines line."""
    with open(path) as f:
        return json.dumps(json.load(f))


def random_batch(count, seed=7):
    """Systems of assorted sizes, standard and descriptor, a few the module refuses."""
    rnd = random.Random(seed)
    mat = lambda r, c: [[rnd.uniform(-2, 2) for _ in range(c)] for _ in range(r)]
    lines = []
    for k in range(count):
        n, m, p = rnd.randint(0, 12), rnd.randint(0, 3), rnd.randint(0, 3)
        s = {"A": mat(n, n) if n else [], "B": mat(n, m) if n and m else {"rows": n, "cols": m},
             "C": mat(p, n) if p and n else {"rows": p, "cols": n},
             "D": mat(p, m) if p and m else {"rows": p, "cols": m}}
        if k % 5 == 1 and n:
            s["E"] = mat(n, n)
        if k % 17 == 3:
            s["tol"] = "NaN"
        if k % 23 == 4:
            s["D"] = mat(p + 1, m)
        lines.append(json.dumps(s))
    return lines


class Examples(unittest.TestCase):
    """Each real example's zeros and rank, in both output forms and from either input."""

    def test_zeros_and_rank_of_each_example(self):
        for name in ("standard.json", "descriptor.json", "no_finite_zeros.json"):
            zeros, rank = KNOWN[name]
            with self.subTest(example=name):
                rc, out, err = run(["zeros", example(name)])
                self.assertEqual((rc, err), (0, ""))
                got, got_rank = parse_text(out)
                assert_same_zeros(self, got, zeros)
                self.assertEqual(got_rank, rank)

                rc, jout, err = run(["zeros", "--json", example(name)])
                self.assertEqual((rc, err), (0, ""))
                self.assertEqual(jout.count("\n"), 1)
                obj = json.loads(jout)
                self.assertEqual(set(obj), {"zeros", "rank"})
                self.assertEqual(obj["rank"], rank)
                # Both forms carry the same doubles, digit for digit.
                self.assertEqual([complex(*z) for z in obj["zeros"]], got)

    def test_text_form_round_trips(self):
        rc, out, _ = run(["zeros", example("standard.json")])
        self.assertEqual(rc, 0)
        for line in out.splitlines()[:-1]:
            self.assertRegex(line, r"^\S+ \S+$")
            for part in line.split(" "):
                self.assertEqual(float(part), float(repr(float(part))))
                self.assertLessEqual(len(part.lstrip("-").replace(".", "").split("e")[0].lstrip("0")), 17)

    def test_standard_input_and_tol_override(self):
        expected = run(["zeros", example("descriptor.json")])
        with open(example("descriptor.json")) as f:
            text = f.read()
        self.assertEqual(run(["zeros", "-"], stdin=text), expected)
        self.assertEqual(run(["zeros"], stdin=text), expected)
        # tol from the file, and --tol over it.
        s = json.loads(text)
        s["tol"] = 1e-10
        self.assertEqual(run(["zeros"], stdin=json.dumps(s))[0], 0)
        s["tol"] = 5
        self.assertEqual(run(["zeros", "--tol", "1e-10"], stdin=json.dumps(s))[0], 0)
        self.assertEqual(run(["zeros", "--tol", "5"], stdin=text)[0], 1)


class ComplexPath(unittest.TestCase):
    """Complex requests (these need the module's complex path)."""

    def test_complex_example(self):
        zeros, rank = KNOWN["complex.json"]
        rc, out, err = run(["zeros", example("complex.json")])
        self.assertEqual((rc, err), (0, ""))
        got, got_rank = parse_text(out)
        assert_same_zeros(self, got, zeros)
        self.assertEqual(got_rank, rank)

    def test_real_system_sent_down_the_complex_path(self):
        # One entry written as a pair makes A complex; the zeros are those of the real system.
        with open(example("standard.json")) as f:
            s = json.load(f)
        s["A"][2][0] = [s["A"][2][0], 0]
        rc, out, err = run(["zeros", "--json"], stdin=json.dumps(s))
        self.assertEqual((rc, err), (0, ""))
        obj = json.loads(out)
        assert_same_zeros(self, [complex(*z) for z in obj["zeros"]], KNOWN["standard.json"][0])
        self.assertEqual(obj["rank"], 1)


SQUARE = '{"A": [[1, 2, 3], [4, 5, 6]], "B": [[1], [2]], "C": [[1, 2, 3]], "D": 0}'
BASE = {"A": [[1, 2], [0, 3]], "B": [[1], [1]], "C": [[1, 0]], "D": [[0]]}


def variant(**changes):
    s = dict(BASE)
    s.update(changes)
    return json.dumps(s)


# Requests the module refuses: (case, system, extra arguments, the error's name in the
# module's error table, the detail beside its message or None).
MODULE_ERRORS = [
    ("A not square", SQUARE, [], "aNotSquare", "A is 2×3"),
    ("B of wrong rows", variant(B=[[1], [1], [1]]), [], "bRowsMismatch", "A is 2×2, B is 3×1 (B must have 2 rows)"),
    ("C of wrong columns", variant(C=[[1, 0, 0]]), [], "cColumnsMismatch",
     "A is 2×2, B is 2×1, C is 1×3 (C must have 2 columns)"),
    ("D with wrong columns", variant(D=[[0, 0]]), [], "dSizeMismatch",
     "A is 2×2, B is 2×1, C is 1×2, D is 1×2 (D must be 1×1)"),
    ("nonzero scalar D, two outputs", variant(C=[[1, 0], [0, 1]], D=2), [], "dSizeMismatch",
     "A is 2×2, B is 2×1, C is 2×2, D is 1×1 (D must be 2×1; a scalar D stands for the 2×1 zero matrix "
     "when it is 0, and for itself only with one input and one output)"),
    ("E of wrong size", variant(E=[[1, 0]]), [], "eSizeMismatch", "A is 2×2, E is 1×2 (E must be 2×2 or empty)"),
    ("complex descriptor", variant(A=[[[1, 0], 2], [0, 3]], E=[[1, 0], [0, 1]]), [], "complexDescriptor", None),
    ("NaN entry", variant(A=[[1, "NaN"], [0, 3]]), [], "nonFiniteEntry", "A(1,2) is NaN"),
    ("Inf in E", variant(E=[[1, 0], [0, "-Inf"]]), [], "nonFiniteEntry", "E(2,2) is -Inf"),
    ("NaN imaginary part", variant(C=[[[1, "NaN"], 0]]), [], "nonFiniteEntry", "the imaginary part of C(1,1) is NaN"),
    ("a matrix's real parts before its imaginary ones", variant(B=[[[1, "Inf"]], ["NaN"]], D=[["NaN"]]), [],
     "nonFiniteEntry", "B(2,1) is NaN"),
    ("NaN tol", variant(tol="NaN"), [], "toleranceRange", "tol is NaN"),
    ("tol above 1", variant(), ["--tol", "1.5"], "toleranceRange", "tol is 1.5"),
    ("negative tol", variant(tol=-0.1), [], "toleranceRange", "tol is -0.1"),
]


class ModuleErrors(unittest.TestCase):
    """The module's errors come out unchanged, with exit status 1, and beside a size or
    finiteness error the detail of what it is about (a second line, or "detail")."""

    def test_module_errors_in_both_forms(self):
        with tempfile.TemporaryDirectory() as d:
            for case, system, extra, name, detail in MODULE_ERRORS:
                with self.subTest(case=case):
                    ident, message = module_error(name)
                    path = write_file(d, "system.json", system)
                    second = f"  {detail}\n" if detail else ""
                    self.assertEqual(run(["zeros"] + extra + [path]), (1, "", f"error {ident}: {message}\n{second}"))
                    rc, out, err = run(["zeros", "--json"] + extra + [path])
                    self.assertEqual((rc, err), (1, ""))
                    error = {"id": ident, "message": message}
                    if detail:
                        error["detail"] = detail
                    self.assertEqual(out, json.dumps({"error": error}, ensure_ascii=False) + "\n")
                    rc, out, err = run(["zeros", "--batch", "-"] + extra, stdin=system + "\n")
                    self.assertEqual((rc, err, json.loads(out)), (1, "", {"line": 1, "error": error}))


    def test_short_forms_of_d(self):
        # Two inputs, two outputs: D absent, null, [], 0 or [[0]] is the 2x2 zero matrix,
        # alike from a file and on a batch line; a nonzero scalar is refused with why.
        base = {"A": [[-1, 0, 0], [0, -2, 0], [0, 0, -3]], "B": [[1, 0], [0, 1], [1, 1]],
                "C": [[1, 1, 0], [0, 1, 1]]}
        full = run(["zeros", "--json"], stdin=json.dumps(dict(base, D=[[0, 0], [0, 0]])))
        self.assertEqual(full[0], 0)
        forms = {"absent": None, "null": "null", "[]": [], "0": 0, "[[0]]": [[0]], '"0"': "0", "rows/cols 0x0": {"rows": 0, "cols": 0}}
        for name, d in forms.items():
            with self.subTest(D=name):
                system = dict(base) if d is None else dict(base, D=None if d == "null" else d)
                text = json.dumps(system)
                self.assertEqual(run(["zeros", "--json"], stdin=text), full)
                rc, out, err = run(["zeros", "--batch", "-"], stdin=text + "\n")
                self.assertEqual((rc, out, err), full)
        rc, out, err = run(["zeros"], stdin=json.dumps(dict(base, D=1)))
        self.assertEqual((rc, out), (1, ""))
        self.assertEqual(err, "error %s: %s\n  A is 3×3, B is 3×2, C is 2×3, D is 1×1 (D must be 2×2; a scalar D "
                              "stands for the 2×2 zero matrix when it is 0, and for itself only with one input and one "
                              "output)\n" % module_error("dSizeMismatch"))


# Input the tool cannot make into a request: (case, file text, what the message says).
UNUSABLE = [
    ("malformed JSON", '{"A": 1,\n "B": 1,, "C": 1, "D": 1}', r":2:9: malformed JSON: syntax error"),
    ("truncated JSON", '{"A": [[1, 2]', r":1:14: malformed JSON: "),
    ("empty file", "", r":1:1: malformed JSON: "),
    ("rows of unequal length", variant(A=[[1, 2], [3]]), r': matrix "A": row 2 has 1 entry, row 1 has 2 entries$'),
    ("entry not a number", variant(B=[[1], ["one"]]), r': matrix "B", row 2, entry 1: "one" is not a number$'),
    ("boolean entry", variant(D=[[True]]), r': matrix "D", row 1, entry 1: true is not a number$'),
    ("missing matrix", json.dumps({"A": 1, "B": 1, "D": 1}), r': missing matrix "C"$'),
    ("unknown key", variant(F=1), r': unknown key "F"'),
    ("not an object", "[[1]]", r": expected a JSON object"),
    ("tol not a number", variant(tol="small"), r': "tol": "small" is not a real number$'),
]


class UnusableInput(unittest.TestCase):
    """Exit status 2, one line on standard error naming the file, nothing on standard output."""

    def assert_unusable(self, args, pattern, stdin=None):
        for json_flag in ([], ["--json"]):
            rc, out, err = run(["zeros"] + json_flag + args, stdin=stdin)
            self.assertEqual((rc, out), (2, ""), err)
            self.assertEqual(err.count("\n"), 1, err)
            self.assertRegex(err.rstrip("\n"), pattern)

    def test_malformed_input(self):
        with tempfile.TemporaryDirectory() as d:
            for case, text, what in UNUSABLE:
                with self.subTest(case=case):
                    path = write_file(d, "in.json", text)
                    self.assert_unusable([path], "^pelzar: " + re.escape(path) + what)
            self.assert_unusable(["-"], r"^pelzar: <stdin>:2:9: malformed JSON", stdin=UNUSABLE[0][1])

    def test_unreadable_files(self):
        with tempfile.TemporaryDirectory() as d:
            missing = os.path.join(d, "missing.json")
            self.assert_unusable([missing], "^pelzar: " + re.escape(missing) + ": cannot open: No such file")
            self.assert_unusable([d], "^pelzar: " + re.escape(d) + ": cannot read: Is a directory")
            rc, out, err = run(["zeros", "--batch", missing])
            self.assertEqual((rc, out), (2, ""))
            self.assertRegex(err, "^pelzar: " + re.escape(missing) + ": cannot open")
            # A read that fails says why, for a file and for standard input, single or batch.
            for args in (["zeros", "--batch", d], ["zeros", "-"], ["zeros", "--batch", "-"]):
                folder = os.open(d, os.O_RDONLY)
                try:
                    p = subprocess.run([TOOL] + args, stdin=folder, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, timeout=60)
                finally:
                    os.close(folder)
                with self.subTest(args=args):
                    name = d if args[-1] == d else "<stdin>"
                    self.assertEqual((p.returncode, p.stdout), (2, b""))
                    self.assertEqual(p.stderr.decode(), f"pelzar: {name}: cannot read: Is a directory\n")

    def test_usage_errors(self):
        standard = example("standard.json")
        for args in (["zeros", "--bogus", standard], ["zeros", "--tol", "abc", standard],
                     ["zeros", "--tol", "1+2i", standard], ["zeros", "-j", "2", standard],
                     ["zeros", "--batch", standard, standard], ["zeros", "--batch", standard, "-j", "0"],
                     ["frobnicate"], [],
                     ["zeros", "--module", "/nonexistent/pelzarzeros.so", standard]):
            with self.subTest(args=args):
                rc, out, err = run(args)
                self.assertEqual((rc, out), (2, ""), err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith("pelzar: "), err)


class StandardOutput(unittest.TestCase):
    """Standard output holds the results only, whatever the module prints there; the
    module's BLAS is pinned to one thread unless the user chose otherwise."""

    def test_stray_output_goes_to_standard_error(self):
        system = variant()
        rc, out, err = run(["zeros", "--module", NOISY], stdin=system, env={"OPENBLAS_NUM_THREADS": None})
        self.assertEqual((rc, out), (0, "1.5 0\nnormal rank: 7\n"))
        self.assertIn("On entry to NOISY parameter number", err)
        self.assertIn("noise written on descriptor 1", err)
        self.assertIn("loaded with OPENBLAS_NUM_THREADS=1\n", err)

        rc, out, err = run(["zeros", "--json", "--module", NOISY], stdin=system)
        self.assertEqual((rc, out), (0, '{"zeros": [[1.5, 0]], "rank": 7}\n'))
        self.assertIn("noise written on descriptor 1", err)

        rc, out, err = run(["zeros", "--batch", "-", "-j", "4", "--module", NOISY], stdin=(system + "\n") * 50)
        self.assertEqual((rc, out), (0, '{"zeros": [[1.5, 0]], "rank": 7}\n' * 50))
        self.assertEqual(err.count("noise written on descriptor 1"), 50)

    def test_blas_threads_setting(self):
        for value, seen in ((None, "1"), ("", "1"), ("3", "3")):
            with self.subTest(value=value):
                _, _, err = run(["zeros", "--module", NOISY], stdin=variant(), env={"OPENBLAS_NUM_THREADS": value})
                self.assertIn(f"loaded with OPENBLAS_NUM_THREADS={seen}\n", err)

    def test_module_path_is_never_searched(self):
        with tempfile.TemporaryDirectory() as d:
            shutil.copy(NOISY, os.path.join(d, "noisy.so"))
            # A bare name is a file in the current directory ...
            rc, out, _ = run(["zeros", "--module", "noisy.so"], stdin=variant(), cwd=d)
            self.assertEqual((rc, out), (0, "1.5 0\nnormal rank: 7\n"))
            # ... and never a library the loader would look up in its search path.
            rc, out, err = run(["zeros", "--module", "libc.so.6"], stdin=variant(), cwd=d)
            self.assertEqual((rc, out), (2, ""))
            self.assertIn("cannot load the module", err)

    def test_tool_does_not_link_blas(self):
        ldd = subprocess.run(["ldd", TOOL], stdout=subprocess.PIPE, check=True).stdout.decode()
        # The libraries' names only: the build's own path may contain anything.
        needed = " ".join(line.split()[0] for line in ldd.splitlines() if line.strip())
        self.assertIn("libpelzarhost", needed)
        for lib in ("blas", "lapack", "slicot", "gfortran"):
            self.assertNotIn(lib, needed)


class Batch(unittest.TestCase):
    """One JSON line per input line, in order, past failures; the same on any thread count."""

    def test_mixed_lines_in_order(self):
        good = [one_line(example(n)) for n in ("standard.json", "descriptor.json", "no_finite_zeros.json")]
        singles = [run(["zeros", "--json", example(n)])[1] for n in
                   ("standard.json", "descriptor.json", "no_finite_zeros.json")]
        lines = [good[0], SQUARE, "", '{"A": [[1, 2]', variant(A=[[1, "NaN"], [0, 3]]), good[1],
                 variant(B=[[1], ["x"]]), "   ", good[2]]
        rc, out, err = run(["zeros", "--batch", "-", "-j", "3"], stdin="\n".join(lines) + "\n")
        self.assertEqual((rc, err), (2, ""))
        got = out.splitlines(keepends=True)
        self.assertEqual(len(got), len(lines))
        self.assertEqual([got[0], got[5], got[8]], singles)

        def error(line, ident, message, detail=None):
            e = {"id": ident, "message": message}
            if detail:
                e["detail"] = detail
            return json.dumps({"line": line, "error": e}, ensure_ascii=False) + "\n"

        self.assertEqual(got[1], error(2, *module_error("aNotSquare"), "A is 2×3"))
        self.assertEqual(got[2], error(3, "pelzar:InvalidInput", "empty line"))
        self.assertRegex(got[3], r'^\{"line": 4, "error": \{"id": "pelzar:InvalidInput", '
                                 r'"message": "column 14: malformed JSON: ')
        self.assertEqual(got[4], error(5, *module_error("nonFiniteEntry"), "A(1,2) is NaN"))
        self.assertEqual(got[6], error(7, "pelzar:InvalidInput",
                                       'matrix "B", row 2, entry 1: "x" is not a number'))
        self.assertEqual(got[7], error(8, "pelzar:InvalidInput", "empty line"))

    def test_exit_status_and_line_numbers(self):
        good = one_line(example("standard.json"))
        self.assertEqual(run(["zeros", "--batch", "-"], stdin=good + "\n" + good)[0], 0)  # no final line end
        rc, out, _ = run(["zeros", "--batch", "-", "--first-line", "101"], stdin=good + "\n" + SQUARE + "\n")
        self.assertEqual(rc, 1)
        self.assertTrue(out.splitlines()[1].startswith('{"line": 102, "error": '))
        self.assertEqual(run(["zeros", "--batch", "-"], stdin=""), (0, "", ""))

    def test_first_line_is_read_in_decimal(self):
        good = one_line(example("standard.json"))
        stdin = good + "\n" + SQUARE + "\n"
        for text, second in (("010", 11), ("7", 8), ("1000000000000", 1000000000001)):
            rc, out, _ = run(["zeros", "--batch", "-", "--first-line", text], stdin=stdin)
            self.assertEqual(rc, 1, text)
            self.assertTrue(out.splitlines()[1].startswith('{"line": %d, "error": ' % second), text)
        for text in ("0x10", "0", "-5", "+5", "1e3", "10.0", " 7", "", "1000000000001",
                     "99999999999999999999999"):
            rc, out, err = run(["zeros", "--batch", "-", "--first-line", text], stdin=stdin)
            self.assertEqual((rc, out), (2, ""), text)
            self.assertEqual(len(err.splitlines()), 1, text)
            self.assertIn("--first-line", err, text)

    def test_a_key_given_twice_is_refused(self):
        lines = ['{"A": 1, "B": 1, "C": 1, "D": 1, "E": null, "E": [[1]]}',
                 '{"A": {"rows": 1, "cols": 1, "cols": 5}, "B": 1, "C": 1, "D": 1}']
        rc, out, _ = run(["zeros", "--batch", "-"], stdin="\n".join(lines) + "\n")
        self.assertEqual(rc, 2)
        self.assertEqual(out.splitlines(), [
            json.dumps({"line": 1, "error": {"id": "pelzar:InvalidInput",
                                             "message": 'key "E" given twice'}}),
            json.dumps({"line": 2, "error": {"id": "pelzar:InvalidInput",
                                             "message": 'matrix "A": key "cols" given twice'}})])

    def test_thread_counts_agree(self):
        lines = random_batch(400)
        with tempfile.TemporaryDirectory() as d:
            path = write_file(d, "batch.jsonl", "\n".join(lines) + "\n")
            one = run(["zeros", "--batch", path, "-j", "1"])
            self.assertEqual(one[2], "")  # no progress bar in a pipe
            self.assertEqual(len(one[1].splitlines()), 400)
            self.assertEqual(run(["zeros", "--batch", path, "-j", "8"]), one)
            self.assertEqual(run(["zeros", "--batch", path]), one)
            self.assertEqual(run(["zeros", "--batch", "-", "-j", "5"], stdin="\n".join(lines)), one)
        # Each line's answer is what a single run gives.
        for k in (0, 1, 3, 4):
            rc, out, _ = run(["zeros", "--json"], stdin=lines[k])
            expected = out if rc != 1 else out.replace('{"error"', '{"line": %d, "error"' % (k + 1), 1)
            self.assertEqual(one[1].splitlines(keepends=True)[k], expected)

    def test_lines_of_very_different_sizes_agree(self):
        # Small lines by the thousand (many chunks, their buffers used again) between
        # lines larger than a chunk and than a worker's pipe, each sent in many writes.
        rnd = random.Random(11)
        small = random_batch(1500, seed=5)
        big = []
        for n in (90, 130, 170):
            big.append(json.dumps({"A": [[rnd.uniform(-1, 1) for _ in range(n)] for _ in range(n)],
                                   "B": [[rnd.uniform(-1, 1)] for _ in range(n)],
                                   "C": [[rnd.uniform(-1, 1) for _ in range(n)]], "D": [[0]]}))
        lines = small[:500] + [big[0]] + small[500:1000] + big[1:] + small[1000:]
        text = "\n".join(lines) + "\n"
        with tempfile.TemporaryDirectory() as d:
            path = write_file(d, "mixed.jsonl", text)
            one = run(["zeros", "--batch", path, "-j", "1"])
            self.assertEqual(len(one[1].splitlines()), len(lines))
            self.assertEqual(run(["zeros", "--batch", path, "-j", "4"]), one)
            self.assertEqual(run(["zeros", "--batch", "-", "-j", "3"], stdin=text), one)
        for k in (500, 1001, 1002):
            self.assertEqual(one[1].splitlines(keepends=True)[k],
                             run(["zeros", "--json"], stdin=lines[k])[1])

    def test_progress_bar_on_a_terminal(self):
        rnd = random.Random(3)
        n = 200
        line = json.dumps({"A": [[rnd.uniform(-1, 1) for _ in range(n)] for _ in range(n)],
                           "B": [[rnd.uniform(-1, 1)] for _ in range(n)],
                           "C": [[rnd.uniform(-1, 1) for _ in range(n)]], "D": [[0]]})
        with tempfile.TemporaryDirectory() as d:
            path = write_file(d, "long.jsonl", (line + "\n") * 60)
            master, slave = pty.openpty()
            results = open(os.path.join(d, "results.jsonl"), "w+b")
            p = subprocess.Popen([TOOL, "zeros", "--batch", path, "-j", "1"], stdout=results, stderr=slave)
            os.close(slave)
            seen = b""
            while True:
                ready, _, _ = select.select([master], [], [], 0.2)
                if ready:
                    try:
                        chunk = os.read(master, 4096)
                    except OSError:
                        break
                    if not chunk:
                        break
                    seen += chunk
                elif p.poll() is not None:
                    break
            p.wait()
            os.close(master)
            results.seek(0)
            out = results.read()
            results.close()
        self.assertEqual(p.returncode, 0)
        self.assertEqual(len(out.splitlines()), 60)
        self.assertRegex(seen.decode(), r"\r\[#*\s*\] \d+/60")
        self.assertNotIn(b"\r", out)  # the bar never reaches the results
        self.assertTrue(out.startswith(b'{"zeros": '))

def large_system(kind, rnd, n=150, m=3):
    """A random system with n states and m = p inputs and outputs, D = I (so n finite
    zeros): kind "real", "descriptor" (with a random E) or "complex"."""
    def entry():
        if kind == "complex":
            return [rnd.gauss(0, 1), rnd.gauss(0, 1)]
        return rnd.gauss(0, 1)

    def matrix(rows, cols):
        return [[entry() for _ in range(cols)] for _ in range(rows)]

    s = {"A": matrix(n, n), "B": matrix(n, m), "C": matrix(m, n),
         "D": [[1.0 if i == j else 0.0 for j in range(m)] for i in range(m)]}
    if kind == "descriptor":
        s["E"] = [[rnd.gauss(0, 1) for _ in range(n)] for _ in range(n)]
    return json.dumps(s)


class Workers(unittest.TestCase):
    """The batch's worker processes: any number of them gives the bytes of one, on any
    BLAS (CI runs this group under each); a line whose computation ends its process gets
    an error object and the rest of the batch goes on; a failed write stops the batch."""

    def test_large_systems_give_the_bytes_of_one_worker(self):
        rnd = random.Random(150)
        lines = [large_system(kind, rnd) for _ in range(6) for kind in ("real", "descriptor", "complex")]
        with tempfile.TemporaryDirectory() as d:
            path = write_file(d, "large.jsonl", "\n".join(lines) + "\n")
            one = run(["zeros", "--batch", path, "-j", "1"])
            self.assertEqual(one[0], 0, one[2])
            answers = [json.loads(line) for line in one[1].splitlines()]
            self.assertEqual([len(a["zeros"]) for a in answers], [150] * len(lines))
            for _ in range(2):
                self.assertEqual(run(["zeros", "--batch", path, "-j", "8"]), one)

    def crash_batch(self):
        good = random_batch(40, seed=5)
        crash = variant(A=[[4242, 0], [0, 3]])
        stop = variant(A=[[4343, 0], [0, 3]])
        lines = good[:3] + [crash] + good[3:20] + [stop] + good[20:] + [crash]
        return good, lines, {3, 21, len(lines) - 1}

    def test_a_line_that_ends_its_process(self):
        good, lines, bad = self.crash_batch()
        # (In the sanitizer builds, the sanitizer would catch the signal and exit.)
        env = {"PELZAR_REAL_MODULE": os.environ["PELZAR_REAL_MODULE"], "ASAN_OPTIONS": "handle_segv=0",
               "TSAN_OPTIONS": "handle_segv=0"}
        rc, expected, _ = run(["zeros", "--batch", "-", "-j", "1"], stdin="\n".join(good) + "\n")
        expected = expected.splitlines()
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        # Through the pipes, and read by the workers from the file (whose last line has
        # no line end), from its path and as standard input.
        path = write_file(d.name, "crash.jsonl", "\n".join(lines))
        sources = [(["-"], "\n".join(lines) + "\n"), ([path], None), (["-"], path)]
        for (source, given), jobs in [(s, j) for s in sources for j in ("1", "3")]:
            args = ["--module", CRASHING, "zeros", "--batch"] + source + ["-j", jobs]
            if given == path:
                with open(path, "rb") as f:
                    p = subprocess.run([TOOL] + args, stdin=f, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, env=dict(os.environ, **env), timeout=240)
                rc, out, err = p.returncode, p.stdout.decode(), p.stderr.decode()
            else:
                rc, out, err = run(args, stdin=given, env=env)
            jobs = f"{source} {given and given[:20]} -j {jobs}"
            got = out.splitlines()
            self.assertEqual(len(got), len(lines), jobs)
            self.assertEqual(rc, 2 if '"pelzar:InvalidInput"' in out else 1)
            # The other answers are those of a run without these lines (error objects
            # name other line numbers there).
            unnumbered = [re.sub(r'^\{"line": \d+, ', "", g) for k, g in enumerate(got) if k not in bad]
            self.assertEqual(unnumbered, [re.sub(r'^\{"line": \d+, ', "", e) for e in expected], jobs)
            for k in sorted(bad):
                answer = json.loads(got[k])
                self.assertEqual(answer["line"], k + 1)
                self.assertEqual(answer["error"]["id"], "pelzar:ProcessEnded")
            self.assertIn("signal 11", json.loads(got[3])["error"]["message"])
            self.assertIn("exit status 0", json.loads(got[21])["error"]["message"])
        # Only module errors and ended processes: status 1.
        rc, out, _ = run(["--module", CRASHING, "zeros", "--batch", "-"],
                         stdin="\n".join([good[0], lines[3], good[0]]) + "\n", env=env)
        self.assertEqual((rc, len(out.splitlines())), (1, 3))

    def test_a_file_that_changes_under_its_batch(self):
        # The line that ends its worker also empties the file: its chunk cannot be read
        # again to be computed line by line, and the batch stops there, with status 2.
        good = random_batch(40, seed=5)
        lines = good + [variant(A=[[4646, 0], [0, 3]])] + good
        with tempfile.TemporaryDirectory() as d:
            path = write_file(d, "shrinks.jsonl", "\n".join(lines) + "\n")
            env = {"PELZAR_REAL_MODULE": os.environ["PELZAR_REAL_MODULE"], "PELZAR_TRUNCATE": path,
                   "ASAN_OPTIONS": "handle_segv=0", "TSAN_OPTIONS": "handle_segv=0"}
            rc, out, err = run(["--module", CRASHING, "zeros", "--batch", path, "-j", "1"], env=env)
        self.assertEqual(rc, 2, err)
        self.assertEqual(err, "pelzar: %s: the file changed while the batch read it (its lines could "
                              "not be read again where they were found)\n" % path)
        got = out.splitlines()
        self.assertTrue(0 < len(got) <= 40, len(got))  # the chunks before the changed one
        expected = run(["zeros", "--batch", "-", "-j", "1"], stdin="\n".join(good) + "\n")[1].splitlines()
        self.assertEqual(got, expected[:len(got)])

    def test_a_failed_write_stops_the_batch(self):
        # The batch reads from a pipe that stays open: a tool that went on after the
        # failed write would wait for more input and never end.
        lines = "".join(variant() + "\n" for _ in range(100))
        with tempfile.TemporaryDirectory() as d:
            log = os.path.join(d, "calls")
            env = dict(os.environ, PELZAR_REAL_MODULE=os.environ["PELZAR_REAL_MODULE"], PELZAR_CALL_LOG=log)
            args = [TOOL, "--module", CRASHING, "zeros", "--batch", "-", "-j", "2"]
            cases = {
                "full disk": dict(stdout=open("/dev/full", "wb")),
                "closed": dict(stdout=subprocess.DEVNULL, preexec_fn=lambda: os.close(1)),
                # Gone before the first answer, so that the pipe's buffer takes none.
                "reader gone": dict(stdout=subprocess.PIPE),
            }
            for name, how in cases.items():
                with self.subTest(name):
                    if os.path.exists(log):
                        os.remove(log)
                    p = subprocess.Popen(args, stdin=subprocess.PIPE, stderr=subprocess.PIPE, env=env, **how)
                    if p.stdout:
                        p.stdout.close()
                    p.stdin.write(lines.encode())
                    p.stdin.flush()
                    try:
                        status = p.wait(timeout=60)
                    except subprocess.TimeoutExpired:
                        p.kill()
                        p.wait()
                        self.fail("the batch went on after the failed write")
                    finally:
                        p.stdin.close()
                    err = p.stderr.read().decode()
                    p.stderr.close()
                    self.assertEqual(status, 2, err)
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertTrue(err.startswith("pelzar: cannot write the results: "), err)
                    self.assertLessEqual(os.path.getsize(log), 100)
            # Read by the workers from a file: the batch stops as soon, far before its end.
            # The workers go on with the chunks they hold until the parent stops them: two
            # each of up to 1 024 lines, some 2 500 systems on a quiet machine, twice as
            # many on a loaded one; the file is large enough that a quarter of it bounds
            # that with room to spare.
            os.remove(log)
            total = 100 * 1000
            path = write_file(d, "many.jsonl", lines * 1000)
            with open("/dev/full", "wb") as full:
                p = subprocess.run(args[:-3] + [path, "-j", "2"], stdout=full, stderr=subprocess.PIPE,
                                   env=env, timeout=120)
            err = p.stderr.decode()
            self.assertEqual((p.returncode, len(err.splitlines())), (2, 1), err)
            self.assertTrue(err.startswith("pelzar: cannot write the results: "), err)
            self.assertLess(os.path.getsize(log), total // 4)


def json_matrix(x):
    """A matrix as JSON rows, each double as its shortest digits ("NaN" for a NaN)."""
    def entry(v):
        if isinstance(v, complex):
            return [entry(v.real), entry(v.imag)]
        return "NaN" if v != v else v
    return [[entry(v) for v in row] for row in x.tolist()]


class MatStack(unittest.TestCase):
    """--batch FILE.mat: stacks of systems, each answered as the same system in JSON Lines
    is, errors in place; stacks that do not fit: one error, status 2."""

    def setUp(self):
        try:
            import numpy
            import scipy.io
        except ImportError:
            self.skipTest("needs numpy and scipy")
        self.np, self.savemat = numpy, scipy.io.savemat
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        self.dir = d.name

    def stack(self, K, n=4, m=2, p=3, seed=1, complex_c=False):
        """Stacked A, B, C and E (none with a complex C: such descriptor systems are
        refused), D shared by all; system 2 has a NaN (a module error) and system 5
        A(1,1) = 4242 (the crashing module's signal)."""
        rng = self.np.random.default_rng(seed)
        v = {"A": rng.standard_normal((n, n, K)), "B": rng.standard_normal((n, m, K)),
             "C": rng.standard_normal((p, n, K)), "D": rng.standard_normal((p, m)),
             "E": rng.standard_normal((n, n, K))}
        if complex_c:
            v["C"] = v["C"] + 1j * rng.standard_normal((p, n, K))
            del v["E"]
        v["A"][1, 2, 2] = float("nan")
        if K > 5:
            v["A"][0, 0, 5] = 4242
        return v

    def as_lines(self, v, K, names="ABCDE"):
        lines = []
        for k in range(K):
            s = {}
            for key, name in zip("ABCDE", names):
                if name not in v:
                    continue
                x = v[name]
                s[key] = json_matrix(x[:, :, k] if x.ndim == 3 else x)
            lines.append(json.dumps(s))
        return "\n".join(lines) + "\n"

    def save(self, name, v, **options):
        path = os.path.join(self.dir, name)
        self.savemat(path, v, **options)
        return path

    def test_stacks_answer_as_json_lines(self):
        K = 9
        for complex_c in (False, True):
            v = self.stack(K, p=2, complex_c=complex_c)
            expected = run(["zeros", "--batch", "-", "-j", "1"], stdin=self.as_lines(v, K))
            self.assertEqual(expected[0], 1, expected[2])
            answers = expected[1].splitlines()
            self.assertEqual(len(answers), K)
            self.assertEqual(json.loads(answers[2])["error"]["id"], module_error("nonFiniteEntry")[0])
            self.assertEqual(sum(len(json.loads(a).get("zeros", [])) > 0 for a in answers), K - 1)
            for compress in (False, True):
                path = self.save(f"s{complex_c}{compress}.mat", v, do_compression=compress)
                for jobs in ("1", "3"):
                    self.assertEqual(run(["zeros", "--batch", path, "-j", jobs]), expected,
                                     (complex_c, compress, jobs))
        # Other names, no E (four names), the line numbers from --first-line, --tol.
        w = {"a": v["A"], "b": v["B"], "c": v["C"], "d": v["D"]}
        path = self.save("named.mat", w)
        lines = self.as_lines(w, K, names="abcd")
        for extra in (["--first-line", "40"], ["--tol", "1e-3"]):
            want = run(["zeros", "--batch", "-"] + extra, stdin=lines)
            self.assertIn('"line": %d,' % (42 if extra[0] == "--first-line" else 3), want[1])
            self.assertEqual(run(["zeros", "--batch", path, "--vars", "a,b,c,d", "-j", "2"] + extra),
                             want, extra)

    def test_a_stack_on_standard_input(self):
        """--batch - takes a MAT-file by its header, from a pipe or a redirected file, and
        leaves no temporary file behind; JSON Lines that do not begin with "{" stay JSON."""
        K = 9
        v = self.stack(K)
        expected = run(["zeros", "--batch", "-", "-j", "1"], stdin=self.as_lines(v, K))
        self.assertEqual(len(expected[1].splitlines()), K)
        spool = os.path.join(self.dir, "tmp")
        os.mkdir(spool)
        env = {"TMPDIR": spool}
        for compress in (False, True):
            path = self.save(f"in{compress}.mat", v, do_compression=compress)
            with open(path, "rb") as f:
                content = f.read()
            for jobs in ("1", "3"):
                self.assertEqual(run(["zeros", "--batch", "-", "-j", jobs], stdin=content, env=env),
                                 expected, (compress, jobs))
            with open(path, "rb") as f:
                p = subprocess.run([TOOL, "zeros", "--batch", "-", "-j", "2"], stdin=f,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
            self.assertEqual((p.returncode, p.stdout.decode()), expected[:2], compress)
        bad = self.save("bad.mat", {k: v[k] for k in "ABD"})
        with open(bad, "rb") as f:
            rc, out, err = run(["zeros", "--batch", "-"], stdin=f.read(), env=env)
        self.assertEqual((rc, out), (2, ""))
        self.assertTrue(err.startswith('pelzar: <stdin>: variable "C" is missing'), err)
        self.assertEqual(os.listdir(spool), [])
        rc, out, err = run(["zeros", "--batch", "-"], stdin="x\n" + SQUARE + "\n")
        self.assertEqual((rc, len(out.splitlines())), (2, 2), err)
        self.assertIn('"line": 1, "error"', out)

    def test_a_system_that_ends_its_process(self):
        K = 12
        v = self.stack(K)
        path = self.save("crash.mat", v)
        env = {"PELZAR_REAL_MODULE": os.environ["PELZAR_REAL_MODULE"], "ASAN_OPTIONS": "handle_segv=0",
               "TSAN_OPTIONS": "handle_segv=0"}
        plain = run(["zeros", "--batch", path, "-j", "1"])[1].splitlines()
        for jobs in ("1", "4"):
            rc, out, err = run(["--module", CRASHING, "zeros", "--batch", path, "-j", jobs], env=env)
            got = out.splitlines()
            self.assertEqual((rc, len(got)), (1, K), err)
            self.assertEqual(json.loads(got[5])["error"]["id"], "pelzar:ProcessEnded")
            self.assertEqual(json.loads(got[5])["line"], 6)
            self.assertEqual(got[:5] + got[6:], plain[:5] + plain[6:], jobs)

    def test_a_long_stack(self):
        """Many small systems travel to the workers in chunks of hundreds and are read a
        window at a time: the same lines as JSON Lines, and a system in the middle of a
        chunk that ends its process is answered in place."""
        K = 2500
        v = self.stack(K, n=3, m=1, p=1)
        del v["E"]
        v["A"][0, 0, 1700] = 4242
        path = self.save("long.mat", v)
        rc, expected, err = run(["zeros", "--batch", "-", "-j", "1"], stdin=self.as_lines(v, K))
        self.assertEqual((rc, len(expected.splitlines())), (1, K), err)
        env = {"PELZAR_REAL_MODULE": os.environ["PELZAR_REAL_MODULE"], "ASAN_OPTIONS": "handle_segv=0",
               "TSAN_OPTIONS": "handle_segv=0"}
        for jobs in ("1", "3"):
            self.assertEqual(run(["zeros", "--batch", path, "-j", jobs]), (1, expected, ""), jobs)
            rc, out, err = run(["--module", CRASHING, "zeros", "--batch", path, "-j", jobs], env=env)
            got, want = out.splitlines(), expected.splitlines()
            self.assertEqual((rc, len(got)), (1, K), err)
            self.assertEqual(json.loads(got[5])["error"]["id"], "pelzar:ProcessEnded")
            self.assertEqual(json.loads(got[1700])["error"]["id"], "pelzar:ProcessEnded")
            self.assertEqual(got[:5] + got[6:1700] + got[1701:], want[:5] + want[6:1700] + want[1701:], jobs)

    def test_stacks_that_do_not_fit(self):
        np = self.np
        good = self.stack(5)
        cases = {
            "different numbers of systems": dict(good, B=np.ones((4, 2, 4))),
            "do not fit": dict(good, B=np.ones((3, 2, 5))),
            "needs 3 rows and 2 columns": dict(good, D=np.ones((2, 2))),
            "E": dict(good, E=np.ones((4, 3, 5))),
            "a stack of matrices has three": dict(good, A=np.ones((4, 4, 5, 2))),
            'variable "C" is missing': {k: good[k] for k in "ABD"},
        }
        for message, v in cases.items():
            path = self.save("bad.mat", v)
            rc, out, err = run(["zeros", "--batch", path])
            self.assertEqual((rc, out), (2, ""), message)
            self.assertEqual(len(err.splitlines()), 1, err)
            self.assertIn(message, err)
            self.assertTrue(err.startswith("pelzar: " + path + ": "), err)
        # No systems at all: nothing to answer.
        empty = self.save("empty.mat", dict(good, A=np.ones((4, 4, 0)), B=np.ones((4, 2, 0)),
                                            C=np.ones((3, 4, 0)), E=np.ones((4, 4, 0))))
        self.assertEqual(run(["zeros", "--batch", empty]), (0, "", ""))


class GnuParallel(unittest.TestCase):
    """The README's recipe for sharding a batch, run locally."""

    def test_recipe_matches_a_single_batch(self):
        if not shutil.which("parallel"):
            print("GNU parallel is not installed", file=sys.stderr)
            sys.exit(77)
        lines = random_batch(300, seed=11) + [SQUARE, "", '{"A": [1', variant(B="x")]
        # Systems of 60 states with all 17 digits (some 70 kB a line): a shard of them
        # outgrows parallel's default block, which made it warn without --block.
        rnd = random.Random(12)
        lines += [json.dumps({"A": [[rnd.uniform(-1, 1) for _ in range(60)] for _ in range(60)],
                              "B": [[rnd.uniform(-1, 1)] for _ in range(60)],
                              "C": [[rnd.uniform(-1, 1) for _ in range(60)]], "D": 0}) for _ in range(40)]
        random.Random(5).shuffle(lines)
        with tempfile.TemporaryDirectory() as d:
            path = write_file(d, "batch.jsonl", "\n".join(lines) + "\n")
            single = run(["zeros", "--batch", path])
            # The README's command, with a small shard so that many jobs run.
            shard = 37
            recipe = ["parallel", "--will-cite", "--pipe", "-N", str(shard), "--block", "64M", "--keep-order",
                      TOOL, "zeros", "--batch", "-", "-j", "1",
                      "--first-line", "{= $_ = ($job->seq() - 1) * %d + 1 =}" % shard]
            with open(path, "rb") as f:
                p = subprocess.run(recipe, stdin=f, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=dict(os.environ, HOME=d), timeout=240)
        self.assertEqual(p.stderr.decode(), "")
        self.assertEqual(p.stdout.decode(), single[1])
        self.assertNotEqual(p.returncode, 0)  # some lines fail, so do their jobs
        self.assertEqual(single[0], 2)


class Check(unittest.TestCase):
    """--check: one residual, sensitivity, error bound and verdict per zero, in the zeros'
    order; small residuals and bounds for true zeros, and determined ones; without it the
    output is unchanged."""

    # Relative singular values of a backward stable result: a modest multiple of eps.
    BOUND = 1e-12

    def test_residuals_of_each_example(self):
        for name, (zeros, rank) in KNOWN.items():
            with self.subTest(example=name):
                rc, out, err = run(["zeros", "--json", "--check", example(name)])
                self.assertEqual((rc, err), (0, ""))
                obj = json.loads(out)
                self.assertEqual(list(obj), ["zeros", "rank", "residuals", "sensitivities", "errors", "uncertain",
                                             "rank_uncertain", "independent_rank"])
                self.assertEqual((obj["rank_uncertain"], obj["independent_rank"]), (False, rank))
                self.assertEqual(len(obj["residuals"]), len(zeros))
                for r in obj["residuals"]:
                    self.assertGreaterEqual(r, 0.0)
                    self.assertLess(r, self.BOUND)
                # Well-conditioned zeros of small systems move by about 1e-12 times a modest factor.
                self.assertEqual(len(obj["sensitivities"]), len(zeros))
                for s in obj["sensitivities"]:
                    self.assertGreater(s, 0.0)
                    self.assertLess(s, 1e-9)
                # Their error bounds are of the same order: rounding times a modest condition.
                self.assertEqual(len(obj["errors"]), len(zeros))
                for z, e in zip(obj["zeros"], obj["errors"]):
                    self.assertGreater(e, 0.0)
                    self.assertLess(e, 1e-9 * max(1.0, abs(complex(*z))))
                self.assertEqual(obj["uncertain"], [False] * len(zeros))
                # The zeros and rank are those of a run without the check, which adds nothing else.
                plain = json.loads(run(["zeros", "--json", example(name)])[1])
                self.assertEqual(set(plain), {"zeros", "rank"})
                self.assertEqual({k: obj[k] for k in plain}, plain)

                rc, text, err = run(["zeros", "--check", example(name)])
                self.assertEqual((rc, err), (0, ""))
                lines = text.splitlines()
                self.assertEqual(lines[0], "# re im residuals sensitivities errors verdict")
                # The rank, then the rank check's verdict.
                self.assertEqual(lines[-2], run(["zeros", example(name)])[1].splitlines()[-1])
                self.assertEqual(lines[-1], "rank check: confirmed")
                columns = [line.split(" ") for line in lines[1:-2]]
                self.assertEqual([[complex(float(c[0]), float(c[1]))] for c in columns],
                                 [[complex(*z)] for z in obj["zeros"]])
                self.assertEqual([float(c[2]) for c in columns], obj["residuals"])
                self.assertEqual([float(c[3]) for c in columns], obj["sensitivities"])
                self.assertEqual([float(c[4]) for c in columns], obj["errors"])
                self.assertEqual([c[5] for c in columns], ["determined"] * len(zeros))

    def test_a_wrong_zero_is_seen(self):
        # The stand-in module answers 1.5 with rank 7, whatever it is sent. For A = 0, B = 0,
        # C = 0, D = I (7x7) the pencil at 1.5 is diag(-1.5, I): its 8th singular value
        # relative to its largest is 1 / 1.5, found by inverse iteration and the power method
        # to their stopping tolerances. (The module brings no LAPACK along; the tool loads
        # the system's.)
        system = json.dumps({"A": 0, "B": {"rows": 1, "cols": 7}, "C": {"rows": 7, "cols": 1},
                             "D": [[float(i == j) for j in range(7)] for i in range(7)]})
        rc, out, _ = run(["zeros", "--json", "--check", "--module", NOISY], stdin=system)
        self.assertEqual(rc, 0)
        obj = json.loads(out)
        self.assertEqual(obj["zeros"], [[1.5, 0]])
        self.assertEqual(len(obj["residuals"]), 1)
        self.assertAlmostEqual(obj["residuals"][0], 1 / 1.5, delta=1e-4)
        # The stand-in's zero does not move with the data (the perturbed requests reach it),
        # but its error bound, of the size of the residual over the zero's condition, marks it.
        self.assertEqual(obj["sensitivities"], [0.0])
        self.assertGreater(obj["errors"][0], 0.15)
        self.assertEqual(obj["uncertain"], [True])
        # The real module finds the zero at 0 of that system, and the check passes it.
        rc, out, _ = run(["zeros", "--json", "--check"], stdin=system)
        self.assertEqual(rc, 0)
        obj = json.loads(out)
        self.assertEqual(len(obj["zeros"]), len(obj["residuals"]))
        self.assertTrue(obj["zeros"])
        for z, r in zip(obj["zeros"], obj["residuals"]):
            self.assertLess(abs(complex(*z)), 1e-12)
            self.assertLess(r, self.BOUND)

    def test_errors_are_unchanged(self):
        for args in ([], ["--json"]):
            with self.subTest(args=args):
                self.assertEqual(run(["zeros", "--check"] + args, stdin=SQUARE), run(["zeros"] + args, stdin=SQUARE))
                rc, out, err = run(["zeros", "--check"] + args, stdin='{"A": [1')
                self.assertEqual((rc, out), (2, ""))

    def test_batch(self):
        names = list(KNOWN)
        lines = [one_line(example(n)) for n in names] + [SQUARE, "{"]
        rc, out, err = run(["zeros", "--batch", "-", "--json", "--check", "-j", "3"], stdin="\n".join(lines) + "\n")
        self.assertEqual((rc, err), (2, ""))
        got = out.splitlines(keepends=True)
        self.assertEqual(len(got), len(lines))
        for k, name in enumerate(names):
            self.assertEqual(got[k], run(["zeros", "--json", "--check", example(name)])[1])
        plain = run(["zeros", "--batch", "-"], stdin="\n".join(lines) + "\n")[1].splitlines(keepends=True)
        self.assertEqual(got[len(names):], plain[len(names):])
        self.assertNotIn("residuals", "".join(plain))

    def test_rank_check_of_wrong_or_unreliable_ranks(self):
        # G = (s+2)/((s+1)(s+3)(s+4)(s+5)) in coordinates of condition 1e8 (integer data):
        # within double rounding of a singular pencil, so its rank is flagged and every zero
        # marked. The dual of a 5-state model with three inputs and outputs: rank 3, the
        # module's answer once it reduces the dual system too, confirmed.
        mixed = json.dumps({"A": [[190535852, -18281141, 2221754, 454089], [2267432697, -217550956, 26439526, 5403793],
                                  [2343912116, -224888843, 27331317, 5586062], [-132689562, 12731028, -1547236, -316226]],
                            "B": [[-10], [-119], [-123], [7]], "C": [[741398, -71134, 8645, 1767]], "D": [[0]]})
        dual = json.dumps({"A": [[0, 0, 0, 0, 0], [0, -0.0538, 0, 0.0485, -0.2909], [1.132, -0.1712, 0, 0, 0],
                                 [0, 0, 1, -0.8556, 1.0532], [-1, 0.0705, 0, -1.013, -0.6859]],
                           "B": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 0], [0, 0, 0]],
                           "C": [[0, -0.12, 0, 4.419, 1.575], [0, 1, 0, 0, 0], [0, 0, 0, -1.665, -0.0732]],
                           "D": [[0, 0, 0], [0, 0, 0], [0, 0, 0]]})
        for tol in ("0", "1e-12"):
            with self.subTest(tol=tol):
                rc, out, err = run(["zeros", "--json", "--check", "--tol", tol], stdin=mixed)
                self.assertEqual((rc, err), (0, ""))
                obj = json.loads(out)
                self.assertTrue(obj["rank_uncertain"])
                self.assertIn(obj.get("independent_rank"), (None, 1))
                self.assertEqual(obj["uncertain"], [True] * len(obj["zeros"]))
                text = run(["zeros", "--check", "--tol", tol], stdin=mixed)[1].splitlines()
                self.assertRegex(text[-1], r"^rank check: uncertain, ")
                rc, out, err = run(["zeros", "--json", "--check", "--tol", tol], stdin=dual)
                self.assertEqual((rc, err), (0, ""))
                obj = json.loads(out)
                self.assertEqual((obj["zeros"], obj["rank"], obj["rank_uncertain"], obj["independent_rank"]),
                                 ([], 3, False, 3))
                self.assertEqual(run(["zeros", "--check", "--tol", tol], stdin=dual)[1].splitlines()[-2:],
                                 ["normal rank: 3", "rank check: confirmed"])

    def test_numerically_infinite_and_large_zeros_are_marked(self):
        # numerically_infinite.json is 1 / ((s+1)(s+2)(s+3)(s+4)) with integer entries: its
        # infinite zeros come back as a pair near +-1.7e7 i at the default tolerance.
        # large_zero.json is (1e-6 s + 1) / ((s+1)(s+2)(s+3)): a true zero near -1e6 that
        # the perturbed copies pair with an infinite one. Both pass the residual check.
        for name, count in (("numerically_infinite.json", 2), ("large_zero.json", 1)):
            with self.subTest(example=name):
                rc, out, err = run(["zeros", "--json", "--check", example(name)])
                self.assertEqual((rc, err), (0, ""))
                obj = json.loads(out)
                self.assertEqual(len(obj["zeros"]), count)
                for z in obj["zeros"]:
                    self.assertGreater(abs(complex(*z)), 5e5)
                self.assertTrue(all(r < self.BOUND for r in obj["residuals"]))
                self.assertEqual(obj["uncertain"], [True] * count)
                self.assertTrue(all(s > 0.1 for s in obj["sensitivities"]))
                # The same file gives the same output, byte for byte, in every form.
                self.assertEqual(run(["zeros", "--json", "--check", example(name)])[1], out)
                text = run(["zeros", "--check", example(name)])[1]
                self.assertEqual(run(["zeros", "--check", example(name)])[1], text)
                self.assertEqual([line.split(" ")[5] for line in text.splitlines()[1:-2]],
                                 ["uncertain"] * count)
                rc, batch, _ = run(["zeros", "--batch", "-", "--check", "-j", "2"],
                                   stdin="\n".join([one_line(example(name))] * 3) + "\n")
                self.assertEqual((rc, batch), (0, out * 3))
        # A tolerance of 1e-12 removes the numerically infinite pair.
        rc, out, _ = run(["zeros", "--json", "--check", "--tol", "1e-12", example("numerically_infinite.json")])
        self.assertEqual((rc, json.loads(out)["zeros"]), (0, []))


# Entries at the ends of the double range, and the shapes around them: each draw takes one
# of these or a moderate number times a common scale.
EXTREME_ENTRIES = [0.0, 1.0, -1.0, 3.0, 1e300, -1e300, 1e-300, 5e-324, -1e-310, 2.2250738585072014e-308,
                   1.7976931348623157e308, -1.7976931348623157e308, 1e308, 2.0 ** 1000, 2.0 ** -1000]
EXTREME_SCALES = [1.0, 1e-300, 1e-30, 1e30, 1e300, 2.0 ** -1000, 2.0 ** 1000, 4e307]


def extreme_batch(count, seed):
    """Accepted systems (finite entries, matching shapes) of orders 0 to 4, standard,
    descriptor and complex, with entries anywhere in the double range."""
    rnd = random.Random(seed)
    lines = []
    for k in range(count):
        n, m, p = rnd.randint(0, 4), rnd.randint(0, 3), rnd.randint(0, 3)
        scale, mixed, cplx = rnd.choice(EXTREME_SCALES), k % 3 == 0, k % 4 == 2

        def entry():
            x = rnd.choice(EXTREME_ENTRIES) if mixed and rnd.random() < 0.5 else rnd.uniform(-2, 2) * scale
            return [x, rnd.uniform(-2, 2) * scale] if cplx and rnd.random() < 0.5 else x

        def mat(r, c):
            return [[entry() for _ in range(c)] for _ in range(r)] if r and c else {"rows": r, "cols": c}

        s = {"A": mat(n, n), "B": mat(n, m), "C": mat(p, n), "D": mat(p, m)}
        if k % 4 == 1 and n:
            s["E"] = [[rnd.uniform(-2, 2) * rnd.choice(EXTREME_SCALES) for _ in range(n)] for _ in range(n)]
        lines.append(json.dumps(s))
    return lines


# The systems that came back wrong, or ended the tool, at the ends of the range: 1e-30
# times a system without zeros, the largest double in every entry, and a state at the
# largest double beside one at 1 (whose check once met an overflowed matrix).
BIG = 1.7976931348623157e308
EDGE_SYSTEMS = [
    json.dumps({"A": [[0.276e-30, 0.701e-30], [-0.445e-30, -1.076e-30]], "B": [[0.026e-30], [-0.053e-30]],
                "C": [[1.406e-30, 0.747e-30], [0.194e-30, 1.112e-30]], "D": [[-0.206e-30], [-0.926e-30]]}),
    json.dumps({"A": BIG, "B": BIG, "C": BIG, "D": BIG}),
    json.dumps({"A": [[BIG, 0], [0, 1]], "B": [[1], [1]], "C": [[1, 1]], "D": 0}),
]


class Libraries(unittest.TestCase):
    """Every accepted request, whatever its magnitudes, reaches the library routines with
    legal arguments: nothing but the answers on standard output, nothing from a library
    on standard error, no process ended, every line answered. The BLAS/LAPACK is the one
    the loader finds (scripts/test-blas.sh runs this group under each with LD_LIBRARY_PATH)."""

    def assert_answers(self, out, count, check):
        got = out.splitlines()
        self.assertEqual(len(got), count)
        answers = [json.loads(line) for line in got]
        for k, obj in enumerate(answers):
            self.assertNotIn("error", obj, f"line {k + 1}: {obj}")
            self.assertEqual(list(obj)[:2], ["zeros", "rank"])
            if check:
                self.assertEqual(len(obj["residuals"]), len(obj["zeros"]))
                # A figure beyond the double range is written as the input writes it.
                self.assertTrue(all(r in ("Inf", "NaN") if isinstance(r, str) else r >= 0
                                    for r in obj["residuals"]), obj)
        return answers

    def test_extreme_batches_with_and_without_check(self):
        lines = EDGE_SYSTEMS + extreme_batch(240, seed=13)
        for args in ([], ["--check"]):
            with self.subTest(args=args):
                rc, out, err = run(["zeros", "--batch", "-", "-j", "2"] + args, stdin="\n".join(lines) + "\n")
                self.assertEqual((rc, err), (0, ""))
                answers = self.assert_answers(out, len(lines), bool(args))
                # 1e-30 times a system without zeros has none; the largest double in every
                # entry is a s / (s - a): rank 1 and a zero at 0 (to a's accuracy); the
                # diagonal system has its zero at (a + 1) / 2.
                self.assertEqual((answers[0]["zeros"], answers[0]["rank"]), ([], 1))
                self.assertEqual((len(answers[1]["zeros"]), answers[1]["rank"]), (1, 1))
                self.assertLess(abs(complex(*answers[1]["zeros"][0])), 1e-14 * BIG)
                self.assertEqual(answers[2]["rank"], 1)
                self.assertEqual(len(answers[2]["zeros"]), 1)
                self.assertAlmostEqual(answers[2]["zeros"][0][0] / (BIG / 2), 1.0, delta=1e-12)

    def test_single_requests_at_the_edges(self):
        # Without a batch's workers an ended process would lose the answer outright.
        for system in EDGE_SYSTEMS + extreme_batch(12, seed=14):
            for args in (["--json"], ["--json", "--check"], ["--check"]):
                with self.subTest(system=system[:60], args=args):
                    rc, out, err = run(["zeros"] + args, stdin=system)
                    self.assertEqual((rc, err), (0, ""))
                    if "--json" in args:
                        self.assert_answers(out, 1, "--check" in args)
                    elif "--check" in args:
                        self.assertRegex(out.splitlines()[-2], r"^normal rank: \d+$")
                        self.assertRegex(out.splitlines()[-1], r"^rank check: (confirmed|uncertain, "
                                         r"(independent rank \d+|not decided))$")
                    else:
                        self.assertRegex(out.splitlines()[-1], r"^normal rank: \d+$")

    def test_other_lines_and_exit_status(self):
        # Lines the module or the reader refuses among extreme ones: every line is
        # answered in place, the others as in a batch without them, status 2.
        good = extreme_batch(40, seed=15)
        bad = {5: SQUARE, 17: variant(A=[[1, "NaN"], [0, 3]]), 30: '{"A": [1'}
        lines = list(good)
        for k in sorted(bad):
            lines.insert(k, bad[k])
        plain = run(["zeros", "--batch", "-"], stdin="\n".join(good) + "\n")
        self.assertEqual(plain[0], 0)
        rc, out, err = run(["zeros", "--batch", "-", "-j", "3"], stdin="\n".join(lines) + "\n")
        self.assertEqual((rc, err), (2, ""))
        got = out.splitlines(keepends=True)
        self.assertEqual(len(got), len(lines))
        for k in bad:
            self.assertEqual(json.loads(got[k])["line"], k + 1)
        self.assertEqual([g for k, g in enumerate(got) if k not in bad], plain[1].splitlines(keepends=True))
        # Status 0 only when every answer was written.
        with open("/dev/full", "wb") as full:
            for args in (["zeros", "--json", "--check"], ["zeros", "--batch", "-"]):
                with self.subTest(args=args):
                    p = subprocess.run([TOOL] + args, input=("\n".join(good[:3]) + "\n").encode() if "--batch" in args
                                       else good[0].encode(), stdout=full, stderr=subprocess.PIPE, timeout=240)
                    self.assertEqual(p.returncode, 2, p.stderr.decode())
                    self.assertIn("cannot write the results", p.stderr.decode())


class Usage(unittest.TestCase):
    def test_help_and_version(self):
        rc, out, err = run(["--help"])
        self.assertEqual((rc, err), (0, ""))
        self.assertIn("zeros", out)
        self.assertIn("--module", out)
        rc, out, err = run(["zeros", "--help"])
        self.assertEqual((rc, err), (0, ""))
        for word in ("--json", "--check", "--tol", "--batch", "--jobs", "Exit status", '"rows"'):
            self.assertIn(word, out)
        rc, out, err = run(["--version"])
        self.assertEqual((rc, err), (0, ""))
        self.assertRegex(out, r"^pelzar \d+\.\d+\.\d+\n$")

    def test_module_option_before_or_after_the_subcommand(self):
        for args in (["--module", NOISY, "zeros"], ["zeros", "--module", NOISY]):
            rc, out, _ = run(args, stdin=variant())
            self.assertEqual((rc, out), (0, "1.5 0\nnormal rank: 7\n"), args)


class Installed(unittest.TestCase):
    """The build installed into a fresh prefix (cmake --install) works on its own: the
    tool finds the installed module relative to itself, from any folder, and
    $PELZAR_MODULE and --module override it. PELZAR_BUILD_DIR is the build to install."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.prefix = os.path.join(cls.tmp.name, "prefix")
        subprocess.run([os.environ.get("PELZAR_CMAKE", "cmake"), "--install", os.environ["PELZAR_BUILD_DIR"],
                        "--prefix", cls.prefix], stdout=subprocess.DEVNULL, check=True)
        cls.tool = os.path.join(cls.prefix, "bin", "pelzar")
        modules = [os.path.join(d, f) for d, _, files in os.walk(cls.prefix) for f in files if f == "pelzarzeros.so"]
        assert len(modules) == 1, modules
        cls.module = modules[0]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_installed(self, args, env=None):
        full_env = {k: v for k, v in os.environ.items() if k != "PELZAR_MODULE"}
        full_env.update(env or {})
        p = subprocess.run([self.tool] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=full_env, cwd=self.tmp.name, timeout=240)
        return p.returncode, p.stdout.decode(), p.stderr.decode()

    def test_layout(self):
        self.assertEqual(os.path.basename(os.path.dirname(self.module)), "pelzar")
        libdir = os.path.dirname(os.path.dirname(self.module))
        self.assertTrue(os.path.exists(os.path.join(libdir, "libpelzarhost.so.0")))
        self.assertTrue(os.path.exists(os.path.join(self.prefix, "share", "doc", "pelzar", "examples",
                                                    "standard.json")))
        # The user's guide and the copyright file, where a Debian package keeps them.
        for name in ("README.md", "copyright"):
            self.assertTrue(os.path.exists(os.path.join(self.prefix, "share", "doc", "pelzar", name)), name)

    def test_tool_uses_the_installed_module(self):
        standard = os.path.join(self.prefix, "share", "doc", "pelzar", "examples", "standard.json")
        rc, out, err = self.run_installed(["zeros", standard])
        self.assertEqual((rc, err), (0, ""))
        zeros, rank = parse_text(out)
        assert_same_zeros(self, zeros, [-2, -4])
        self.assertEqual(rank, 1)
        # $PELZAR_MODULE replaces the default, and --module replaces both.
        rc, out, _ = self.run_installed(["zeros", standard], env={"PELZAR_MODULE": NOISY})
        self.assertEqual((rc, out), (0, "1.5 0\nnormal rank: 7\n"))
        rc, out, _ = self.run_installed(["zeros", "--module", self.module, standard], env={"PELZAR_MODULE": NOISY})
        self.assertEqual(len(parse_text(out)[0]), 2)
        # Without the installed module the tool says so; it has no other place to look.
        moved = self.module + ".away"
        os.rename(self.module, moved)
        try:
            rc, out, err = self.run_installed(["zeros", standard])
        finally:
            os.rename(moved, self.module)
        self.assertEqual((rc, out), (2, ""))
        self.assertIn("cannot load the module", err)
        self.assertIn(os.path.join("pelzar", "pelzarzeros.so"), err)

    def test_python_package_goes_where_the_prefix_python_looks(self):
        if os.environ.get("PELZAR_INSTALLED_PYTHON") != "1":
            self.skipTest("no Python package in this build (or a sanitizer build)")
        cmake = os.environ.get("PELZAR_CMAKE", "cmake")
        build = os.environ["PELZAR_BUILD_DIR"]
        python = "/usr/bin/python3"
        version = subprocess.run([python, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
                                 stdout=subprocess.PIPE, check=True).stdout.decode().strip()
        path = subprocess.run([python, "-c", "import sys; print('\\n'.join(sys.path))"], stdout=subprocess.PIPE,
                              check=True).stdout.decode().splitlines()
        env = {k: v for k, v in os.environ.items() if k not in ("PELZAR_MODULE", "PYTHONPATH", "PYTHONNOUSERSITE")}
        with tempfile.TemporaryDirectory() as d:
            # /usr/local, staged in a temporary root: Debian's interpreter looks in
            # /usr/local/lib/python3.X/dist-packages (the Debian folder lib/python3 is /usr's).
            root = os.path.join(d, "root")
            subprocess.run([cmake, "--install", build, "--prefix", "/usr/local", "--component", "python"],
                           env=dict(env, DESTDIR=root), stdout=subprocess.DEVNULL, check=True)
            folder = f"/usr/local/lib/python{version}/dist-packages"
            self.assertIn(folder, path)
            self.assertTrue(os.path.exists(root + folder + "/pelzar/__init__.py"), os.listdir(root + "/usr/local/lib"))
            # The user's own prefix: imported with nothing set but HOME.
            home = os.path.join(d, "home")
            os.mkdir(home)
            out = subprocess.run([cmake, "--install", build, "--prefix", os.path.join(home, ".local")],
                                 env=dict(env, HOME=home), stdout=subprocess.PIPE, check=True).stdout.decode()
            self.assertIn(f"Python package pelzar: {home}/.local/lib/python{version}/site-packages/pelzar", out)
            self.assertNotIn("PYTHONPATH", out)
            p = subprocess.run([python, "-c", "import pelzar; print(pelzar.__file__); print(pelzar.module_path()); "
                                "print(pelzar.zeros([[0, 1], [-2, -3]], [[0], [1]], [[3, 1]], 0).rank)"],
                               env=dict(env, HOME=home), cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=240)
            self.assertEqual(p.returncode, 0, p.stderr.decode())
            file, module, rank = p.stdout.decode().splitlines()
            self.assertTrue(file.startswith(home + "/.local/lib/"), file)
            self.assertTrue(module.startswith(home + "/.local/lib/"), module)
            self.assertEqual(rank, "1")
            # Elsewhere: the interpreter's scheme, and the install says to add it to PYTHONPATH.
            out = subprocess.run([cmake, "--install", build, "--prefix", os.path.join(d, "opt"), "--component",
                                  "python"], env=env, stdout=subprocess.PIPE, check=True).stdout.decode()
            self.assertIn(f"add {d}/opt/lib/python{version}/site-packages to PYTHONPATH", out)

    def test_python_package(self):
        if os.environ.get("PELZAR_INSTALLED_PYTHON") != "1":
            self.skipTest("no Python package in this build (or a sanitizer build)")
        site = [d for d, _, files in os.walk(self.prefix) if "__init__.py" in files and d.endswith("/pelzar")]
        self.assertEqual(len(site), 1, site)
        code = ("import pelzar; z, r = pelzar.zeros([[0, 1], [-2, -3]], [[0], [1]], [[3, 1]], 0); "
                "print(pelzar.__file__); print(pelzar.module_path()); print(len(z), z[0].real, r)")
        env = {k: v for k, v in os.environ.items() if k != "PELZAR_MODULE"}
        env["PYTHONPATH"] = os.path.dirname(site[0])
        p = subprocess.run(["/usr/bin/python3", "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=env, cwd=self.tmp.name, timeout=240)
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        file, module, result = p.stdout.decode().splitlines()
        self.assertTrue(file.startswith(self.prefix), file)
        self.assertEqual(os.path.realpath(module), os.path.realpath(self.module))
        count, zero, rank = result.split()
        self.assertEqual((count, rank), ("1", "1"))
        self.assertAlmostEqual(float(zero), -3.0, delta=1e-9)

class Files(unittest.TestCase):
    """Files told apart by their content (a MAT-file by its header, whatever its name),
    and several FILEs: one JSON line each with "file", in order,
    with the batch's exit statuses."""

    def test_a_file_is_read_by_its_content(self):
        import numpy as np
        import scipy.io

        system = {"A": np.diag([-1.0, -2.0, -3.0]), "B": np.array([[1.0], [0.0], [1.0]]),
                  "C": np.array([[1.0, 1.0, 0.0]])}
        expected = run(["zeros", "--json"], stdin=json.dumps({k: v.tolist() for k, v in system.items()}))
        self.assertEqual(expected[0], 0)
        with tempfile.TemporaryDirectory() as d:
            for name, kwargs in (("plant.data", {}), ("plant.mat", {}), ("PLANT", {"format": "4"}),
                                 ("plant.json", {"do_compression": True})):
                with self.subTest(name=name):
                    path = os.path.join(d, name)
                    with open(path, "wb") as f:
                        scipy.io.savemat(f, system, **kwargs)
                    self.assertEqual(run(["zeros", "--json", path]), expected)
            # JSON in a file named .mat is read as JSON; HDF5 without the header is named.
            json_path = write_file(d, "system.mat", json.dumps({k: v.tolist() for k, v in system.items()}))
            self.assertEqual(run(["zeros", "--json", json_path]), expected)
            hdf5 = os.path.join(d, "bare.h5")
            with open(hdf5, "wb") as f:
                f.write(b"\x89HDF\r\n\x1a\n" + bytes(600))
            for path in (hdf5, hdf5):
                rc, out, err = run(["zeros", path])
                self.assertEqual((rc, out), (2, ""))
                self.assertEqual(err, f"pelzar: {hdf5}: an HDF5 file without the MAT-file header (a level 7.3 "
                                      "MAT-file is HDF5 behind a 512-byte block that begins with the 128-byte "
                                      "MAT-file header; this file has none)\n")
            with open(hdf5, "rb") as f:
                self.assertEqual(run(["zeros"], stdin=f.read())[2], err.replace(hdf5, "<stdin>"))

    def test_several_files(self):
        with tempfile.TemporaryDirectory() as d:
            bad = write_file(d, "bad.json", "not json")
            square = write_file(d, "square.json", SQUARE)
            missing = os.path.join(d, "none.json")
            unreadable = {bad: "line 1, column 1: malformed JSON: syntax error while parsing value - invalid "
                               "literal; last read: 'no'",
                          missing: "cannot open: No such file or directory"}
            names = [example("standard.json"), example("complex.json")]
            for args, status in ((names, 0), (names + [square], 1), ([square, bad] + names, 2),
                                 (names + [missing], 2)):
                for extra in ([], ["--json"], ["--check"]):
                    with self.subTest(files=[os.path.basename(a) for a in args], extra=extra):
                        rc, out, err = run(["zeros"] + extra + args)
                        self.assertEqual((rc, err), (status, ""))
                        lines = [json.loads(line) for line in out.splitlines()]
                        self.assertEqual([line.pop("file") for line in lines], args)
                        for path, line in zip(args, lines):
                            if path in unreadable:
                                self.assertEqual(line, {"error": {"id": "pelzar:InvalidInput",
                                                                  "message": unreadable[path]}})
                            else:
                                single = run(["zeros", "--json"] + [x for x in extra if x != "--json"] + [path])
                                self.assertEqual(line, json.loads(single[1]), path)


class Kinds(unittest.TestCase):
    """--kind: each kind's zeros of systems whose zeros of every kind are known exactly
    (tests/known_kinds.py), with the rank of the system's own transfer function and the
    --check figures, alike from a file and on a batch line; what cannot be had refused."""

    BOUND = 1e-12  # relative singular values of a backward stable result

    def cases(self):
        for seed in (1, 2, 3):
            for mimo in (False, True):
                for descriptor, complex_ in ((False, False), (True, False), (False, True)):
                    yield (seed, mimo, descriptor, complex_), known_kinds.kind_system(mimo, descriptor, complex_, seed)

    def test_each_kind_of_known_systems(self):
        with tempfile.TemporaryDirectory() as d:
            for case, system in self.cases():
                path = write_file(d, "s.json", json.dumps(known_kinds.as_json(*system)))
                line = json.dumps(known_kinds.as_json(*system))
                for kind, expected in known_kinds.expected(case[1]).items():
                    if case[3] and kind == "transmission":
                        continue
                    with self.subTest(case=case, kind=kind):
                        rc, out, err = run(["zeros", "--json", "--check", "--kind", kind, path])
                        self.assertEqual((rc, err), (0, ""))
                        obj = json.loads(out)
                        zeros = [complex(*z) for z in obj["zeros"]]
                        # Simple zeros of data mixed by transformations of condition up to 1e4.
                        assert_same_zeros(self, zeros, expected, rtol=1e-7)
                        self.assertEqual(obj["rank"], 2 if case[1] else 1)
                        self.assertEqual(len(obj["residuals"]), len(expected))
                        self.assertTrue(all(0 <= r < self.BOUND for r in obj["residuals"]), obj)
                        self.assertEqual(obj["uncertain"], [False] * len(expected))
                        rc, out, err = run(["zeros", "--json", "--check", "--kind", kind, "--batch", "-"],
                                           stdin=line + "\n")
                        self.assertEqual((rc, err, json.loads(out)), (0, "", obj))

    def test_the_three_state_example(self):
        # diag(-1, -2, -3), B = [1, 0, 1]', C = [1, 1, 0]: G(s) = 1/(s+1). The mode -2 is
        # uncontrollable, -3 unobservable; the invariant zeros are both.
        system = json.dumps({"A": [[-1, 0, 0], [0, -2, 0], [0, 0, -3]], "B": [[1], [0], [1]],
                             "C": [[1, 1, 0]], "D": 0})
        for kind, expected in (("invariant", [-2, -3]), ("transmission", []),
                               ("input-decoupling", [-2]), ("output-decoupling", [-3])):
            with self.subTest(kind=kind):
                rc, out, err = run(["zeros", "--kind", kind], stdin=system)
                self.assertEqual((rc, err), (0, ""))
                zeros, rank = parse_text(out)
                assert_same_zeros(self, zeros, expected)
                self.assertEqual(rank, 1)
        self.assertEqual(run(["zeros"], stdin=system), run(["zeros", "--kind", "invariant"], stdin=system))

    def test_refusals(self):
        complex_system = json.dumps(known_kinds.as_json(*known_kinds.kind_system(complex_=True)))
        rc, out, err = run(["zeros", "--kind", "transmission"], stdin=complex_system)
        self.assertEqual((rc, out), (1, ""))
        self.assertRegex(err, r"^error pelzar:KindUnavailable: Transmission zeros are computed for real systems only")
        rc, out, err = run(["zeros", "--json", "--kind", "transmission"], stdin=complex_system)
        self.assertEqual((rc, json.loads(out)["error"]["id"]), (1, "pelzar:KindUnavailable"))
        # A system the module refuses is refused with its own error, whatever the kind.
        wrong_d = json.dumps({"A": [[1, 0], [0, 2]], "B": [[1], [1]], "C": [[1, 1]], "D": [[0, 0]]})
        invariant = run(["zeros", "--json"], stdin=wrong_d)
        self.assertEqual(json.loads(invariant[1])["error"]["id"], "vantor:SizeMismatch")
        for kind in ("transmission", "input-decoupling", "output-decoupling"):
            with self.subTest(kind=kind):
                self.assertEqual(run(["zeros", "--json", "--kind", kind], stdin=wrong_d), invariant)
        for bad in ("", "Invariant", "transmission-zeros", "decoupling"):
            with self.subTest(kind=bad):
                rc, out, err = run(["zeros", "--kind", bad], stdin=wrong_d)
                self.assertEqual((rc, out), (2, ""))
                self.assertIn("--kind: \"%s\" is none of invariant, transmission, input-decoupling, "
                              "output-decoupling" % bad, err)


if __name__ == "__main__":
    if len(sys.argv) != 2 or not TOOL:
        sys.exit("usage: PELZAR=... test_cli.py GROUP")
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1], sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
