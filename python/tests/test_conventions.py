"""What users of the control libraries pass: system objects, D left out, tolerances as
real scalars, [] as 0x0, the named result; many systems through zeros_many; and bad
arguments of every kind refused with a TypeError or ValueError naming the argument."""

import fractions
import unittest

import numpy as np

import pelzar
from support import assert_same_zeros, descriptor_example, square_system, standard_example


class Upper:
    """A state-space object as control libraries hold one."""

    def __init__(self, A, B, C, D, E=None, dt=None):
        self.A, self.B, self.C, self.D, self.dt = A, B, C, D, dt
        if E is not None:
            self.E = E


class Lower:
    """A state-space object with lower-case matrix names."""

    def __init__(self, a, b, c, d):
        self.a, self.b, self.c, self.d = a, b, c, d


class NoD:
    def __init__(self, A, B, C):
        self.A, self.B, self.C = A, B, C


class SystemObjects(unittest.TestCase):
    def test_objects_give_the_matrix_call_result(self):
        A, B, C, D, expected, rank = standard_example()
        Ad, E, Bd, Cd, Dd, expected_d, rank_d = descriptor_example()
        from scipy import signal

        cases = [
            ("scipy StateSpace", signal.StateSpace(A, B, C, D), expected, rank),
            ("scipy lti", signal.lti(A, B, C, D), expected, rank),
            ("attributes A..D", Upper(A, B, C, D), expected, rank),
            ("attributes a..d", Lower(A, B, C, D), expected, rank),
            ("no D attribute", NoD(A, B, C), expected, rank),
            ("descriptor E attribute", Upper(Ad, Bd, Cd, Dd, E=E), expected_d, rank_d),
        ]
        for name, system, zeros, r in cases:
            with self.subTest(name):
                result = pelzar.zeros(system)
                self.assertEqual(result.rank, r)
                assert_same_zeros(self, result.zeros, zeros)
        # E given beside an object without one; D given beside an object is refused.
        result = pelzar.zeros(Upper(Ad, Bd, Cd, Dd), E=E)
        assert_same_zeros(self, result.zeros, expected_d)
        with self.assertRaisesRegex(TypeError, "D is given with a system object"):
            pelzar.zeros(Upper(A, B, C, D), D=D)

    def test_poles_of_matrices_and_objects(self):
        A = np.array([[0.0, 1], [-2, -3]])
        for name, args in [("matrix", (A,)), ("object", (Upper(A, [[0], [1]], [[1, 0]], 0),)),
                           ("descriptor", (2 * A, 2 * np.eye(2)))]:
            with self.subTest(name):
                p = pelzar.poles(*args)
                self.assertEqual(p.size, 2)
                assert_same_zeros(self, p, [-1.0, -2.0])
        # A singular E has infinite eigenvalues, which are not poles.
        p = pelzar.poles(np.eye(2), np.diag([1.0, 0.0]))
        assert_same_zeros(self, p, [1.0])
        self.assertEqual(pelzar.poles([]).size, 0)


class Conventions(unittest.TestCase):
    def test_d_left_out_is_zero_of_p_by_m(self):
        rng = np.random.default_rng(5)
        A, B, C = rng.standard_normal((5, 5)), rng.standard_normal((5, 2)), rng.standard_normal((2, 5))
        reference = pelzar.zeros(A, B, C, np.zeros((2, 2)))
        self.assertEqual(reference.zeros.size, 3)  # n - m zeros of a generic square system with D = 0
        for name, result in [("D=None", pelzar.zeros(A, B, C, None)), ("D absent", pelzar.zeros(A, B, C)),
                             ("keyword", pelzar.zeros(A, B, C, D=None))]:
            with self.subTest(name):
                self.assertEqual(result.rank, reference.rank)
                assert_same_zeros(self, result.zeros, reference.zeros, rtol=1e-12)

    def test_empty_list_is_zero_by_zero(self):
        result = pelzar.zeros([], [], [], [])
        self.assertEqual((result.zeros.size, result.rank), (0, 0))
        # A 0x0 A with one input and output: the feedthrough alone, rank 1.
        self.assertEqual(pelzar.zeros([], np.zeros((0, 1)), np.zeros((1, 0)), 2.0).rank, 1)
        with self.assertRaises(pelzar.Error):  # [] is not 1x0, so p = m = 0 and D = 5 misfits
            pelzar.zeros([], [], [], 5)

    def test_result_is_a_named_pair(self):
        A, B, C, D, expected, rank = standard_example()
        result = pelzar.zeros(A, B, C, D)
        self.assertIsInstance(result, tuple)
        self.assertEqual(len(result), 2)
        z, r = result
        self.assertIs(z, result.zeros)
        self.assertEqual(r, result.rank)
        self.assertIs(type(result.rank), int)
        self.assertEqual(result._fields, ("zeros", "rank"))

    def test_tolerance_kinds(self):
        A, B, C, D, expected, rank = standard_example()
        accepted = [None, 0, 0.0, 1e-10, np.float64(1e-10), np.float32(0), np.int64(0), fractions.Fraction(1, 10**9),
                    np.array(0.0), np.array([[0.0]])]
        for tol in accepted:
            with self.subTest(tol=repr(tol)):
                result = pelzar.zeros(A, B, C, D, tol=tol)
                self.assertEqual(result.rank, rank)
                assert_same_zeros(self, result.zeros, expected)
        refused = [[0, 5], [], [1, 0], 1j, np.complex128(0.1), True, np.bool_(False), "0.1", b"0", {}, (0.1,),
                   np.array([0.1, 0.2]), np.array(0.1 + 0j), object()]
        for tol in refused:
            with self.subTest(tol=repr(tol)):
                with self.assertRaisesRegex(TypeError, "^tol must be a real number"):
                    pelzar.zeros(A, B, C, D, tol=tol)
        with self.assertRaisesRegex(ValueError, "^tol is beyond the range of doubles"):
            pelzar.zeros(A, B, C, D, tol=10**400)
        # In range or not is the module's to judge.
        with self.assertRaises(pelzar.Error) as refused_range:
            pelzar.zeros(A, B, C, D, tol=5)
        self.assertEqual(refused_range.exception.id, "vantor:InputArguments")


class BadInput(unittest.TestCase):
    """Every kind of bad argument, for each argument: TypeError or ValueError naming it."""

    def test_table(self):
        A, B, C, D, _, _ = standard_example()
        good = {"A": A, "B": B, "C": C, "D": D, "E": None}
        kinds = [
            ("None entry", [[1.0, None]], TypeError, "must hold numbers, not numpy dtype object"),
            ("text", "abc", TypeError, "must hold numbers, not numpy dtype <U3"),
            ("text entries", [["1", "2"]], TypeError, "must hold numbers"),
            ("bytes", b"12", TypeError, "must hold numbers"),
            ("dict", {"a": 1}, TypeError, "must hold numbers, not numpy dtype object"),
            ("set", {1, 2}, TypeError, "must hold numbers"),
            ("ragged rows", [[1, 2], [3]], ValueError, "is not a matrix of numbers"),
            ("3-d array", np.zeros((2, 2, 2)), ValueError, "must be a matrix, not an array of 3 dimensions"),
            ("datetimes", np.array(["2020-01-01"], dtype="datetime64[D]"), TypeError, "must hold numbers"),
            ("structured", np.zeros(2, dtype=[("x", float)]), TypeError, "must hold numbers"),
            ("object array of arrays", np.array([np.zeros(2), np.zeros(3)], dtype=object), TypeError,
             "must hold numbers"),
        ]
        for argument in "ABCDE":
            for kind, value, error, message in kinds:
                with self.subTest(argument=argument, kind=kind):
                    args = dict(good, **{argument: value})
                    with self.assertRaises(error) as raised:
                        pelzar.zeros(**args)
                    text = str(raised.exception)
                    self.assertTrue(text.startswith(argument + " "), text)
                    self.assertIn(message, text)
                    self.assertNotIn("incompatible function arguments", text)

    def test_arrays_of_python_numbers(self):
        import decimal

        A, B, C, D, expected, rank = standard_example()
        reference = pelzar.zeros(A, B, C, D)
        as_objects = [
            ("Fraction", [[fractions.Fraction(x) for x in row] for row in A.tolist()]),
            ("Decimal", [[decimal.Decimal(x) for x in row] for row in A.tolist()]),
            ("object array", A.astype(object)),
        ]
        for name, value in as_objects:
            with self.subTest(name):
                result = pelzar.zeros(value, B, C, D)
                self.assertEqual(result.zeros.tobytes(), reference.zeros.tobytes())
        assert_same_zeros(self, pelzar.poles(as_objects[0][1]), np.diag(A), rtol=1e-14)
        complex_ = pelzar.zeros(np.array([[1j]], dtype=object), 1, 1, 1)  # zero at 1j - 1
        self.assertEqual(complex_.zeros.dtype, np.complex128)
        assert_same_zeros(self, complex_.zeros, [-1 + 1j], rtol=1e-14)
        with self.assertRaisesRegex(ValueError, "^B has an entry beyond the range of doubles"):
            pelzar.zeros(A, [[10**400, 0]] * 6, C, D)
        with self.assertRaisesRegex(TypeError, "^C must hold numbers, not numpy dtype object"):
            pelzar.zeros(A, B, np.array([["1"] * 6] * 3, dtype=object), D)

    def test_missing_and_unknown_arguments(self):
        A, B, C, D, _, _ = standard_example()
        with self.assertRaisesRegex(TypeError, r"zeros\(\): C missing"):
            pelzar.zeros(A, B)
        with self.assertRaisesRegex(TypeError, r"zeros\(\): B and C missing; .* not ndarray"):
            pelzar.zeros(A)
        with self.assertRaisesRegex(TypeError, "unexpected keyword argument 'F'"):
            pelzar.zeros(A, B, C, D, F=1)
        with self.assertRaisesRegex(TypeError, r"zeros\(\): no system given"):
            pelzar.zeros()

    def test_allocation_failure_is_a_memory_error(self):
        # A read-only view of 80 GB whose host copy cannot be had.
        huge = np.broadcast_to(1.0, (100000, 100000))
        with self.assertRaisesRegex(MemoryError, r"copy of A \(100000 x 100000\)"):
            pelzar.zeros(huge, 1, 1, 1)
        with self.assertRaisesRegex(MemoryError, r"copy of systems\[1\]|copy of B"):
            pelzar.zeros_many([(1, 1, 1, 1), (1, huge, 1, 1)])
        # Afterwards everything still works.
        self.assertEqual(pelzar.zeros(1, 1, 1, 1).rank, 1)


class ZerosMany(unittest.TestCase):
    def systems(self):
        rng = np.random.default_rng(7)
        A, B, C, D, _, _ = standard_example()
        Ad, E, Bd, Cd, Dd, _, _ = descriptor_example()
        out = [(A, B, C, D), (Ad, Bd, Cd, Dd, E), Upper(A, B, C, D), (A, B, C, D, None, 1e-9)]
        for k in range(40):
            n = int(rng.integers(3, 25))
            out.append(square_system(rng.uniform(-4, 4, n) + (1j * rng.uniform(-4, 4, n) if k % 3 == 0 else 0), 2,
                                     rng, complex_=k % 3 == 0))
        return out

    def one_by_one(self, s):
        return pelzar.zeros(s) if isinstance(s, Upper) else pelzar.zeros(*s)

    def test_results_in_order_equal_the_single_calls(self):
        systems = self.systems()
        expected = [self.one_by_one(s) for s in systems]
        for workers in (None, 1, 3, 100):
            with self.subTest(workers=workers):
                results = pelzar.zeros_many(iter(systems), workers=workers)
                self.assertEqual(len(results), len(systems))
                for k, (got, want) in enumerate(zip(results, expected)):
                    self.assertIsInstance(got, pelzar.ZerosResult)
                    self.assertEqual(got.rank, want.rank, k)
                    self.assertEqual(got.zeros.size, want.zeros.size, k)
                    assert_same_zeros(self, got.zeros, want.zeros, rtol=1e-10)
        self.assertEqual(pelzar.zeros_many([]), [])

    def test_refused_systems_in_place_or_raised(self):
        A, B, C, D, _, _ = standard_example()
        systems = [(A, B, C, D), (np.ones((2, 3)), B, C, D), (A, B, C, D, None, 3.0), (A, B, C, D)]
        results = pelzar.zeros_many(systems, workers=2)
        self.assertIsInstance(results[0], pelzar.ZerosResult)
        self.assertEqual((results[1].id, results[1].message, results[1].detail),
                         ("vantor:SizeMismatch", "A matrix must be square.", "A is 2×3"))
        self.assertEqual((results[2].message, results[2].detail), ("Tolerances must be values between 0 and 1.", "tol is 3"))
        self.assertIsInstance(results[3], pelzar.ZerosResult)
        with self.assertRaises(pelzar.Error) as raised:
            pelzar.zeros_many(systems, raise_errors=True)
        self.assertEqual(raised.exception.message, "A matrix must be square.")
        self.assertIn("systems[1]", getattr(raised.exception, "__notes__", ["systems[1]"]))
        # The keyword tol reaches the systems that carry none of their own.
        results = pelzar.zeros_many(systems, tol=2.0)
        self.assertTrue(all(isinstance(r, pelzar.Error) for r in results))

    def test_bad_systems_and_workers(self):
        A, B, C, D, _, _ = standard_example()
        cases = [
            ([(A, B, C, D), (A, B)], TypeError, r"^systems\[1\] must be \(A, B, C\[, D\[, E\[, tol\]\]\]\)"),
            ([(A, B, C, D), 5], TypeError, r"^systems\[1\] must be .* not int"),
            ([(A, B, "x", D)], TypeError, r"^systems\[0\]: C must hold numbers"),
            ([(A, B, C, D, None, 1j)], TypeError, r"^systems\[0\]: tol must be a real number"),
            ([(A, [[1, 2], [3]], C, D)], ValueError, r"^systems\[0\]: B is not a matrix of numbers"),
        ]
        for systems, error, message in cases:
            with self.subTest(message):
                with self.assertRaisesRegex(error, message):
                    pelzar.zeros_many(systems)
        for workers, error in [(0, ValueError), (-2, ValueError), (1.5, TypeError), (True, TypeError),
                               ("2", TypeError)]:
            with self.subTest(workers=workers):
                with self.assertRaisesRegex(error, "workers"):
                    pelzar.zeros_many([(A, B, C, D)], workers=workers)
        with self.assertRaises(TypeError):
            pelzar.zeros_many(5)
        with self.assertRaisesRegex(TypeError, "^raise_errors must be True or False, not str"):
            pelzar.zeros_many([(A, B, C, D)], raise_errors="no")

    def test_stacked_arrays_equal_the_single_calls(self):
        rng = np.random.default_rng(26)
        K, n = 30, 6
        A, B, C = rng.standard_normal((K, n, n)), rng.standard_normal((K, n, 2)), rng.standard_normal((K, 2, n))
        D, E = rng.standard_normal((2, 2)), rng.standard_normal((K, n, n))
        A[4, 1, 1] = np.nan  # refused in its place
        Cc = C + 1j * rng.standard_normal((K, 2, n))
        cases = {
            "standard, D shared": ((A, B, C, D), lambda k: (A[k], B[k], C[k], D)),
            "descriptor": ((A, B, C, D, E), lambda k: (A[k], B[k], C[k], D, E[k])),
            "complex C, D None": ((A, Cc.transpose(0, 2, 1).copy(), Cc, None),
                                  lambda k: (A[k], Cc[k].T, Cc[k], None)),
            # Every other system of stacks in Fortran order, B shared and of integers.
            "strided": ((np.asfortranarray(A)[::2], np.arange(2 * n).reshape(n, 2), C[::2], D),
                        lambda k: (A[2 * k], np.arange(2 * n).reshape(n, 2), C[2 * k], D)),
        }
        for name, (stacks, system) in cases.items():
            count = len(stacks[0])
            expected = []
            for k in range(count):
                try:
                    expected.append(pelzar.zeros(*system(k)))
                except pelzar.Error as e:
                    expected.append(e)
            for workers in (1, 4):
                with self.subTest(name, workers=workers):
                    results = pelzar.zeros_many(*stacks, workers=workers)
                    self.assertEqual(len(results), count)
                    compared = 0
                    for k, (got, want) in enumerate(zip(results, expected)):
                        self.assertIs(type(got), type(want), k)
                        if isinstance(want, pelzar.Error):
                            self.assertEqual((got.id, str(got)), (want.id, str(want)), k)
                            continue
                        self.assertEqual(got.rank, want.rank, k)
                        np.testing.assert_array_equal(got.zeros, want.zeros)  # the same call
                        compared += len(want.zeros)
                    self.assertGreater(compared, count)
                    self.assertIsInstance(results[4 if name != "strided" else 2], pelzar.Error)
        with self.assertRaises(pelzar.Error) as raised:
            pelzar.zeros_many(A, B, C, D, raise_errors=True)
        self.assertIn("systems[4]", getattr(raised.exception, "__notes__", ["systems[4]"]))
        self.assertEqual(pelzar.zeros_many(A[:0], B[:0], C[:0], D), [])
        # tol and check reach every system.
        checked = pelzar.zeros_many(A[:3], B[:3], C[:3], D, check=True, tol=1e-9)
        self.assertEqual([len(r.residuals) for r in checked], [len(r.zeros) for r in checked])

    def test_stacks_that_do_not_fit(self):
        A, B, C = np.ones((5, 3, 3)), np.ones((5, 3, 1)), np.ones((5, 1, 3))
        cases = [
            ((A, B[:4], C, 0), ValueError, r"^the stacks hold different numbers of systems: A 5, B 4$"),
            ((A[None], B, C, 0), ValueError, r"^A must be a matrix or a stack of matrices, not an array of 4"),
            ((A, B, C, "x"), TypeError, r"^D must hold numbers"),
            ((A, B), TypeError, r"^workers must be a whole number or None, not ndarray"),
            ((A, B, C), TypeError, r"systems\[, workers\] or the stacks"),
            ((A, B, C, 0, None, 2), TypeError, r"not 6 arrays"),
        ]
        for args, error, message in cases:
            with self.subTest(message):
                with self.assertRaisesRegex(error, message):
                    pelzar.zeros_many(*args)
        # A mismatch within one system's shapes is the module's, in place.
        results = pelzar.zeros_many(A, np.ones((5, 2, 1)), C, 0)
        self.assertEqual({r.id for r in results}, {"vantor:SizeMismatch"})
        # The older positional workers; a count out of range names workers.
        self.assertEqual(len(pelzar.zeros_many([(A[0], B[0], C[0], 0)], 2)), 1)
        for workers in (0, 10**20, -(10**20)):
            with self.assertRaisesRegex(ValueError, r"^workers must be from 1 to 65536, not "):
                pelzar.zeros_many([(A[0], B[0], C[0], 0)], workers=workers)

    def test_poles_arguments(self):
        cases = [
            ("text", ("abc",), TypeError, "^A must hold numbers, not numpy dtype <U3"),
            ("None entry", ([[1.0, None]],), TypeError, "^A must hold numbers"),
            ("ragged", ([[1.0, 2.0], [3.0]],), ValueError, "^A is not a matrix of numbers"),
            ("not square", (np.zeros((2, 3)),), ValueError, r"^A must be a square matrix, not of shape \(2, 3\)"),
            ("3-d", (np.zeros((2, 2, 2)),), ValueError, "^A must be a square matrix"),
            ("Inf", ([[np.inf]],), ValueError, "^A has entries that are not finite"),
            ("E text", (np.eye(2), "xy"), TypeError, "^E must hold numbers"),
            ("E NaN", (np.eye(2), [[np.nan, 0], [0, 1]]), ValueError, "^E has entries that are not finite"),
            ("E shape", (np.eye(2), np.eye(3)), ValueError, r"^E must have the shape of A \(2, 2\)"),
        ]
        for name, args, error, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(error, message):
                    pelzar.poles(*args)

    def test_empty_matrices_with_huge_sides_cost_nothing(self):
        # 0 x 2^40 has no entries: refused by the module at once, not copied column by column.
        with self.assertRaises(pelzar.Error):
            pelzar.zeros(np.zeros((0, 2**40)), 1, 1, 1)
        with self.assertRaises(pelzar.Error):
            pelzar.zeros([], np.zeros((0, 2**31)), np.zeros((2**31, 0)), 0)


class Introspection(unittest.TestCase):
    FUNCTIONS = ["zeros", "zeros_many", "poles", "zpk", "plot", "read_system", "load_system", "write_system",
                 "module_path"]

    def test_signatures_docstrings_and_repr(self):
        import inspect

        for name in self.FUNCTIONS:
            with self.subTest(name):
                f = getattr(pelzar, name)
                inspect.signature(f)
                doc = inspect.getdoc(f)
                self.assertIn("Returns\n-------", doc)
                if inspect.signature(f).parameters:
                    self.assertIn("Parameters\n----------", doc)
        self.assertEqual(str(inspect.signature(pelzar.zeros)),
                         "(A=None, B=None, C=None, D=None, E=None, tol=None, *, check=False, kind='invariant', num=None, den=None, directions=False)")
        e = pelzar.Error("vantor:SizeMismatch", "A matrix must be square.")
        self.assertEqual(repr(e), "pelzar.Error('vantor:SizeMismatch', 'A matrix must be square.')")
        self.assertRegex(pelzar.__version__, r"^\d+\.\d+\.\d+$")

    def test_docstring_examples(self):
        import doctest

        result = doctest.testmod(pelzar)
        self.assertGreater(result.attempted, 5)
        self.assertEqual(result.failed, 0)

    def test_stubs_match_the_functions(self):
        """py.typed beside the package, and __init__.pyi giving every public function the
        parameters (names, kinds, defaults) that it has."""
        import ast
        import inspect
        import os

        folder = os.path.dirname(pelzar.__file__)
        self.assertTrue(os.path.isfile(os.path.join(folder, "py.typed")))
        with open(os.path.join(folder, "__init__.pyi")) as f:
            tree = ast.parse(f.read())
        stubbed, overloads = {}, {}
        for node in tree.body:
            if isinstance(node, ast.FunctionDef):
                stubbed[node.name] = node
                if any(isinstance(d, ast.Name) and d.id == "overload" for d in node.decorator_list):
                    overloads.setdefault(node.name, []).append(node)
        classes = {node.name for node in tree.body if isinstance(node, ast.ClassDef)}
        for name in pelzar.__all__:
            with self.subTest(name):
                value = getattr(pelzar, name)
                if inspect.isclass(value):
                    self.assertIn(name, classes)
                    continue
                if not callable(value):
                    continue
                if name in overloads:
                    # Each form of the call its own stub: together they name every
                    # keyword the function takes, and no other.
                    keywords = {p.name for p in inspect.signature(value).parameters.values()
                                if p.kind == inspect.Parameter.KEYWORD_ONLY}
                    stubbed_keywords = {a.arg for node in overloads[name] for a in node.args.kwonlyargs}
                    self.assertEqual(stubbed_keywords, keywords)
                    continue
                stub = stubbed[name].args
                positional = [a.arg for a in stub.args]
                defaults = [None] * (len(positional) - len(stub.defaults)) + [ast.literal_eval(d) for d in stub.defaults]
                described = [(a, inspect.Parameter.POSITIONAL_OR_KEYWORD, d) for a, d in zip(positional, defaults)]
                if stub.vararg:
                    described.append((stub.vararg.arg, inspect.Parameter.VAR_POSITIONAL, None))
                described += [(a.arg, inspect.Parameter.KEYWORD_ONLY, None if d is None else ast.literal_eval(d))
                              for a, d in zip(stub.kwonlyargs, stub.kw_defaults)]
                actual = [(p.name, p.kind, None if p.default is inspect.Parameter.empty else p.default)
                          for p in inspect.signature(value).parameters.values()]
                self.assertEqual(described, actual)


if __name__ == "__main__":
    unittest.main()
