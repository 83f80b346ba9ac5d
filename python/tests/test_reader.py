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
