"""pelzar.zeros: results of known systems, the module's errors, and the kinds of input
the binding accepts."""

import glob
import os
import pickle
import subprocess
import sys
import unittest

import numpy as np

import pelzar
from pelzar import load_system
from support import (EXAMPLES_DIR, assert_same_zeros, descriptor_example, module_error, square_system,
                     standard_example)


class KnownSystems(unittest.TestCase):
    def test_standard_example(self):
        A, B, C, D, expected, rank = standard_example()
        z, r = pelzar.zeros(A, B, C, D)
        self.assertEqual(z.dtype, np.float64)
        self.assertEqual(z.ndim, 1)
        self.assertIs(type(r), int)
        self.assertEqual(r, rank)
        assert_same_zeros(self, z, expected)

    def test_descriptor_example(self):
        A, E, B, C, D, expected, rank = descriptor_example()
        z, r = pelzar.zeros(A, B, C, D, E)
        self.assertEqual(r, rank)
        assert_same_zeros(self, z, expected)

    def test_constructed_real_zeros_with_complex_pairs(self):
        rng = np.random.default_rng(1)
        expected = [-1.0, 2.5, -0.5 + 2j, -0.5 - 2j, 3.0 + 0.25j, 3.0 - 0.25j, 0.0]
        # The zeros are the eigenvalues of A - B C (D = I): a real block diagonal with
        # 2x2 rotation blocks for the pairs, under an orthogonal similarity.
        blocks = np.zeros((7, 7))
        blocks[0, 0], blocks[1, 1], blocks[6, 6] = -1.0, 2.5, 0.0
        blocks[2:4, 2:4] = [[-0.5, 2.0], [-2.0, -0.5]]
        blocks[4:6, 4:6] = [[3.0, 0.25], [-0.25, 3.0]]
        Q, _ = np.linalg.qr(rng.standard_normal((7, 7)))
        B = rng.standard_normal((7, 2))
        C = rng.standard_normal((2, 7))
        A = Q @ blocks @ Q.T + B @ C
        z, r = pelzar.zeros(A, B, C, np.eye(2))
        self.assertEqual(z.dtype, np.complex128)
        self.assertEqual(r, 2)
        assert_same_zeros(self, z, expected, rtol=1e-8)

    def test_descriptor_scaled_identity_matches_standard(self):
        A, B, C, D, expected, _ = standard_example()
        for scale in (1.0, 2.0):
            with self.subTest(E=f"{scale} I"):
                z, r = pelzar.zeros(scale * A, B, C, D, E=scale * np.eye(6))
                self.assertEqual(r, 2)
                assert_same_zeros(self, z, expected)

    def test_no_finite_zeros(self):
        # 1 / (s^3 + 2 s^2 + 3 s + 4): relative degree 3, no finite zeros.
        A = np.array([[0.0, 1, 0], [0, 0, 1], [-4, -3, -2]])
        z, r = pelzar.zeros(A, [[0], [0], [1]], [[1, 0, 0]], [[0]])
        self.assertEqual(z.shape, (0,))
        self.assertEqual(z.dtype, np.float64)
        self.assertEqual(r, 1)

    def test_complex_system(self):
        rng = np.random.default_rng(2)
        expected = np.array([1 + 2j, -3j, 0.5, -2 + 0.5j, 4 - 1j])
        A, B, C, D = square_system(expected, 2, rng, complex_=True)
        z, r = pelzar.zeros(A, B, C, D)
        self.assertEqual(z.dtype, np.complex128)
        self.assertEqual(r, 2)
        assert_same_zeros(self, z, expected, rtol=1e-8)

    def test_complex_input_with_real_zeros_comes_back_real(self):
        # The complex path with all-zero imaginary parts: a real result is a float64 array.
        z, r = pelzar.zeros(np.array([[-2.0 + 0j]]), [[1.0]], [[3.0]], [[1.0]])
        self.assertEqual(r, 1)
        self.assertEqual(z.dtype, np.float64)
        assert_same_zeros(self, z, [-5.0])


def system_matrix_singular_values(system, z):
    A, B, C, D = (np.asarray(x) for x in system[:4])
    E = np.eye(A.shape[0]) if system.E is None else system.E
    top = np.hstack([A - z * E, B])
    return np.linalg.svd(np.vstack([top, np.hstack([C, D])]), compute_uv=False)


class BundledExamples(unittest.TestCase):
    """Every system in examples/: each zero drops the rank of the system matrix
    [A - zE, B; C, D] below its normal rank n + rank, which a random point attains."""

    def test_examples(self):
        files = sorted(glob.glob(os.path.join(EXAMPLES_DIR, "*.json")))
        if not files:
            self.skipTest(f"no examples in {EXAMPLES_DIR}")
        rng = np.random.default_rng(3)
        for path in files:
            with self.subTest(example=os.path.basename(path)):
                system = load_system(path)
                z, r = pelzar.zeros(system)
                n = system.A.shape[0]
                generic = system_matrix_singular_values(system, complex(*rng.standard_normal(2)))
                scale = generic[0] if generic.size else 1.0
                if n + r > 0:
                    self.assertGreater(generic[n + r - 1], 1e-8 * scale)
                if generic.size > n + r:
                    self.assertLess(generic[n + r], 1e-10 * scale)
                for zero in z:
                    s = system_matrix_singular_values(system, zero)
                    self.assertLess(s[n + r - 1], 1e-7 * max(s[0], 1.0), f"{zero} is not a zero")


def _inf_at(shape, where, value=np.inf):
    x = np.ones(shape, dtype=complex if isinstance(value, complex) else float)
    x[where] = value
    return x


class ModuleErrors(unittest.TestCase):
    def test_errors_carry_the_modules_identifier_and_message(self):
        A, B, C, D, _, _ = standard_example()
        cases = [
            ("A 2x3", (np.ones((2, 3)), B, C, D), {}, "aNotSquare"),
            ("B rows", (A, B[:5], C, D), {}, "bRowsMismatch"),
            ("C columns", (A, B, C[:, :5], D), {}, "cColumnsMismatch"),
            ("D rows", (A, B, C, D[:2]), {}, "dSizeMismatch"),
            ("D columns", (A, B, C, D[:, :1]), {}, "dSizeMismatch"),
            ("E 6x5", (A, B, C, D), {"E": np.eye(6)[:, :5]}, "eSizeMismatch"),
            ("tol -0.1", (A, B, C, D), {"tol": -0.1}, "toleranceRange"),
            ("tol 1.5", (A, B, C, D), {"tol": 1.5}, "toleranceRange"),
            ("tol NaN", (A, B, C, D), {"tol": float("nan")}, "toleranceRange"),
            ("Inf in A", (_inf_at((6, 6), (2, 3)), B, C, D), {}, "nonFiniteEntry"),
            ("NaN in B", (A, _inf_at((6, 2), (5, 1), np.nan), C, D), {}, "nonFiniteEntry"),
            ("-Inf in C", (A, B, _inf_at((3, 6), (0, 0), -np.inf), D), {}, "nonFiniteEntry"),
            ("NaN in D", (A, B, C, _inf_at((3, 2), (2, 1), np.nan)), {}, "nonFiniteEntry"),
            ("Inf in E", (A, B, C, D), {"E": _inf_at((6, 6), (4, 4))}, "nonFiniteEntry"),
            ("NaN imaginary part", (A.astype(complex), B, C, _inf_at((3, 2), (0, 0), complex(0, np.nan))), {},
             "nonFiniteEntry"),
            ("complex A, real E", (A + 0j, B, C, D), {"E": np.eye(6)}, "complexDescriptor"),
            ("real A, complex E", (A, B, C, D), {"E": np.eye(6) + 0j}, "complexDescriptor"),
        ]
        for name, args, kwargs, error in cases:
            with self.subTest(name):
                with self.assertRaises(pelzar.Error) as caught:
                    pelzar.zeros(*args, **kwargs)
                e = caught.exception
                self.assertEqual((e.id, e.message), module_error(error))
                # Beside a size or finiteness error, what it is about, also in the text.
                if error == "complexDescriptor":
                    self.assertIsNone(e.detail)
                    self.assertEqual(str(e), e.message)
                else:
                    self.assertTrue(e.detail)
                    self.assertEqual(str(e), e.message + "\n" + e.detail)

    def test_error_is_a_value_error_that_survives_pickling(self):
        with self.assertRaises(ValueError) as caught:
            pelzar.zeros(np.ones((2, 3)), np.ones((2, 1)), np.ones((1, 2)), 0)
        copy = pickle.loads(pickle.dumps(caught.exception))
        self.assertIsInstance(copy, pelzar.Error)
        self.assertEqual((copy.id, copy.message, copy.detail), module_error("aNotSquare") + ("A is 2×3",))
        self.assertEqual(str(copy), str(caught.exception))

    def test_inputs_that_are_not_matrices_of_numbers(self):
        A, B, C, D, _, _ = standard_example()
        cases = [
            ("3-d A", (np.ones((6, 6, 1)), B, C, D), ValueError),
            ("strings", (A, B, C, [["a", "b"]] * 3), TypeError),
            ("None for A", (None, B, C, D), TypeError),
        ]
        for name, args, error in cases:
            with self.subTest(name):
                with self.assertRaises(error) as caught:
                    pelzar.zeros(*args)
                self.assertNotIsInstance(caught.exception, pelzar.Error)


class InputKinds(unittest.TestCase):
    def test_layouts_and_types_give_the_contiguous_result(self):
        A, B, C, D, expected, rank = standard_example()
        big = np.zeros((12, 18))
        big[::2, ::3] = A[:, :]
        flipped = np.ascontiguousarray(B[::-1])[::-1]
        cases = {
            "lists": (A.tolist(), B.tolist(), C.tolist(), D.tolist()),
            "Fortran order": tuple(np.asfortranarray(x) for x in (A, B, C, D)),
            "strided view": (big[::2, ::3], B, C, D),
            "transposed views": (np.ascontiguousarray(A.T).T, np.ascontiguousarray(B.T).T, C, D),
            "negative strides": (A, flipped, C[:, ::-1][:, ::-1], D),
            "int arrays": (A.astype(np.int64), B.astype(np.int32), C.astype(np.int8), D.astype(int)),
            "float32 and bool": (A.astype(np.float32), B, C.astype(bool), D.astype(bool)),
            "long double and unsigned": (A.astype(np.longdouble), B, C.astype(np.uint8), D),
        }
        for name, args in cases.items():
            with self.subTest(name):
                z, r = pelzar.zeros(*args)
                self.assertEqual(r, rank)
                assert_same_zeros(self, z, expected, rtol=1e-12)

    def test_scalars_are_1x1(self):
        # G(s) = 3 / (s + 2) + 1 has its zero at -5.
        for name, args in {
            "python numbers": (-2, 1, 3, 1),
            "numpy scalars": (np.float64(-2), np.int32(1), np.float32(3), np.int64(1)),
            "0-d arrays": tuple(np.array(v) for v in (-2.0, 1.0, 3.0, 1.0)),
            "1x1 lists": ([[-2]], [[1]], [[3]], [[1]]),
        }.items():
            with self.subTest(name):
                z, r = pelzar.zeros(*args)
                self.assertEqual(r, 1)
                assert_same_zeros(self, z, [-5.0], rtol=1e-14)

    def test_short_forms_of_b_c_and_d(self):
        # Each form against the system written out in full: its zeros and rank, or the
        # module's refusal with the detail that says why.
        A = np.diag([-1.0, -2.0, -3.0])
        B2 = np.array([[1.0, 0.0], [0.0, 1.0], [1.0, 1.0]])
        C2 = np.array([[1.0, 1.0, 0.0], [0.0, 1.0, 1.0]])
        full = pelzar.zeros(A, B2, C2, np.zeros((2, 2)))
        for name, D in (("None", None), ("0", 0), ("0.0", 0.0), ("-0.0", -0.0), ("[]", []), ("[[0]]", [[0]]),
                        ("0x0 array", np.zeros((0, 0))), ("2x0 array", np.zeros((2, 0))), ("numpy 0", np.float32(0))):
            with self.subTest(D=name):
                r = pelzar.zeros(A, B2, C2, D)
                np.testing.assert_array_equal(r.zeros, full.zeros)
                self.assertEqual((len(r.zeros), r.rank), (len(full.zeros), full.rank))
        # A complex zero keeps the request on the complex path.
        r = pelzar.zeros(A, B2, C2, 0j)
        self.assertEqual(r.rank, full.rank)
        assert_same_zeros(self, r.zeros, full.zeros)
        self.assertEqual(len(r.zeros), len(full.zeros))
        # [] or a 0-size array for B or C: the system without inputs or outputs.
        B = np.array([[1.0], [0.0], [1.0]])
        C = np.array([[1.0, 1.0, 0.0]])
        for name, args, expected in (("C []", (A, B, [], []), [-2.0]), ("C 0x0", (A, B, np.zeros((0, 0)), None), [-2.0]),
                                     ("B []", (A, [], C, []), [-3.0]), ("B 0x5", (A, np.zeros((0, 5)), C, 0), [-3.0])):
            with self.subTest(name):
                r = pelzar.zeros(*args)
                assert_same_zeros(self, r.zeros, expected)
                self.assertEqual((len(r.zeros), r.rank), (len(expected), 0))
        # A nonzero scalar D is D itself: only a one-input, one-output system takes it.
        self.assertEqual(pelzar.zeros(A, B, C, 2).rank, 1)
        for name, args, detail in (
                ("two inputs", (A, B2, C, 2), "A is 3×3, B is 3×2, C is 1×3, D is 1×1 (D must be 1×2; a scalar D stands "
                                              "for the 1×2 zero matrix when it is 0, and for itself only with one input and "
                                              "one output)"),
                ("a 1x3 D", (A, B2, C2, [0, 0, 0]), "A is 3×3, B is 3×2, C is 2×3, D is 1×3 (D must be 2×2)")):
            with self.subTest(name), self.assertRaises(pelzar.Error) as caught:
                pelzar.zeros(*args)
            self.assertEqual((caught.exception.message, caught.exception.detail),
                             (module_error("dSizeMismatch")[1], detail))

    def test_1d_b_is_a_column_and_1d_c_and_d_rows(self):
        # As state-space tools take them: a 1-d B is the input column of a one-input system,
        # a 1-d C the output row of a one-output system (and a 1-d D a row).
        A = np.diag([-1.0, -2.0])
        z, r = pelzar.zeros(A, [1.0, 1.0], [1.0, -2.0], 0)  # (s+2 - 2(s+1)) / ((s+1)(s+2)) = -s / ...
        self.assertEqual(r, 1)
        assert_same_zeros(self, z, [0.0])
        self.assertEqual(len(z), 1)
        z, r = pelzar.zeros([[-2.0]], [[1.0, 0.0]], [[3.0]], [1.0, 0.0])  # two inputs: B as a row
        self.assertEqual(r, 1)
        with self.assertRaises(pelzar.Error) as caught:
            pelzar.zeros([[-2.0]], [1.0, 0.0], [[3.0]], [1.0, 0.0])  # a 1-d B of two is two states
        self.assertEqual(caught.exception.message, module_error("bRowsMismatch")[1])
        self.assertEqual(caught.exception.detail, "A is 1×1, B is 2×1 (B must have 1 row)")

    def test_missing_or_empty_e_is_a_standard_system(self):
        A, B, C, D, expected, rank = standard_example()
        for name, E in {"None": None, "[]": [], "0x0": np.zeros((0, 0)), "0x5": np.zeros((0, 5)),
                        "6x0": np.zeros((6, 0))}.items():
            with self.subTest(E=name):
                z, r = pelzar.zeros(A, B, C, D, E=E)
                self.assertEqual(r, rank)
                assert_same_zeros(self, z, expected)

    def test_tolerance_kinds_and_range_ends(self):
        A, B, C, D, expected, rank = standard_example()
        for tol in (0, np.float64(0.0), np.array([[0.0]]), 1e-10):
            with self.subTest(tol=repr(tol)):
                z, r = pelzar.zeros(A, B, C, D, tol=tol)
                self.assertEqual(r, rank)
                assert_same_zeros(self, z, expected)
        for tol in (1, 1.0):
            with self.subTest(tol=repr(tol)):
                z, r = pelzar.zeros(A, B, C, D, tol=tol)
                self.assertIs(type(r), int)

    def test_inputs_are_not_modified(self):
        A, E, B, C, D, _, _ = descriptor_example()
        args = [np.asfortranarray(A), B, C[:, :], D.astype(np.int64), E]
        copies = [x.copy() for x in args]
        pelzar.zeros(args[0], args[1], args[2], args[3], args[4])
        for name, x, before in zip("ABCDE", args, copies):
            with self.subTest(name):
                np.testing.assert_array_equal(x, before)
                self.assertEqual(x.dtype, before.dtype)

    def test_complex_layouts_give_the_contiguous_result(self):
        rng = np.random.default_rng(4)
        expected = np.array([2j, -1 + 1j, 3.0, -0.5 - 0.5j])
        A, B, C, D = square_system(expected, 1, rng, complex_=True)
        reference, rank = pelzar.zeros(A, B, C, D)
        big = np.zeros((8, 12), dtype=complex)
        big[::2, ::3] = A
        for name, args in {
            "lists": (A.tolist(), B.tolist(), C.tolist(), D.tolist()),
            "Fortran order": tuple(np.asfortranarray(x) for x in (A, B, C, D)),
            "strided view": (big[::2, ::3], B, C, D),
            "complex64 D": (A, B, C, D.astype(np.complex64)),
            "mixed real and complex": (A, B, C.real.astype(complex) + 1j * C.imag, D.real),
        }.items():
            with self.subTest(name):
                z, r = pelzar.zeros(*args)
                self.assertEqual(r, rank)
                assert_same_zeros(self, z, reference, rtol=1e-12)


class ModuleLibrary(unittest.TestCase):
    def test_library_that_cannot_be_loaded_fails_the_import_naming_the_path(self):
        host_library = os.path.join(os.path.dirname(os.path.realpath(pelzar.module_path())), "nonexistent.so")
        not_a_module = os.path.realpath(pelzar._pelzar.__file__)  # a library without hxFunction
        for path in (host_library, not_a_module):
            with self.subTest(path=path):
                env = dict(os.environ, PELZAR_MODULE=path)
                run = subprocess.run([sys.executable, "-c", "import pelzar"], env=env, capture_output=True,
                                     text=True, timeout=60)
                self.assertNotEqual(run.returncode, 0)
                last = run.stderr.strip().splitlines()[-1]
                self.assertTrue(last.startswith("ImportError: cannot load the zeros module " + path), last)


if __name__ == "__main__":
    unittest.main()
