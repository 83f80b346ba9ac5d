"""Transfer functions as systems (objects with to_ss(), objects with num and den, and
num=/den= for SISO and MIMO): their zeros are those of the minimal realization, so common
factors cancel; and the zero-pole-gain form, compared with scipy.signal on SISO systems."""

import unittest
import warnings

import numpy as np
from scipy import signal

import pelzar
from pelzar import _transfer
from support import assert_same_zeros


class NumDen:
    """A transfer function held per channel: num[i][j], den[i][j] arrays."""

    def __init__(self, num, den, dt=0):
        self.num, self.den, self.dt = num, den, dt


class RowNumDen:
    """A SISO one held as 1 x k rows."""

    def __init__(self, num, den):
        self.num, self.den = np.atleast_2d(num), np.atleast_2d(den)


def poly(roots, k=1.0):
    return k * np.poly(roots) if len(roots) else np.array([k])


# G(s) = [[(s+1)/(s+3), 1/(s+1)], [(s+2)/(s+1), (s+3)/(s+1)]]: det G = (s^2+s-1)/(s+1)^2,
# poles (s+3)(s+1)^2, so its transmission zeros are the roots of s^2 + s - 1 and -3.
MIMO_NUM = [[[1, 1], [1]], [[1, 2], [1, 3]]]
MIMO_DEN = [[[1, 3], [1, 1]], [[1, 1], [1, 1]]]
MIMO_ZEROS = [(-1 + 5 ** 0.5) / 2, (-1 - 5 ** 0.5) / 2, -3.0]


class TransferFunctionsIn(unittest.TestCase):
    def test_every_way_in_gives_the_reduced_fractions_zeros(self):
        # (s - 2)(s + 1) / ((s + 1)(s + 3)(s + 4)): the factor s + 1 cancels.
        num, den = poly([2, -1], 3.0), poly([-1, -3, -4])
        zeros, poles = [2.0], [-3.0, -4.0]
        mimo = [[np.array(e, float) for e in row] for row in MIMO_NUM], [[np.array(e, float) for e in row]
                                                                           for row in MIMO_DEN]
        cases = [
            ("scipy TransferFunction", (signal.TransferFunction(num, den),), {}, zeros, poles),
            ("scipy lti", (signal.lti(num, den),), {}, zeros, poles),
            ("scipy discrete TransferFunction", (signal.TransferFunction(num, den, dt=0.1),), {}, zeros, poles),
            ("scipy ZerosPolesGain", (signal.ZerosPolesGain([2, -1], [-1, -3, -4], 3.0),), {}, zeros, poles),
            ("num/den object", (NumDen([[num]], [[den]]),), {}, zeros, poles),
            ("1 x k rows", (RowNumDen(num, den),), {}, zeros, poles),
            ("num=, den= lists", (), {"num": list(num), "den": list(den)}, zeros, poles),
            ("den leading zeros", (), {"num": [0, 0, 1, -2], "den": [0, 1, 2, -3]}, [2.0], [1.0, -3.0]),
            ("complex coefficients", (), {"num": [1, -1j], "den": [1, 2, 1]}, [1j], [-1.0, -1.0]),
            ("constant", (), {"num": 2.0, "den": [4.0]}, [], []),
            ("MIMO num=, den=", (), {"num": MIMO_NUM, "den": MIMO_DEN}, MIMO_ZEROS, [-3.0, -1.0, -1.0]),
            ("MIMO object", (NumDen(*mimo),), {}, MIMO_ZEROS, [-3.0, -1.0, -1.0]),
            ("common denominator", (), {"num": [[[1, 2], [1, 5]]], "den": [1, 3, 2]}, [], [-1.0, -2.0]),
        ]
        for name, args, kwargs, expected_zeros, expected_poles in cases:
            with self.subTest(name):
                result = pelzar.zeros(*args, **kwargs)
                assert_same_zeros(self, result.zeros, expected_zeros, rtol=1e-9)
                assert_same_zeros(self, pelzar.poles(*args, **kwargs), expected_poles, rtol=1e-7)
                drawn = pelzar.plot(*args, **kwargs, ax=_axes(), check=False)
                assert_same_zeros(self, drawn.zeros, expected_zeros, rtol=1e-9)
        # zeros_many takes them too, beside state-space systems of another kind, and
        # gives what zeros gives, bit for bit.
        decoupled = (np.diag([-1.0, -2.0, -3.0]), [[1], [0], [1]], [[1, 1, 0]])
        systems = [signal.TransferFunction(num, den), NumDen(*mimo), decoupled,
                   NumDen([1, -1j], [1, 2, 1])]
        for kind, decoupled_zeros in (("invariant", 2), ("transmission", 0)):
            with self.subTest(kind=kind):
                results = pelzar.zeros_many(systems, kind=kind)
                self.assertEqual([r.zeros.size for r in results], [1, 3, decoupled_zeros, 1])
                assert_same_zeros(self, results[1].zeros, MIMO_ZEROS)
                for got, s in zip(results, systems):
                    want = pelzar.zeros(*s, kind=kind) if isinstance(s, tuple) else pelzar.zeros(s)
                    self.assertTrue(np.array_equal(got.zeros, want.zeros))
        # A real one's zeros are the module's transmission zeros of its realization.
        A, B, C, D = _transfer.realization(num, den)
        self.assertTrue(np.array_equal(pelzar.zeros(num=num, den=den).zeros,
                                       pelzar.zeros(A, B, C, D, kind="transmission").zeros))

    def test_state_space_objects_keep_their_invariant_zeros(self):
        # diag(-1, -2, -3), B = [1 0 1]', C = [1 1 0]: transfer function 1/(s+1); the mode
        # -2 is uncontrollable and -3 unobservable, so both are decoupling zeros. The
        # state-space object gives all its invariant zeros, its transfer function none.
        A, B, C = np.diag([-1.0, -2.0, -3.0]), np.array([[1.0], [0.0], [1.0]]), np.array([[1.0, 1.0, 0.0]])
        assert_same_zeros(self, pelzar.zeros(signal.StateSpace(A, B, C, 0)).zeros, [-2.0, -3.0])
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", signal.BadCoefficients)  # the zero leading coefficients
            tf = signal.StateSpace(A, B, C, 0).to_tf()
        self.assertEqual(pelzar.zeros(tf).zeros.size, 0)
        assert_same_zeros(self, pelzar.poles(tf), [-1.0])

    def test_minimal_realization_removes_exactly_the_decoupled_modes(self):
        # Controllable and observable part of size 3, uncontrollable modes 5 and 6, an
        # unobservable mode 7, mixed by an orthogonal change of coordinates.
        rng = np.random.default_rng(3)
        Ak = np.diag([-1.0, -2.0, -4.0]) + np.triu(rng.standard_normal((3, 3)), 1)
        A = np.zeros((6, 6))
        A[:3, :3] = Ak
        A[3:, 3:] = np.diag([5.0, 6.0, 7.0])
        A[:3, 3:5] = rng.standard_normal((3, 2))  # the uncontrollable ones still drive
        B = np.zeros((6, 2))
        B[:3] = rng.standard_normal((3, 2))
        B[5] = rng.standard_normal(2)              # 7 is reachable but unobserved
        C = np.zeros((2, 6))
        C[:, :5] = rng.standard_normal((2, 5))
        Q, _ = np.linalg.qr(rng.standard_normal((6, 6)))
        A, B, C = Q @ A @ Q.T, Q @ B, C @ Q.T
        Am, Bm, Cm, _ = _transfer.minimal(A, B, C, np.zeros((2, 2)))
        self.assertEqual(Am.shape, (3, 3))
        assert_same_zeros(self, np.linalg.eigvals(Am), [-1.0, -2.0, -4.0], rtol=1e-10)
        # The transfer function is unchanged (at a few points).
        for s in (0.3, 1j, -0.5 + 2j):
            G = C @ np.linalg.solve(s * np.eye(6) - A, B)
            Gm = Cm @ np.linalg.solve(s * np.eye(3) - Am, Bm)
            self.assertLess(np.linalg.norm(G - Gm), 1e-12 * np.linalg.norm(G))

    def test_refused_transfer_functions_name_the_argument(self):
        cases = [
            ("improper", {"num": [1, 0, 0], "den": [1, 1]}, ValueError,
             r"^num / den is not proper: the numerator's degree 2 exceeds the denominator's 1"),
            ("zero den", {"num": [1], "den": [0, 0]}, ValueError, "^den is the zero polynomial"),
            ("text", {"num": ["a"], "den": [1, 1]}, TypeError, "^num must hold numbers"),
            ("NaN", {"num": [1], "den": [1, np.nan]}, ValueError, "^den has coefficients that are not finite"),
            ("3-d entry", {"num": [[np.ones((2, 2))]], "den": [1, 1]}, ValueError,
             r"^num\[0\]\[0\] must be a 1-d sequence of coefficients"),
            ("ragged table", {"num": [[[1], [1]], [[1]]], "den": [1, 1]}, ValueError,
             "^num must have the same number of entries in every row"),
            ("den shape", {"num": MIMO_NUM, "den": [[[1, 1]], [[1, 2]]]}, ValueError,
             r"^den must be one polynomial or a table of the shape of num \(2 x 2\), not 2 x 1"),
            ("MIMO improper entry", {"num": [[[1, 1], [1, 0, 0]]], "den": [1, 1]}, ValueError,
             r"^num\[0\]\[1\] / den\[0\]\[1\] is not proper"),
            ("num alone", {"num": [1]}, TypeError, r"^zeros\(\): den missing beside num"),
            ("num beside A", {"A": 1, "num": [1], "den": [1]}, TypeError,
             r"^zeros\(\): num and den are given with A"),
            ("D beside a transfer function", {"A": signal.TransferFunction([1], [1, 1]), "D": 1}, TypeError,
             "D is given with a system object"),
            ("decoupling kind", {"num": [1], "den": [1, 1], "kind": "output-decoupling"}, ValueError,
             "^kind 'output-decoupling' needs a state-space system"),
            ("E beside a transfer function", {"A": signal.TransferFunction([1], [1, 1]), "E": 1}, TypeError,
             "E is given with a transfer function"),
        ]
        for name, kwargs, error, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(error, message):
                    pelzar.zeros(**kwargs)
        with self.assertRaisesRegex(ValueError, r"^systems\[1\]: kind 'input-decoupling' needs a state-space"):
            pelzar.zeros_many([(1, 1, 1), NumDen([1], [1, 1])], kind="input-decoupling")
        with self.assertRaisesRegex(ValueError, r"^systems\[1\]: num / den is not proper"):
            pelzar.zeros_many([(1, 1, 1), NumDen([1, 0], [1])])
        with self.assertRaisesRegex(TypeError, r"to_ss\(\) gave int"):
            pelzar.zeros(type("Odd", (), {"to_ss": lambda self: 5})())


def _axes():
    from matplotlib.figure import Figure

    return Figure().add_subplot()


def random_siso(rng, n, complex_=False):
    A = rng.standard_normal((n, n)) - 2 * np.eye(n)
    B, C = rng.standard_normal((n, 1)), rng.standard_normal((1, n))
    if complex_:
        A = A + 1j * rng.standard_normal((n, n))
        C = C + 1j * rng.standard_normal((1, n))
    return A, B, C


class ZeroPoleGain(unittest.TestCase):
    def test_siso_agrees_with_scipy(self):
        rng = np.random.default_rng(11)
        compared = 0
        for n, d in [(1, 0.0), (2, 0.0), (3, 0.0), (4, 1.5), (5, -0.5), (6, 0.0), (3, 2.0)]:
            A, B, C = random_siso(rng, n)
            D = np.array([[d]])
            with self.subTest(n=n, d=d):
                z, p, k = pelzar.zpk(A, B, C, D)
                sz, sp, sk = signal.ss2zpk(A, B, C, D)
                scale = max(1.0, np.max(np.abs(np.linalg.eigvals(A))))
                self.assertEqual(z.size, n - (d == 0.0))
                assert_same_zeros(self, z, sz, rtol=1e-7)
                assert_same_zeros(self, p, sp, rtol=1e-9 * scale)
                self.assertIsInstance(k, float)
                self.assertAlmostEqual(k, sk, delta=1e-9 * abs(sk))
                compared += 1
        self.assertEqual(compared, 7)

    def test_gain_reconstructs_the_transfer_function(self):
        rng = np.random.default_rng(12)
        for name, complex_ in (("real", False), ("complex", True)):
            A, B, C = random_siso(rng, 4, complex_)
            with self.subTest(name):
                z, p, k = pelzar.zpk(A, B, C, 0)
                self.assertEqual((z.size, p.size), (3, 4))
                self.assertIsInstance(k, complex if complex_ else float)
                for s in (0.7 + 0.2j, -3.0 + 1j, 5j):
                    G = (C @ np.linalg.solve(s * np.eye(4) - A, B))[0, 0]
                    self.assertLess(abs(k * np.prod(s - z) / np.prod(s - p) - G), 1e-9 * abs(G))

    def test_common_factor_and_known_fraction(self):
        # 2 (s - 2)(s + 1) / ((s + 1)(s + 3)(s + 4)): the factor s + 1 is in neither.
        z, p, k = pelzar.zpk(num=poly([2, -1], 2.0), den=poly([-1, -3, -4]))
        assert_same_zeros(self, z, [2.0], rtol=1e-10)
        assert_same_zeros(self, p, [-3.0, -4.0], rtol=1e-10)
        self.assertAlmostEqual(k, 2.0, delta=1e-12)
        # Descriptor system with a nonsingular E: that of (E^-1 A, E^-1 B, C, D).
        A, B, C = np.diag([-2.0, -6.0]), np.array([[1.0], [1.0]]), np.array([[1.0, 1.0]])
        E = np.diag([1.0, 2.0])
        z, p, k = pelzar.zpk(A, B, C, 0, E)
        # 1/(s+2) + 0.5/(s+3) = 1.5 (s + 8/3) / ((s+2)(s+3))
        assert_same_zeros(self, z, [-8.0 / 3.0], rtol=1e-12)
        assert_same_zeros(self, p, [-2.0, -3.0], rtol=1e-12)
        self.assertAlmostEqual(k, 1.5, delta=1e-12)
        with self.assertRaisesRegex(ValueError, "^E is singular: zpk takes a descriptor system only"):
            pelzar.zpk(A, B, C, 0, np.diag([1.0, 0.0]))

    def test_mimo_channels_are_their_own_siso_systems(self):
        rng = np.random.default_rng(13)
        A = rng.standard_normal((4, 4)) - 3 * np.eye(4)
        B, C, D = rng.standard_normal((4, 2)), rng.standard_normal((3, 4)), np.zeros((3, 2))
        D[1, 0] = 0.5
        result = pelzar.zpk(signal.StateSpace(A, B, C, D))
        self.assertEqual(result.gain.shape, (3, 2))
        assert_same_zeros(self, result.system_zeros, pelzar.zeros(A, B, C, D).zeros)
        compared = 0
        for i in range(3):
            for j in range(2):
                sz, sp, sk = signal.ss2zpk(A, B[:, j:j + 1], C[i:i + 1], D[i:i + 1, j:j + 1])
                assert_same_zeros(self, result.zeros[i][j], sz, rtol=1e-7)
                assert_same_zeros(self, result.poles[i][j], sp, rtol=1e-9)
                self.assertAlmostEqual(result.gain[i, j], sk, delta=1e-9 * abs(sk))
                compared += 1
        self.assertEqual(compared, 6)
        # The channel 1/(s+1) of the MIMO transfer function above: its own zeros and poles.
        tf = pelzar.zpk(num=MIMO_NUM, den=MIMO_DEN)
        self.assertEqual((tf.zeros[0][1].size, tf.poles[0][1].size), (0, 1))
        assert_same_zeros(self, tf.zeros[1][0], [-2.0], rtol=1e-12)
        assert_same_zeros(self, tf.system_zeros, MIMO_ZEROS, rtol=1e-9)
        self.assertLess(np.max(np.abs(tf.gain - 1.0)), 1e-12)

    def test_refused_arguments(self):
        with self.assertRaises(pelzar.Error) as caught:
            pelzar.zpk(np.ones((2, 3)), np.ones((2, 1)), np.ones((1, 3)), 0)
        self.assertEqual(caught.exception.id, "vantor:SizeMismatch")
        with self.assertRaisesRegex(TypeError, r"^zpk\(\): no system given"):
            pelzar.zpk()
        with self.assertRaisesRegex(ValueError, "^num / den is not proper"):
            pelzar.zpk(num=[1, 0], den=[1])


if __name__ == "__main__":
    unittest.main()
