"""System files: the package reads them with the tool's own reader, so a table of files
that the reader accepts and refuses gives the same verdicts, the same messages and, for
accepted files, the same results through pelzar.load_system and through the pelzar
tool ($PELZAR; that half is skipped when it is not set)."""

import json
import math
import os
import subprocess
import tempfile
import unittest

import numpy as np

import pelzar
from support import assert_same_zeros

BASE = '"A": [[1, 2], [0, -3]], "B": [[0], [1]], "C": [[1, 1]], "D": [[0]]'


def with_base(extra):
    return "{" + BASE + ", " + extra + "}"


# (label, file text, None when the reader accepts it or the start of its message).
CASES = [
    ("plain", "{" + BASE + "}", None),
    ("tol null", with_base('"tol": null'), None),
    ("tol as text", with_base('"tol": "1e-3"'), None),
    ("tol NaN text", with_base('"tol": "NaN"'), None),
    ("E null", with_base('"E": null'), None),
    ("E empty", with_base('"E": []'), None),
    ("E given", with_base('"E": [[1, 0], [0, 2]]'), None),
    ("entry with spaces", '{"A": [["1 - 2i", 0], [0, -3]], "B": [[0], [1]], "C": [[1, 1]], "D": [[0]]}', None),
    ("pair entry", '{"A": [[[1, 0], 2], [0, -3]], "B": [[0], [1]], "C": [[1, 1]], "D": 0}', None),
    ("imaginary text", '{"A": [["-3i"]], "B": 1, "C": "i", "D": "2.5"}', None),
    ("Inf text", '{"A": [["Inf"]], "B": 1, "C": 1, "D": 1}', None),
    ("zero shapes", '{"A": [], "B": {"rows": 0, "cols": 2}, "C": {"rows": 1, "cols": 0}, "D": [[0, 0]]}', None),
    ("Infinity text", '{"A": [["Infinity"]], "B": 1, "C": 1, "D": 1}',
     'matrix "A", row 1, entry 1: "Infinity" is not a number'),
    ("j suffix", '{"A": [["2j", "1-2j", "j"]], "B": [[1], [1], [1]], "C": [[1, 1, 1]], "D": 1}', None),
    ("J in capitals", '{"A": [["2J"]], "B": 1, "C": 1, "D": 1}', 'matrix "A", row 1, entry 1: "2J" is not a number'),
    ("number beyond doubles", '{"A": [[1e400]], "B": 1, "C": 1, "D": 1}', "a number beyond the range of doubles"),
    ("bare NaN", '{"A": [[NaN]], "B": 1, "C": 1, "D": 1}', "malformed JSON"),
    ("unknown key", with_base('"e": 1'), 'unknown key "e"'),
    ("duplicate key", with_base('"A": 2'), 'key "A" given twice'),
    ("duplicate null key", with_base('"E": null, "E": null'), 'key "E" given twice'),
    ("shape beyond counts", '{"A": 1, "B": 1, "C": 1, "D": {"rows": 1e11, "cols": 0}}', 'matrix "D": "rows" must be'),
    ("negative shape", '{"A": 1, "B": 1, "C": 1, "D": {"rows": -1, "cols": 2}}', 'matrix "D": "rows" must be'),
    ("missing matrix", '{"A": 1, "B": 1, "D": 1}', 'missing matrix "C"'),
    ("D left out", '{"A": 1, "B": 1, "C": 1}', None),
    ("not an object", "[1, 2]", "expected a JSON object"),
    ("malformed", '{"A": 1,\n "B": 1,, "C": 1}', "malformed JSON"),
    ("empty text", "", "malformed JSON"),
    ("ragged rows", '{"A": [[1, 2], [3]], "B": 1, "C": 1, "D": 1}', 'matrix "A": row 2 has 1 entry, row 1 has 2'),
    ("row not a list", '{"A": [1, 2], "B": 1, "C": 1, "D": 1}', 'matrix "A": row 1 is not a list of entries'),
    ("bool entry", '{"A": 1, "B": 1, "C": [[true]], "D": 1}', 'matrix "C", row 1, entry 1: true is not a number'),
    ("complex tol", with_base('"tol": "1+2i"'), '"tol": "1+2i" is not a real number'),
    ("list tol", with_base('"tol": [0.1]'), '"tol": [0.1] is not a real number'),
    ("invalid UTF-8", '{"A": "\udcff", "B": 1, "C": 1, "D": 1}', "malformed JSON"),
]


def tool_run(tool, path):
    """(exit status, JSON answer or None, standard error) of `pelzar zeros --json FILE`."""
    run = subprocess.run([tool, "zeros", "--json", path], capture_output=True, timeout=60,
                         env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
    # Messages quote what could not be read, as the package does: bytes that are no UTF-8
    # as \x escapes.
    run.stdout, run.stderr = (x.decode("utf-8", "backslashreplace") for x in (run.stdout, run.stderr))
    answer = json.loads(run.stdout) if run.returncode in (0, 1) and run.stdout.strip() else None
    return run.returncode, answer, run.stderr.strip()


class OneReader(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, k, text):
        path = os.path.join(self.dir.name, f"case{k}.json")
        with open(path, "wb") as f:
            f.write(text.encode("utf-8", "surrogateescape"))
        return path

    def binding(self, path):
        """("accepted", result or Error) or ("refused", message)."""
        try:
            system = pelzar.load_system(path)
        except pelzar.SystemFileError as e:
            return "refused", str(e)
        try:
            return "accepted", pelzar.zeros(system)
        except pelzar.Error as e:
            return "accepted", e

    def test_the_table_through_the_package(self):
        for k, (label, text, message) in enumerate(CASES):
            with self.subTest(label):
                path = self.write(k, text)
                verdict, what = self.binding(path)
                if message is None:
                    self.assertEqual(verdict, "accepted", what)
                else:
                    self.assertEqual(verdict, "refused")
                    self.assertTrue(what.startswith(path + ":"), what)
                    self.assertIn(": " + message, what)

    def test_the_table_through_the_tool_gives_the_same_verdicts_messages_and_results(self):
        tool = os.environ.get("PELZAR")
        if not tool:
            self.skipTest("PELZAR (the tool) is not set")
        compared = 0
        for k, (label, text, _) in enumerate(CASES):
            with self.subTest(label):
                path = self.write(k, text)
                verdict, what = self.binding(path)
                status, answer, stderr = tool_run(tool, path)
                if verdict == "refused":
                    self.assertEqual(status, 2, stderr)
                    self.assertEqual(stderr, "pelzar: " + what)
                elif isinstance(what, pelzar.Error):
                    self.assertEqual(status, 1, stderr)
                    error = {"id": what.id, "message": what.message}
                    if what.detail is not None:
                        error["detail"] = what.detail
                    self.assertEqual(answer["error"], error)
                else:
                    self.assertEqual(status, 0, stderr)
                    self.assertEqual(answer["rank"], what.rank)
                    tool_zeros = [complex(re, im) for re, im in answer["zeros"]]
                    self.assertEqual(len(tool_zeros), len(what.zeros))
                    assert_same_zeros(self, what.zeros, tool_zeros, rtol=1e-12)
                    compared += 1
        self.assertGreater(compared, 5)


class ReadSystem(unittest.TestCase):
    def test_arrays_keep_shapes_and_the_complex_path(self):
        s = pelzar.read_system('{"A": [[1, [2, 0]], [3, 4]], "B": {"rows": 2, "cols": 0}, "C": [], '
                               '"D": "2+0i", "tol": "0.25"}')
        self.assertIsInstance(s, pelzar.System)
        self.assertEqual(s.A.dtype, np.complex128)  # a pair makes the matrix complex
        np.testing.assert_array_equal(s.A, [[1, 2], [3, 4]])
        self.assertEqual((s.B.shape, s.B.dtype), ((2, 0), np.float64))
        self.assertEqual(s.C.shape, (0, 0))
        self.assertEqual(s.D.dtype, np.complex128)
        self.assertIsNone(s.E)
        self.assertEqual(s.tol, 0.25)
        self.assertTrue(math.isnan(pelzar.read_system(with_base('"tol": "NaN"')).tol))

    def test_file_tol_is_used_unless_another_is_given(self):
        s = pelzar.read_system(with_base('"tol": 7'))
        with self.assertRaises(pelzar.Error) as refused:
            pelzar.zeros(s)
        self.assertEqual(refused.exception.message, "Tolerances must be values between 0 and 1.")
        self.assertEqual(pelzar.zeros(s, tol=0.0).rank, 1)

    def test_unreadable_files_and_arguments(self):
        missing = os.path.join(tempfile.gettempdir(), "no-such-dir-pelzar", "x.json")
        with self.assertRaises(pelzar.SystemFileError) as e:
            pelzar.load_system(missing)
        self.assertEqual(str(e.exception), f"{missing}: cannot open: No such file or directory")
        with self.assertRaises(pelzar.SystemFileError) as e:
            pelzar.read_system('{"A": 1,\n "B": 1,, "C": 1}', name="sys.json")
        self.assertTrue(str(e.exception).startswith("sys.json:2:9: malformed JSON"), str(e.exception))
        with self.assertRaisesRegex(TypeError, "text must be str or bytes"):
            pelzar.read_system(None)


if __name__ == "__main__":
    unittest.main()


class MatFiles(unittest.TestCase):
    """load_system and read_system read MAT-files through the tool's reader, told apart
    by their content whatever the file's name, with the tool's messages."""

    def test_mat_files_by_content(self):
        import tempfile

        import scipy.io

        system = {"A": np.diag([-1.0, -2.0, -3.0]), "B": np.array([[1.0], [0.0], [1.0]]),
                  "C": np.array([[1.0, 1.0, 0.0]]), "tol": 1e-9}
        with tempfile.TemporaryDirectory() as d:
            for name in ("plant.mat", "plant.data", "plant"):
                with self.subTest(name=name):
                    path = os.path.join(d, name)
                    with open(path, "wb") as f:
                        scipy.io.savemat(f, system)
                    for s in (pelzar.load_system(path), pelzar.read_system(open(path, "rb").read())):
                        np.testing.assert_array_equal(s.A, system["A"])
                        np.testing.assert_array_equal(s.C, system["C"])
                        np.testing.assert_array_equal(s.D, np.zeros((1, 1)))  # no D: the zero matrix
                        self.assertIsNone(s.E)
                        self.assertEqual(s.tol, 1e-9)
                        z = pelzar.zeros(s).zeros
                        assert_same_zeros(self, z, [-3.0, -2.0])
                        self.assertEqual(len(z), 2)
            path = os.path.join(d, "plant.mat")
            scipy.io.savemat(path, {"A": system["A"], "C": system["C"]})
            with self.assertRaises(pelzar.SystemFileError) as e:
                pelzar.load_system(path)
            self.assertTrue(str(e.exception).startswith(path + ': variable "B" is missing'), str(e.exception))


class WriteSystem(unittest.TestCase):
    def systems(self):
        rng = np.random.default_rng(21)
        tiny, huge = 5e-324, 1.7976931348623157e308
        return [
            ("real", (rng.standard_normal((3, 3)), rng.standard_normal((3, 2)), rng.standard_normal((2, 3)),
                      rng.standard_normal((2, 2)))),
            ("complex with zero imaginary parts", (np.eye(2, dtype=complex), np.ones((2, 1), dtype=complex),
                                                   np.array([[1 + 2j, 3 + 0j]]), np.zeros((1, 1), dtype=complex))),
            ("descriptor and tol", (np.eye(2), np.ones((2, 1)), np.ones((1, 2)), np.zeros((1, 1)),
                                    np.diag([1.0, 0.0]), 1e-9)),
            ("extreme and non-finite entries", (np.array([[tiny, -huge], [-0.0, np.inf]]), np.array([[np.nan], [1.0]]),
                                                np.array([[-np.inf, 1 / 3]]), np.array([[0.1]]))),
            ("empty shapes", (np.zeros((0, 0)), np.zeros((0, 2)), np.zeros((3, 0)), np.zeros((3, 2)))),
            ("D left out", (np.eye(2), np.ones((2, 2)), np.ones((3, 2)))),
        ]

    def test_written_systems_read_back_bit_for_bit(self):
        import io
        import struct

        def bits(M):
            M = np.ascontiguousarray(M)
            return M.dtype.kind, M.shape, [struct.pack("<d", x) for x in M.view(float).ravel()]

        for name, system in self.systems():
            with self.subTest(name):
                out = io.StringIO()
                line = pelzar.write_system(out, system)
                self.assertEqual(out.getvalue(), line)
                self.assertTrue(line.endswith("}\n") and line.count("\n") == 1, line)
                back = pelzar.read_system(line)
                A, B, C, D, E, tol = (tuple(system) + (None, None, None))[:6]
                for got, want in ((back.A, A), (back.B, B), (back.C, C)):
                    self.assertEqual(bits(got), bits(want))
                self.assertEqual(bits(back.D), bits(np.zeros((C.shape[0], B.shape[1])) if D is None else D))
                if E is None:
                    self.assertIsNone(back.E)
                else:
                    self.assertEqual(bits(back.E), bits(E))
                self.assertEqual(back.tol, 0.0 if tol is None else tol)

    def test_lines_in_turn_are_a_batch_the_tool_answers(self):
        tool = os.environ.get("PELZAR")
        finite = [(name, s) for name, s in self.systems() if "non-finite" not in name]
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "batch.jsonl")
            with open(path, "w") as f:
                for _, s in finite:
                    pelzar.write_system(f, s)
            with open(path, "rb") as f:  # and a binary file, to a path, and a PathLike
                lines = f.read().decode().splitlines()
            self.assertEqual(len(lines), len(finite))
            import pathlib

            for target in (os.path.join(d, "one.json"), pathlib.Path(d) / "two.json"):
                pelzar.write_system(target, finite[0][1])
                self.assertEqual(pelzar.load_system(target).A.tolist(), finite[0][1][0].tolist())
            with open(os.path.join(d, "three.json"), "wb") as f:
                pelzar.write_system(f, finite[0][1])
            self.assertEqual(pelzar.load_system(os.path.join(d, "three.json")).A.tolist(), finite[0][1][0].tolist())
            if not tool:
                self.skipTest("PELZAR (the tool) is not set")
            result = subprocess.run([tool, "zeros", "--batch", path, "-j", "1"], capture_output=True, text=True,
                                    timeout=60)
            answers = [json.loads(line) for line in result.stdout.splitlines()]
            self.assertEqual(len(answers), len(finite))
            compared = 0
            for (name, s), answer in zip(finite, answers):
                with self.subTest(name):
                    want = pelzar.zeros(*s)
                    self.assertEqual(answer["rank"], want.rank)
                    got = [complex(re, im) for re, im in answer["zeros"]]
                    self.assertEqual(len(got), want.zeros.size)
                    assert_same_zeros(self, got, want.zeros, rtol=1e-12)
                    compared += 1
            self.assertEqual(compared, len(finite))

    def test_system_objects_and_refused_arguments(self):
        import io

        from scipy import signal

        A, B, C = np.diag([-1.0, -2.0]), np.array([[1.0], [1.0]]), np.array([[1.0, 0.0]])
        accepted = [
            ("System", pelzar.System(A, B, C, np.zeros((1, 1)), None, 1e-6)),
            ("scipy StateSpace", signal.StateSpace(A, B, C, 0)),
            ("transfer function (its minimal realization)", signal.TransferFunction([1, 1], [1, 3, 2])),
            ("3-tuple of lists", (A.tolist(), B.tolist(), C.tolist())),
        ]
        for name, system in accepted:
            with self.subTest(name):
                back = pelzar.read_system(pelzar.write_system(io.StringIO(), system))
                want = pelzar.zeros(*system) if isinstance(system, tuple) and len(system) == 3 else pelzar.zeros(system)
                self.assertEqual(pelzar.zeros(back).zeros.size, want.zeros.size)
                assert_same_zeros(self, pelzar.zeros(back).zeros, want.zeros)
        self.assertEqual(pelzar.read_system(pelzar.write_system(io.StringIO(), accepted[0][1])).tol, 1e-6)
        self.assertEqual(pelzar.read_system(pelzar.write_system(io.StringIO(), accepted[0][1], tol=0.5)).tol, 0.5)
        refused = [
            ("a number", (io.StringIO(), 5), {}, TypeError, "^system must be .* not int"),
            ("a 2-tuple", (io.StringIO(), (A, B)), {}, TypeError, r"^system must be \(A, B, C\[, D\[, E\[, tol\]\]\]\)"),
            ("text matrix", (io.StringIO(), (A, "x", C)), {}, TypeError, "^B must hold numbers"),
            ("ragged matrix", (io.StringIO(), ([[1, 2], [3]], B, C)), {}, ValueError, "^A is not a matrix of numbers"),
            ("3-d matrix", (io.StringIO(), (np.zeros((2, 2, 2)), B, C)), {}, ValueError, "^A must be a matrix"),
            ("tol text", (io.StringIO(), (A, B, C)), {"tol": "1"}, TypeError, "^tol must be a real number"),
            ("file a number", (3, (A, B, C)), {}, TypeError, "^file must be a path or a file object, not int"),
        ]
        for name, args, kwargs, error, message in refused:
            with self.subTest(name):
                with self.assertRaisesRegex(error, message):
                    pelzar.write_system(*args, **kwargs)
