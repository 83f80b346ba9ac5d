"""Pole-zero pictures: the drawn points are the module's zeros and the system's poles,
and python3 -m pelzar plot writes a valid PNG (or says why not)."""

import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import numpy as np
from matplotlib.figure import Figure
from matplotlib.patches import Circle

import pelzar
from pelzar.plotting import poles
from support import assert_same_zeros, descriptor_example, standard_example


def png_size(path):
    """(width, height) of a PNG file whose signature and every chunk's CRC are right."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG signature"
    pos, chunks = 8, []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert zlib.crc32(kind + body) == crc, f"bad CRC in {kind!r}"
        chunks.append((kind, body))
        pos += 12 + length
    assert chunks[0][0] == b"IHDR" and chunks[-1][0] == b"IEND", "IHDR first and IEND last"
    return struct.unpack(">II", chunks[0][1][:8])


def drawn_points(ax, label_start):
    for collection in ax.collections:
        if collection.get_label().startswith(label_start):
            xy = collection.get_offsets()
            return np.asarray(xy[:, 0]) + 1j * np.asarray(xy[:, 1])
    raise AssertionError(f"no {label_start} drawn")


class Poles(unittest.TestCase):
    def test_finite_generalized_eigenvalues(self):
        A = np.diag([2.0, 3.0, 1.0, 5.0])
        cases = [
            ("E = None", None, [2, 3, 1, 5]),
            ("E = I / 2", np.eye(4) / 2, [4, 6, 2, 10]),
            ("singular E", np.diag([1.0, 1.0, 0.0, 0.0]), [2, 3]),
            ("E with a rounding-level entry", np.diag([1.0, 1.0, 1e-300, 0.0]), [2, 3]),
        ]
        for name, E, expected in cases:
            with self.subTest(name):
                assert_same_zeros(self, poles(A, E), expected, rtol=1e-12)
        self.assertEqual(poles(np.zeros((0, 0))).size, 0)


class PlotOnAxes(unittest.TestCase):
    def test_zeros_as_circles_and_poles_as_crosses(self):
        A, E, B, C, D, expected, _ = descriptor_example()
        ax = Figure().add_subplot()
        self.assertIs(pelzar.plot(A, B, C, D, E, ax=ax), ax)
        assert_same_zeros(self, drawn_points(ax, "zeros"), expected)
        assert_same_zeros(self, drawn_points(ax, "poles"), poles(A, E), rtol=1e-12)
        self.assertFalse(any(isinstance(p, Circle) for p in ax.patches))

    def test_unit_circle_on_request(self):
        A, B, C, D, expected, _ = standard_example()
        ax = Figure().add_subplot()
        pelzar.plot(A, B, C, D, ax=ax, unit_circle=True, title="example")
        circles = [p for p in ax.patches if isinstance(p, Circle)]
        self.assertEqual(len(circles), 1)
        self.assertEqual((circles[0].center, circles[0].radius), ((0.0, 0.0), 1.0))
        self.assertEqual(ax.get_title(), "example")
        assert_same_zeros(self, drawn_points(ax, "zeros"), expected)
        assert_same_zeros(self, drawn_points(ax, "poles"), np.diag(A))

    def test_default_axes_are_pyplots_current_ones(self):
        import matplotlib.pyplot as plt

        A, B, C, D, expected, _ = standard_example()
        plt.figure()
        try:
            ax = pelzar.plot(A, B, C, D)
            self.assertIs(ax, plt.gca())
            assert_same_zeros(self, drawn_points(ax, "zeros"), expected)
        finally:
            plt.close("all")

    def test_module_error_raises(self):
        with self.assertRaises(pelzar.Error) as caught:
            pelzar.plot(np.ones((2, 3)), np.ones((2, 1)), np.ones((1, 3)), 0, ax=Figure().add_subplot())
        self.assertEqual(caught.exception.id, "vantor:SizeMismatch")


class PlotCommand(unittest.TestCase):
    def run_plot(self, *args):
        return subprocess.run([sys.executable, "-m", "pelzar", "plot", *args], capture_output=True, text=True,
                              timeout=120)

    def write(self, directory, name, content):
        path = os.path.join(directory, name)
        with open(path, "w") as f:
            f.write(content if isinstance(content, str) else json.dumps(content))
        return path

    def test_writes_a_png(self):
        A, B, C, D, _, _ = standard_example()
        with tempfile.TemporaryDirectory() as d:
            source = self.write(d, "standard.json", {"A": A.tolist(), "B": B.tolist(), "C": C.tolist(),
                                                     "D": {"rows": 3, "cols": 2}})
            for args, output in ((["-o", os.path.join(d, "out.png"), "--unit-circle"], "out.png"),
                                 ([], "standard.png")):
                with self.subTest(args=args):
                    result = self.run_plot(source, *args)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stdout, "")
                    width, height = png_size(os.path.join(d, output))
                    self.assertEqual((width, height), (600, 500))

    def test_failures_and_their_exit_status(self):
        with tempfile.TemporaryDirectory() as d:
            cases = [
                ("module error", self.write(d, "bad.json", {"A": [[1, 2, 3], [4, 5, 6]], "B": [[1], [1]],
                                                            "C": [[1, 1]], "D": 0}),
                 1, "error vantor:SizeMismatch: A matrix must be square."),
                ("complex descriptor", self.write(d, "cd.json", {"A": [["1i"]], "B": 1, "C": 1, "D": 0, "E": 1}),
                 1, "error vantor:InputArguments: PELZAR does not support complex-valued descriptor systems."),
                ("malformed JSON", self.write(d, "broken.json", '{"A": [[1]'), 2, "broken.json:1:11: malformed JSON"),
                ("missing file", os.path.join(d, "absent.json"), 2, "absent.json: cannot open"),
            ]
            for name, path, status, message in cases:
                with self.subTest(name):
                    result = self.run_plot(path, "-o", os.path.join(d, "never.png"))
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertIn(message, result.stderr)
                    self.assertEqual(result.stdout, "")
                    self.assertFalse(os.path.exists(os.path.join(d, "never.png")))


if __name__ == "__main__":
    unittest.main()
