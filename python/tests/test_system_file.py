"""The system-file reader: entries as users write them, shapes, and unreadable files."""

import math
import os
import tempfile
import unittest

import numpy as np

from pelzar.system_file import SystemFileError, load_system, parse_system

BASE = '"A": [[1]], "B": [[1]], "C": [[1]], "D": [[0]]'


def system(extra):
    return parse_system("{" + BASE + ", " + extra + "}") if extra else parse_system("{" + BASE + "}")


class Entries(unittest.TestCase):
    def test_entry_forms(self):
        nan = complex(math.nan, 0)
        cases = [
            ("2.5", 2.5, False), ("-3i", -3j, True), ("1-2i", 1 - 2j, True), ("i", 1j, True),
            ("-i", -1j, True), ("+2.5e1+1e-1i", 25 + 0.1j, True), ("Inf", math.inf, False),
            ("-Inf", -math.inf, False), ("NaN", nan, False), ("3", 3.0, False),
        ]
        for text, value, is_complex in cases:
            with self.subTest(text):
                m = system(f'"E": [["{text}"]]')["E"]
                self.assertEqual(np.iscomplexobj(m), is_complex)
                got = complex(m[0, 0])
                if math.isnan(value.real if isinstance(value, complex) else value):
                    self.assertTrue(math.isnan(got.real))
                else:
                    self.assertEqual(got, complex(value))

    def test_pairs_make_the_matrix_complex(self):
        m = system('"E": [[[2, 0], 1], ["NaN", [0.5, "-Inf"]]]')["E"]
        self.assertTrue(np.iscomplexobj(m))
        self.assertEqual(m[0, 0], 2)
        self.assertEqual(m[0, 1], 1)
        self.assertTrue(math.isnan(m[1, 0].real))
        self.assertEqual((m[1, 1].real, m[1, 1].imag), (0.5, -math.inf))

    def test_shapes(self):
        s = parse_system('{"A": 4, "B": {"rows": 1, "cols": 0}, "C": {"rows": 2, "cols": 1}, "D": [], '
                         '"E": [], "tol": "1e-3"}')
        self.assertEqual(s["A"].shape, (1, 1))
        self.assertEqual(s["A"][0, 0], 4.0)
        self.assertEqual(s["B"].shape, (1, 0))
        np.testing.assert_array_equal(s["C"], np.zeros((2, 1)))
        self.assertEqual(s["D"].shape, (0, 0))
        self.assertIsNone(s["E"])
        self.assertEqual(s["tol"], 1e-3)
        self.assertFalse(np.iscomplexobj(s["A"]))

    def test_missing_e_and_tol(self):
        for text in ("", '"E": null', '"E": []'):
            with self.subTest(text or "absent"):
                s = system(text)
                self.assertIsNone(s["E"])
                self.assertEqual(s["tol"], 0.0)
        self.assertTrue(math.isnan(system('"tol": "NaN"')["tol"]))


class Unreadable(unittest.TestCase):
    def test_errors_name_the_problem(self):
        cases = [
            ('{"A": [[1]],\n "B": [[1]] "C": 1}', "<system>:2:13: malformed JSON"),
            ('[1, 2]', "a system must be a JSON object"),
            ('{"A": [[1, 2], [3]], "B": 1, "C": 1, "D": 1}', "A: row 2 has 1 entries, row 1 has 2"),
            ('{"A": [[1, "x"]], "B": 1, "C": 1, "D": 1}', "A: row 1, entry 2: 'x' is not a number"),
            ('{"A": [[true]], "B": 1, "C": 1, "D": 1}', "A: row 1, entry 1: true is not a number"),
            ('{"A": [[[1, 2, 3]]], "B": 1, "C": 1, "D": 1}', "not a number or an [re, im] pair"),
            ('{"A": [1, 2], "B": 1, "C": 1, "D": 1}', "A: row 1 is not a list of entries"),
            ('{"A": {"rows": -1, "cols": 2}, "B": 1, "C": 1, "D": 1}', "A: a shape must be"),
            ('{"A": 1, "B": 1, "D": 1}', "matrix C is missing"),
            ('{"A": 1, "B": 1, "C": 1, "D": 1, "tol": "2i"}', "tol: '2i' is not a real number"),
        ]
        for text, message in cases:
            with self.subTest(message):
                with self.assertRaises(SystemFileError) as caught:
                    parse_system(text)
                self.assertIn(message, str(caught.exception))

    def test_unreadable_file_names_the_file(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "absent.json")
            with self.assertRaises(SystemFileError) as caught:
                load_system(path)
            self.assertIn(path, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
