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
from pelzar import poles
from pelzar._plotting import coincident_groups
from support import assert_same_zeros, descriptor_example, standard_example
from test_check import known_zeros

EXAMPLES = os.environ.get("PELZAR_EXAMPLES_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
TOOL = os.environ.get("PELZAR")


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


def marks(ax, label_start):
    """(points, multiplicities) of the marks whose legend label starts with label_start:
    one point per mark, with the multiplicity written beside it (1 when none is)."""
    points = drawn_points(ax, label_start)
    written = {}
    for t in ax.texts:
        written[complex(*t.xy)] = int(t.get_text()) if t.get_text().isdigit() else None
    counts = []
    for p in points:
        near = [n for xy, n in written.items() if n is not None and abs(xy - p) < 1e-12]
        counts.append(near[0] if near else 1)
    return points, counts


class PlotOnAxes(unittest.TestCase):
    def test_zeros_as_circles_and_poles_as_crosses(self):
        A, E, B, C, D, expected, _ = descriptor_example()
        ax = Figure().add_subplot()
        drawn = pelzar.plot(A, B, C, D, E, ax=ax)
        self.assertIsInstance(drawn, pelzar.PoleZeroPlot)
        self.assertIs(drawn.ax, ax)
        assert_same_zeros(self, drawn.zeros, expected)
        assert_same_zeros(self, drawn.poles, poles(A, E), rtol=1e-12)
        self.assertEqual(drawn.uncertain.tolist(), [False] * len(expected))
        assert_same_zeros(self, drawn_points(ax, "zeros"), expected)
        assert_same_zeros(self, drawn_points(ax, "poles"), poles(A, E), rtol=1e-12)
        self.assertFalse(any(isinstance(p, Circle) for p in ax.patches))
        self.assertEqual([t.get_text() for t in ax.get_legend().get_texts()], ["poles (0)", "zeros (1)"])

    def test_multiple_points_are_drawn_once_with_their_multiplicity(self):
        # Zeros -1 (twice), -3 (three times) and 0.5; poles 2 (twice) and -4.
        rng = np.random.default_rng(6)
        s = known_zeros(rng, [-1.0, -1.0, -3.0, -3.0, -3.0, 0.5])
        A = s["A"]
        drawn = pelzar.plot(s["A"], s["B"], s["C"], s["D"], ax=Figure().add_subplot())
        self.assertEqual(drawn.zeros.size, 6)
        points, counts = marks(drawn.ax, "zeros")
        self.assertEqual(sorted(zip(np.round(points.real, 4), counts)), [(-3.0, 3), (-1.0, 2), (0.5, 1)])
        self.assertIn("zeros (6)", [t.get_text() for t in drawn.ax.get_legend().get_texts()])
        # A double pole, and distinct close ones that stay apart.
        A = np.diag([2.0, 2.0, -4.0, -4.01])
        drawn = pelzar.plot(A, np.ones((4, 1)), np.ones((1, 4)), 0, ax=Figure().add_subplot(), check=False)
        points, counts = marks(drawn.ax, "poles")
        self.assertEqual(sorted(zip(np.round(points.real, 4), counts)), [(-4.01, 1), (-4.0, 1), (2.0, 2)])
        self.assertEqual(coincident_groups([]), [])

    def test_uncertain_zeros_are_hollow_grey_with_their_own_legend_entry(self):
        system = pelzar.load_system(os.path.join(EXAMPLES, "numerically_infinite.json"))
        ax = Figure().add_subplot()
        drawn = pelzar.plot(system, ax=ax)
        checked = pelzar.zeros(system, check=True)
        self.assertEqual(drawn.uncertain.tolist(), checked.uncertain.tolist())
        self.assertEqual(drawn.uncertain.tolist(), [True, True])
        legend = [t.get_text() for t in ax.get_legend().get_texts()]
        # The pair near 1.7e7 would shrink the poles near 1 to a dot: the view fits the
        # poles (and the origin), and the legend says what lies beyond it.
        self.assertEqual(legend, ["poles (4)", "uncertain zeros (2; 2 beyond the view, |z| up to 1.7e+07)"])
        x0, x1 = ax.get_xlim()
        self.assertLess(x0, -4.0)
        self.assertGreaterEqual(x1, 0.0)
        self.assertLess(max(abs(x0), abs(x1), *map(abs, ax.get_ylim())), 100.0)
        grey = [c for c in ax.collections if c.get_label().startswith("uncertain zeros")][0]
        self.assertEqual(len(grey.get_facecolors()), 0)  # hollow
        r, g, b, _ = grey.get_edgecolors()[0]
        self.assertAlmostEqual(r, g)
        self.assertAlmostEqual(g, b)
        assert_same_zeros(self, grey.get_offsets()[:, 0] + 1j * grey.get_offsets()[:, 1], checked.zeros)
        # Mixed: a determined zero beside the uncertain ones; unchecked, all alike.
        drawn = pelzar.plot(system, ax=Figure().add_subplot(), check=False)
        self.assertIsNone(drawn.uncertain)
        self.assertEqual([t.get_text() for t in drawn.ax.get_legend().get_texts()], ["poles (4)", "zeros (2)"])

    def test_grid_for_continuous_and_unit_circle_for_discrete(self):
        from scipy import signal

        A, B, C, D, expected, _ = standard_example()
        ax = Figure().add_subplot()
        pelzar.plot(A, B, C, D, ax=ax, grid=True)
        self.assertFalse(any(isinstance(p, Circle) for p in ax.patches))
        labels = {t.get_text() for t in ax.texts}
        self.assertTrue({"0.1", "0.5", "0.9"} <= labels, labels)  # damping ratios
        self.assertGreaterEqual(len(ax.lines), 2 * 9 + 2)  # the rays, and the arcs
        # Discrete: from the system object's dt, or by the keyword.
        for name, args, kwargs in [
            ("scipy dt", (signal.StateSpace(np.diag([0.5, -0.3]), [[1], [1]], [[1, 1]], 0, dt=0.1),), {}),
            ("keyword", (np.diag([0.5, -0.3]), [[1], [1]], [[1, 1]], 0), {"discrete": True}),
        ]:
            with self.subTest(name):
                ax = Figure().add_subplot()
                pelzar.plot(*args, ax=ax, grid=True, **kwargs)
                circles = [p for p in ax.patches if isinstance(p, Circle)]
                self.assertEqual([(c.center, c.radius) for c in circles], [((0.0, 0.0), 1.0)])
                # The discrete grid: every curve inside the unit circle, the natural
                # frequencies as multiples of pi / T and the damping ratios written.
                reach = max(float(np.max(np.hypot(*line.get_data()))) for line in ax.lines[2:])
                self.assertLessEqual(reach, 1.0 + 1e-12)
                self.assertGreaterEqual(len(ax.lines), 2 + 2 * 9 + 2 * 10)
                labels = {t.get_text() for t in ax.texts}
                self.assertTrue({"0.1\u03c0/T", "0.5\u03c0/T", "\u03c0/T", "0.1", "0.5"} <= labels, labels)

    def test_unit_circle_on_request(self):
        A, B, C, D, expected, _ = standard_example()
        ax = Figure().add_subplot()
        # (unchecked: the zeros of this 3 x 2 system vanish under perturbations, so the
        # check would draw them as uncertain)
        drawn = pelzar.plot(A, B, C, D, ax=ax, unit_circle=True, title="example", check=False)
        circles = [p for p in ax.patches if isinstance(p, Circle)]
        self.assertEqual(len(circles), 1)
        self.assertEqual((circles[0].center, circles[0].radius), ((0.0, 0.0), 1.0))
        self.assertEqual(ax.get_title(), "example")
        assert_same_zeros(self, drawn_points(ax, "zeros"), expected)
        assert_same_zeros(self, drawn.poles, np.diag(A))
        # The double poles 1 and 3 are drawn once each, marked 2.
        points, counts = marks(ax, "poles")
        self.assertEqual(sorted(zip(points.real, counts)), [(-4.0, 1), (-1.0, 1), (1.0, 2), (3.0, 2)])

    def test_default_axes_are_pyplots_current_ones(self):
        import matplotlib.pyplot as plt

        A, B, C, D, expected, _ = standard_example()
        plt.figure()
        try:
            drawn = pelzar.plot(A, B, C, D, check=False)
            self.assertIs(drawn.ax, plt.gca())
            assert_same_zeros(self, drawn_points(drawn.ax, "zeros"), expected)
        finally:
            plt.close("all")

    def test_module_error_and_bad_arguments(self):
        with self.assertRaises(pelzar.Error) as caught:
            pelzar.plot(np.ones((2, 3)), np.ones((2, 1)), np.ones((1, 3)), 0, ax=Figure().add_subplot())
        self.assertEqual(caught.exception.id, "vantor:SizeMismatch")
        A, B, C, D, _, _ = standard_example()
        for name, kwargs, message in [
            ("grid", {"grid": "yes"}, "^grid must be True or False, not str"),
            ("check", {"check": 1}, "^check must be True or False, not int"),
            ("discrete", {"discrete": 0.1}, "^discrete must be True or False, not float"),
            ("unit_circle", {"unit_circle": []}, "^unit_circle must be True or False, not list"),
            ("title", {"title": 5}, "^title must be a str or None, not int"),
            ("tol", {"tol": "0"}, "^tol must be a real number"),
        ]:
            with self.subTest(name):
                with self.assertRaisesRegex(TypeError, message):
                    pelzar.plot(A, B, C, D, ax=Figure().add_subplot(), **kwargs)
        with self.assertRaisesRegex(TypeError, "positional"):
            pelzar.plot(A, B, C, D, None, 0.0, Figure().add_subplot())


def two_transfer_functions():
    from scipy import signal

    # (s + 3) / ((s + 1)(s + 2)) and (s^2 + 0.5 s + 4) / (s^3 + s^2 + s + 0.5).
    return signal.TransferFunction([1, 3], [1, 3, 2]), signal.TransferFunction([1, 0.5, 4], [1, 1, 1, 0.5])


def legend_texts(ax):
    return [t.get_text() for t in ax.get_legend().get_texts()]


def colour_of(ax, label):
    from matplotlib.colors import to_rgb

    for c in ax.collections:
        if c.get_label() == label:
            colours = c.get_edgecolors() if len(c.get_facecolors()) == 0 else c.get_facecolors()
            return tuple(np.round(to_rgb(colours[0]), 6))
    raise AssertionError(f"no {label} drawn")


class SeveralSystems(unittest.TestCase):
    def test_one_call_gives_each_system_its_colour_and_labels(self):
        from matplotlib.colors import to_rgb

        fast, resonant = two_transfer_functions()
        ax = Figure().add_subplot()
        drawn = pelzar.plot(fast, resonant, labels=["fast", "resonant"], ax=ax, check=False)
        self.assertEqual(len(drawn), 2)
        assert_same_zeros(self, drawn[0].zeros, [-3.0])
        assert_same_zeros(self, drawn[1].zeros, np.roots([1, 0.5, 4]))
        self.assertEqual(legend_texts(ax), ["fast: poles (2)", "fast: zeros (1)", "resonant: poles (3)",
                                            "resonant: zeros (2)"])
        # Poles and zeros of one system in one colour, the two systems in two.
        self.assertEqual(colour_of(ax, "fast: poles (2)"), colour_of(ax, "fast: zeros (1)"))
        self.assertEqual(colour_of(ax, "resonant: poles (3)"), colour_of(ax, "resonant: zeros (2)"))
        self.assertNotEqual(colour_of(ax, "fast: poles (2)"), colour_of(ax, "resonant: poles (3)"))
        # The legend stands beside the axes, over none of the points.
        self.assertGreater(ax.get_legend().get_bbox_to_anchor().x0, 0)
        # colors= sets them; without labels the systems are numbered.
        ax = Figure().add_subplot()
        pelzar.plot(fast, resonant, colors=["k", "#00aa00"], ax=ax, check=False)
        self.assertEqual(colour_of(ax, "system 1: poles (2)"), to_rgb("k"))
        self.assertEqual(colour_of(ax, "system 2: zeros (2)"), tuple(np.round(to_rgb("#00aa00"), 6)))

    def test_repeated_calls_on_one_axes_are_told_apart(self):
        fast, resonant = two_transfer_functions()
        A, B, C, D, _, _ = standard_example()
        ax = Figure().add_subplot()
        pelzar.plot(A, B, C, D, ax=ax, check=False)         # alone: red poles, blue zeros
        pelzar.plot(fast, ax=ax, check=False)               # then a colour of its own
        pelzar.plot(resonant, ax=ax, label="resonant", color="k", grid=True, check=False)
        rays = len(ax.lines)
        pelzar.plot(num=[1, 5], den=[1, 6, 5], ax=ax, check=False)  # the grid stays, drawn anew once
        self.assertEqual(len(ax.lines), rays)
        texts = legend_texts(ax)[:-2]
        self.assertEqual(texts[:2], ["poles (6)", "zeros (2)"])
        self.assertEqual(texts[2:], ["system 2: poles (2)", "system 2: zeros (1)", "resonant: poles (3)",
                                     "resonant: zeros (2)"])
        colours = {colour_of(ax, t) for t in texts}
        self.assertEqual(len(colours), 4)  # red, blue, the second system's, black
        # The grid of the last call reaches past every system's points, and the view
        # still holds them all (the grid's lines widen it not).
        x0, x1 = ax.get_xlim()
        self.assertLessEqual(x0, -4.0)
        self.assertGreaterEqual(x1, 3.0)
        self.assertLess(max(abs(x0), abs(x1)), 10.0)

    def test_a_zero_at_a_pole_is_a_ring_around_the_cross(self):
        from pelzar._plotting import MARK_SIZE, RING_SIZE

        # SLICOT's 3 x 2 example: uncertain zeros 2 and -1, a pole at -1 too.
        A, B, C, D, _, _ = standard_example()
        ax = Figure().add_subplot()
        pelzar.plot(A, B, C, D, ax=ax)
        ring = [c for c in ax.collections if c.get_label().startswith("uncertain zeros")][0]
        sizes = {round(float(x.real)): size for x, size in zip(ring.get_offsets()[:, 0], ring.get_sizes())}
        self.assertEqual(sizes, {-1: RING_SIZE, 2: MARK_SIZE})
        self.assertGreater(ring.get_zorder(), [c for c in ax.collections if c.get_label().startswith("poles")][0]
                           .get_zorder())

    def test_a_rank_uncertain_answer_draws_every_zero_as_uncertain(self):
        # The check's verdict that the normal rank is not confirmed (rank_uncertain on
        # the result) leaves no zero determined: drawn for a result that says so.
        original = pelzar.zeros

        def rank_uncertain_zeros(*args, **kwargs):
            result = original(*args, **kwargs)
            if result.uncertain is not None:
                result.rank_uncertain = True
            return result

        A, B, C, D = np.diag([-1.0, -2.0]), [[1], [1]], [[1, 0]], 0
        self.assertEqual(original(A, B, C, D, check=True).uncertain.tolist(), [False])
        pelzar.zeros = rank_uncertain_zeros
        try:
            drawn = pelzar.plot(A, B, C, D, ax=Figure().add_subplot())
            unchecked = pelzar.plot(A, B, C, D, ax=Figure().add_subplot(), check=False)
        finally:
            pelzar.zeros = original
        self.assertEqual(drawn.uncertain.tolist(), [True])
        self.assertEqual(legend_texts(drawn.ax), ["poles (2)", "uncertain zeros (1; normal rank uncertain)"])
        self.assertEqual(legend_texts(unchecked.ax), ["poles (2)", "zeros (1)"])

    def test_grid_labels_overlap_neither_each_other_nor_the_marks(self):
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from scipy import signal

        cases = [
            ("complex, continuous", (pelzar.load_system(os.path.join(EXAMPLES, "complex.json")),), {}),
            ("two systems", two_transfer_functions(), {}),
            ("discrete", (signal.TransferFunction([1, -0.5], [1, -1.2, 0.5], dt=0.1),), {}),
            ("wide view", (np.diag([-40.0, -0.5]), [[1], [1]], [[1, 1]], 0), {}),
        ]
        for name, args, kwargs in cases:
            with self.subTest(name):
                fig = Figure(figsize=(6.0, 5.0), dpi=100)
                canvas = FigureCanvasAgg(fig)
                ax = fig.add_subplot()
                pelzar.plot(*args, ax=ax, grid=True, check=False, **kwargs)
                renderer = canvas.get_renderer()
                boxes = [t.get_window_extent(renderer) for t in ax.texts if t.get_text()[:1] in "0123456789\u03c0"]
                self.assertGreater(len(boxes), 5)
                for i, a in enumerate(boxes):
                    for b in boxes[i + 1:]:
                        self.assertFalse(a.overlaps(b), f"{a} and {b}")
                marks = np.concatenate([c.get_offsets() for c in ax.collections])
                for x, y in ax.transData.transform(marks):
                    for a in boxes:
                        self.assertFalse(a.x0 < x < a.x1 and a.y0 < y < a.y1, f"a label over the mark at {x}, {y}")

    def test_refused_arguments(self):
        fast, resonant = two_transfer_functions()
        A, B, C, D, _, _ = standard_example()
        from scipy import signal

        cases = [
            ("labels too few", (fast, resonant), {"labels": ["a"]}, ValueError,
             r"^labels must hold one entry per system \(2\), not 1"),
            ("labels a str", (fast, resonant), {"labels": "ab"}, TypeError, "^labels must be a sequence"),
            ("label of two", (fast, resonant), {"label": "a"}, ValueError, "^plot\\(\\): label is for one system"),
            ("both", (fast,), {"label": "a", "labels": ["a"]}, TypeError, "^plot\\(\\): give labels or label"),
            ("label not str", (fast,), {"label": 3}, TypeError, "^label must be a str, not int"),
            ("labels[1] not str", (fast, resonant), {"labels": ["a", None]}, TypeError,
             r"^labels\[1\] must be a str, not NoneType"),
            ("colour", (fast,), {"color": "no such colour"}, ValueError, "^color is not a matplotlib colour"),
            ("colors[0]", (fast, resonant), {"colors": [(2, 0, 0), "k"]}, ValueError,
             r"^colors\[0\] is not a matplotlib colour"),
            ("a matrix after a system", (fast, A), {}, TypeError,
             r"^plot\(\): systems\[1\] must be a system object or a transfer function"),
            ("continuous beside discrete", (fast, signal.TransferFunction([1], [1, 0.5], dt=0.1)), {}, ValueError,
             "mix continuous-time and discrete-time"),
            ("nothing", (), {}, TypeError, r"^plot\(\): no system given"),
            ("num beside a system", (fast,), {"num": [1], "den": [1, 1]}, TypeError,
             r"^plot\(\): num and den are given with systems"),
            ("seven positional", (A, B, C, D, None, 0.0, Figure().add_subplot()), {}, TypeError,
             "at most 6 positional matrices"),
        ]
        for name, args, kwargs, error, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(error, message):
                    pelzar.plot(*args, ax=Figure().add_subplot(), check=False, **kwargs)
        with self.assertRaisesRegex(TypeError, "^plot\\(\\) got B both by position and by keyword"):
            pelzar.plot(A, B, C, B=B, ax=Figure().add_subplot())
        with self.assertRaisesRegex(TypeError, "^plot\\(\\): A missing beside B, C"):
            pelzar.plot(B=B, C=C, ax=Figure().add_subplot())
        # The accepted forms beside them: matrices (also by keyword), num and den, a
        # discrete pair.
        pelzar.plot(A, B, C, D, ax=Figure().add_subplot(), label="matrices")
        by_keyword = pelzar.plot(A, B=B, C=C, D=D, ax=Figure().add_subplot(), check=False)
        self.assertEqual(by_keyword.zeros.size, 2)
        self.assertEqual(pelzar.plot(A=A, B=B, C=C, ax=Figure().add_subplot(), check=False).zeros.size, 2)
        pelzar.plot(num=[1, 3], den=[1, 3, 2], ax=Figure().add_subplot(), color="k")
        pelzar.plot(signal.TransferFunction([1], [1, 0.5], dt=0.1), signal.TransferFunction([1], [1, -0.5], dt=0.1),
                    ax=Figure().add_subplot(), grid=True)


# The reference pictures: python/tests/images/NAME.png, made by reference_picture(NAME)
# (PELZAR_WRITE_IMAGES=1 writes them anew; look at each one before keeping it).
IMAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "images")


def reference_picture(name, path):
    from matplotlib import rc_context
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from scipy import signal

    with rc_context({"font.family": "DejaVu Sans", "savefig.dpi": 60, "figure.dpi": 60}):
        fig = Figure(figsize=(6.0, 4.5))
        FigureCanvasAgg(fig)
        ax = fig.add_subplot()
        if name == "two_systems":
            pelzar.plot(*two_transfer_functions(), labels=["fast", "resonant"], ax=ax, grid=True)
        elif name == "discrete_grid":
            pelzar.plot(signal.TransferFunction([1, -0.5], [1, -1.2, 0.5], dt=0.1), ax=ax, grid=True,
                        label="discrete")
        elif name == "zero_under_pole":
            A, B, C, D, _, _ = standard_example()
            pelzar.plot(A, B, C, D, ax=ax)
        fig.tight_layout()
        fig.savefig(path)


class ReferencePictures(unittest.TestCase):
    NAMES = ("two_systems", "discrete_grid", "zero_under_pole")

    def test_pictures_match_their_references(self):
        from matplotlib.testing.compare import compare_images

        with tempfile.TemporaryDirectory() as d:
            for name in self.NAMES:
                with self.subTest(name):
                    expected = os.path.join(IMAGES, f"{name}.png")
                    if os.environ.get("PELZAR_WRITE_IMAGES"):
                        reference_picture(name, expected)
                    actual = os.path.join(d, f"{name}.png")
                    reference_picture(name, actual)
                    # The root-mean-square difference of the pixels (0 to 255): text
                    # rendered by another FreeType stays well below it, a mark moved,
                    # lost or recoloured does not.
                    self.assertIsNone(compare_images(expected, actual, tol=3.0))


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

    def test_several_files_on_one_picture(self):
        from pelzar import _plotting as plotting
        from pelzar.__main__ import main

        with tempfile.TemporaryDirectory() as d:
            first = self.write(d, "first.json", {"A": [[-1, 0], [0, -2]], "B": [[1], [1]], "C": [[1, 1]], "D": 0})
            second = os.path.join(EXAMPLES, "complex.json")
            out = os.path.join(d, "both.png")
            result = self.run_plot(first, second, "-o", out, "--grid")
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            self.assertEqual(png_size(out), (750, 500))
            drawn = []
            original = plotting.save_picture
            plotting.save_picture = lambda *a, **k: drawn.append(original(*a, **k))
            try:
                self.assertEqual(main(["plot", first, second, "-o", os.path.join(d, "both.svg")]), 0)
            finally:
                plotting.save_picture = original
            self.assertEqual(len(drawn[0]), 2)
            self.assertEqual([t.get_text() for t in drawn[0][0].ax.get_legend().get_texts()],
                             ["first.json: poles (2)", "first.json: zeros (1)", "complex.json: poles (3)",
                              "complex.json: zeros (2)"])
            for args, message in [([first, second], "-o is needed for several files"),
                                  (["-", "-", "-o", out], "standard input can be read once")]:
                with self.subTest(message):
                    result = self.run_plot(*args)
                    self.assertEqual(result.returncode, 2)
                    self.assertIn(message, result.stderr)

    def test_format_follows_the_extension(self):
        source = os.path.join(EXAMPLES, "complex.json")
        signatures = {"png": b"\x89PNG\r\n\x1a\n", "svg": b"<?xml", "pdf": b"%PDF-"}
        with tempfile.TemporaryDirectory() as d:
            for name in ("out.png", "out.svg", "out.pdf", "OUT.SVG"):
                with self.subTest(name):
                    path = os.path.join(d, name)
                    result = self.run_plot(source, "-o", path, "--grid")
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                    with open(path, "rb") as f:
                        self.assertTrue(f.read().startswith(signatures[name.split(".")[1].lower()]))
            png_size(os.path.join(d, "out.png"))
            # A resolution out of range is a usage error, not a traceback.
            for dpi in ("0", "-5", "100000", "abc"):
                with self.subTest(dpi=dpi):
                    result = self.run_plot(source, "-o", os.path.join(d, "dpi.png"), "--dpi=" + dpi)
                    self.assertEqual(result.returncode, 2)
                    self.assertIn("argument --dpi:", result.stderr)
                    self.assertNotIn("Traceback", result.stderr)
            for name in ("out.jpg", "out", "out.png.gz"):
                with self.subTest(name):
                    result = self.run_plot(source, "-o", os.path.join(d, name))
                    self.assertEqual(result.returncode, 2)
                    self.assertIn("the picture's format follows its extension, one of .png, .svg, .pdf",
                                  result.stderr)
                    self.assertFalse(os.path.exists(os.path.join(d, name)))

    def test_standard_input_tol_and_version(self):
        with open(os.path.join(EXAMPLES, "numerically_infinite.json")) as f:
            text = f.read()
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "stdin.png")
            result = subprocess.run([sys.executable, "-m", "pelzar", "plot", "-", "-o", out], input=text,
                                    capture_output=True, text=True, timeout=120)
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            png_size(out)
            result = subprocess.run([sys.executable, "-m", "pelzar", "plot", "-"], input=text, capture_output=True,
                                    text=True, timeout=120)
            self.assertEqual(result.returncode, 2)
            self.assertIn("-o is needed when the system comes from standard input", result.stderr)
            # --tol reaches the module: out of range it is refused, and 1e-12 removes the
            # numerically infinite pair, which the file's own tol leaves.
            source = self.write(d, "inf.json", text)
            result = self.run_plot(source, "-o", os.path.join(d, "x.png"), "--tol", "5")
            self.assertEqual(result.returncode, 1)
            self.assertIn("error vantor:InputArguments: Tolerances must be values between 0 and 1.", result.stderr)
            from pelzar.__main__ import main
            from pelzar import _plotting as plotting

            drawn = []
            original = plotting.save_picture
            plotting.save_picture = lambda *a, **k: drawn.append(original(*a, **k))
            try:
                for tol, count in (([], 2), (["--tol", "1e-12"], 0)):
                    self.assertEqual(main(["plot", source, "-o", os.path.join(d, "y.svg"), *tol]), 0)
                    self.assertEqual(drawn[-1].zeros.size, count)
            finally:
                plotting.save_picture = original
        result = subprocess.run([sys.executable, "-m", "pelzar", "--version"], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout), (0, f"pelzar {pelzar.__version__}\n"))
        if TOOL:
            tool = subprocess.run([TOOL, "--version"], capture_output=True, text=True)
            self.assertEqual(result.stdout, tool.stdout)

    def test_console_script_takes_the_file_first(self):
        # pip installs pelzar-plot from pyproject.toml's entry; it takes FILE without "plot".
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "pyproject.toml")) as f:
            self.assertIn('pelzar-plot = "pelzar.__main__:plot_main"', f.read())
        from pelzar.__main__ import plot_main

        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "console.png")
            self.assertEqual(plot_main([os.path.join(EXAMPLES, "complex.json"), "-o", out, "--grid"]), 0)
            png_size(out)
            several = [os.path.join(EXAMPLES, name) for name in ("complex.json", "standard.json")]
            self.assertEqual(plot_main(several + ["-o", out]), 0)
            png_size(out)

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
