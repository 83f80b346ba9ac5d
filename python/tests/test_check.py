"""zeros(..., check=True): each zero's residual, sensitivity and verdict, the figures of
`pelzar zeros --check` for the same system, bit for bit; and the systems whose zeros the
data do not determine (numerically infinite ones) marked uncertain, the others not."""

import json
import os
import subprocess
import tempfile
import unittest

import numpy as np

import pelzar
from support import assert_same_zeros, standard_example

TOOL = os.environ.get("PELZAR")
EXAMPLES = os.environ.get("PELZAR_EXAMPLES_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "examples"))


def entry(z):
    z = complex(z)
    return [z.real, z.imag] if z.imag else z.real


def as_json(system):
    """A system file's text; complex matrices as [re, im] pairs, floats written exactly."""
    out = {}
    for name, M in system.items():
        if name == "tol":
            out[name] = M
            continue
        M = np.atleast_2d(np.asarray(M))
        if np.iscomplexobj(M):
            out[name] = [[[float(x.real), float(x.imag)] for x in row] for row in M]
        else:
            out[name] = M.tolist()
    return json.dumps(out)


def mixed_relative_degree(rng, complex_=False):
    """1 / p(s) of degree 4 in companion form, mixed by a random non-orthogonal change of
    state: no finite zeros, and four infinite ones that rounding may push to huge values."""
    roots = -rng.uniform(0.5, 3.0, 4)
    if complex_:
        roots = roots + 1j * rng.uniform(-2, 2, 4)
    c = np.poly(roots)
    A = np.zeros((4, 4), dtype=c.dtype)
    A[:-1, 1:] = np.eye(3)
    A[-1, :] = -c[:0:-1]
    B = np.zeros((4, 1))
    B[-1, 0] = 1
    C = np.zeros((1, 4))
    C[0, 0] = 1
    T = rng.standard_normal((4, 4)) + (1j * rng.standard_normal((4, 4)) if complex_ else 0)
    Ti = np.linalg.inv(T)
    return {"A": Ti @ A @ T, "B": Ti @ B, "C": C @ T, "D": 0.0}


def known_zeros(rng, zeros, complex_=False):
    """A square system (m = p = 1, n = len(zeros) + 1) whose finite zeros are the given
    ones (multiple ones repeated), mixed by a random non-orthogonal change of state:
    A = T [[Z, b], [c, a]] T^-1 with B = T e_last, C = e_last^T T^-1 and D = 0, so that the
    zeros are the eigenvalues of the upper-left block Z."""
    k = len(zeros)
    Z = np.diag(np.asarray(zeros, dtype=complex if complex_ else float))
    for j in range(k - 1):  # a Jordan chain for repeated zeros
        if zeros[j] == zeros[j + 1]:
            Z[j, j + 1] = 1.0
    n = k + 1
    M = np.zeros((n, n), dtype=Z.dtype)
    M[:k, :k] = Z
    M[:k, k] = rng.standard_normal(k)
    M[k, :k] = rng.standard_normal(k)
    M[k, k] = -1.0
    T = np.eye(n) + 0.3 * rng.standard_normal((n, n))
    if complex_:
        T = T + 0.3j * rng.standard_normal((n, n))
    Ti = np.linalg.inv(T)
    e = np.zeros((n, 1))
    e[-1, 0] = 1
    return {"A": T @ M @ Ti, "B": T @ e, "C": e.T @ Ti, "D": 0.0}


def tool_check(path):
    out = subprocess.run([TOOL, "zeros", "--json", "--check", path], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def tool_figures(values):
    """A --json figure list as doubles: "Inf", "-Inf" and "NaN" as the tool writes them."""
    words = {"Inf": np.inf, "-Inf": -np.inf, "NaN": np.nan}
    return np.array([words[v] if isinstance(v, str) else v for v in values], dtype=np.float64)


@unittest.skipUnless(TOOL, "PELZAR (the tool) is not set")
class SameAsTheTool(unittest.TestCase):
    def systems(self):
        rng = np.random.default_rng(18)
        out = {}
        for name in sorted(os.listdir(EXAMPLES)):
            if name.endswith(".json"):
                with open(os.path.join(EXAMPLES, name)) as f:
                    out[name] = f.read()
        for k in range(6):
            out[f"mixed real {k}"] = as_json(mixed_relative_degree(rng))
            out[f"mixed complex {k}"] = as_json(mixed_relative_degree(rng, complex_=True))
        out["double and triple"] = as_json(known_zeros(rng, [-1.0, -1.0, -2.0, -2.0, -2.0, 0.5]))
        out["complex simple"] = as_json(known_zeros(rng, [-1 + 2j, 0.5 - 1j, -3], complex_=True))
        return out

    def test_figures_equal_the_tools(self):
        with tempfile.TemporaryDirectory() as d:
            for name, text in self.systems().items():
                with self.subTest(name):
                    path = os.path.join(d, "system.json")
                    with open(path, "w") as f:
                        f.write(text)
                    want = tool_check(path)
                    got = pelzar.zeros(pelzar.load_system(path), check=True)
                    count = len(want["zeros"])
                    self.assertEqual(got.zeros.size, count)
                    self.assertEqual(got.rank, want["rank"])
                    self.assertEqual([[float(np.real(z)), float(np.imag(z))] for z in got.zeros], want["zeros"])
                    # The tool writes a figure beyond the double range as "Inf" (or "NaN").
                    for name in ("residuals", "sensitivities", "errors"):
                        np.testing.assert_array_equal(getattr(got, name), tool_figures(want[name]),
                                                      err_msg=name)
                    self.assertEqual(got.uncertain.tolist(), want["uncertain"])
                    self.assertEqual((got.rank_uncertain, got.independent_rank),
                                     (want["rank_uncertain"], want.get("independent_rank")))
                    self.assertEqual((got.residuals.dtype, got.sensitivities.dtype, got.errors.dtype,
                                      got.uncertain.dtype), (np.float64, np.float64, np.float64, np.bool_))


class Verdicts(unittest.TestCase):
    def test_ranks_the_reduction_got_wrong_are_flagged(self):
        # G = (s+2)/((s+1)(s+3)(s+4)(s+5)) in coordinates of condition 1e8 (the reduction
        # says rank 0), and the dual of a 5-state model with three inputs and outputs (the
        # reduction says 2, the pencil at a random point is plainly of rank 5 + 3).
        mixed = dict(A=[[190535852, -18281141, 2221754, 454089], [2267432697, -217550956, 26439526, 5403793],
                        [2343912116, -224888843, 27331317, 5586062], [-132689562, 12731028, -1547236, -316226]],
                     B=[[-10], [-119], [-123], [7]], C=[[741398, -71134, 8645, 1767]], D=[[0]])
        a = np.array([[0, 0, 0, 0, 0], [0, -0.0538, 0, 0.0485, -0.2909], [1.132, -0.1712, 0, 0, 0],
                      [0, 0, 1, -0.8556, 1.0532], [-1, 0.0705, 0, -1.013, -0.6859]])
        b = np.vstack([np.eye(3), np.zeros((2, 3))])
        c = np.array([[0, -0.12, 0, 4.419, 1.575], [0, 1, 0, 0, 0], [0, 0, 0, -1.665, -0.0732]])
        r = pelzar.zeros(mixed["A"], mixed["B"], mixed["C"], mixed["D"], check=True)
        # Either the right rank with its zero -2, or the rank flagged.
        if not (r.rank == 1 and not r.rank_uncertain):
            self.assertTrue(r.rank_uncertain)
            self.assertIn(r.independent_rank, (None, 1))
            self.assertTrue(all(r.uncertain))
        dual = pelzar.zeros(a, b, c, np.zeros((3, 3)), check=True)
        self.assertEqual((dual.rank_uncertain, dual.independent_rank), (dual.rank != 3, 3))
        self.assertTrue(all(dual.uncertain) or not dual.rank_uncertain)
        original = pelzar.zeros(a.T, c.T, b.T, np.zeros((3, 3)), check=True)
        self.assertEqual((original.rank, original.rank_uncertain, original.independent_rank), (3, False, 3))

    def test_numerically_infinite_zeros_are_marked(self):
        rng = np.random.default_rng(1018)
        marked = total = 0
        for k in range(20):
            s = mixed_relative_degree(rng, complex_=k % 2 == 1)
            r = pelzar.zeros(s["A"], s["B"], s["C"], s["D"], check=True)
            # Every zero here is spurious: the system has none.
            total += r.zeros.size
            marked += int(np.count_nonzero(r.uncertain))
            self.assertTrue(all(r.uncertain), (k, r))
            # A tolerance of 1e-12 removes them.
            self.assertEqual(pelzar.zeros(s["A"], s["B"], s["C"], s["D"], tol=1e-12).zeros.size, 0)
        self.assertGreater(total, 0)  # the default tolerance does leave some to mark
        self.assertEqual(marked, total)

    def test_zeros_known_by_construction_are_not(self):
        rng = np.random.default_rng(2018)
        cases = [
            ("simple real", [-1.0, 2.0, -3.5], False),
            ("double", [-1.0, -1.0, 3.0], False),
            ("triple", [-2.0, -2.0, -2.0, 1.0], False),
            ("simple complex", [-1 + 2j, 0.5 - 1j, -3.0], True),
            ("double complex", [1 + 1j, 1 + 1j, -2j], True),
        ]
        for name, zeros, complex_ in cases:
            with self.subTest(name):
                s = known_zeros(rng, zeros, complex_)
                r = pelzar.zeros(s["A"], s["B"], s["C"], s["D"], check=True)
                self.assertEqual(r.zeros.size, len(zeros))
                assert_same_zeros(self, r.zeros, zeros, rtol=1e-4)
                self.assertEqual(r.uncertain.tolist(), [False] * len(zeros))
                self.assertTrue(np.all(r.residuals < 1e-12), r.residuals)
                # The error bounds cover the computed zeros' distance to the true ones (for
                # a multiple zero, about the spread of its computed copies).
                for z, e in zip(r.zeros, r.errors):
                    self.assertLessEqual(min(abs(z - w) for w in zeros), 2 * e, (name, z, e))

    def test_directions_satisfy_their_definition(self):
        rng = np.random.default_rng(4018)
        for complex_ in (False, True):
            s = known_zeros(rng, [-1.0, 2.0, -3.5] if not complex_ else [-1 + 2j, 0.5 - 1j], complex_)
            A, B, C, D = (np.atleast_2d(np.asarray(s[k], dtype=complex)) for k in "ABCD")
            r = pelzar.zeros(s["A"], s["B"], s["C"], s["D"], directions=True)
            self.assertIsNone(r.uncertain)
            self.assertEqual(len(r.directions), r.zeros.size)
            self.assertGreater(r.zeros.size, 0)
            scale = sum(np.linalg.norm(m) for m in (A, B, C, D))
            for z, (x, u) in zip(r.zeros, r.directions):
                self.assertEqual((x.shape, u.shape), ((A.shape[0],), (B.shape[1],)))
                self.assertAlmostEqual(np.linalg.norm(x) ** 2 + np.linalg.norm(u) ** 2, 1.0, delta=1e-12)
                top = (A - z * np.eye(A.shape[0])) @ x + B @ u
                bottom = C @ x + D @ u
                self.assertLess(np.linalg.norm(np.concatenate([top, bottom])), 1e-12 * scale * max(1, abs(z)))
        with self.assertRaisesRegex(TypeError, "^directions must be True or False"):
            pelzar.zeros(1, 1, 1, 1, directions="yes")

    def test_determinism_and_what_check_leaves_alone(self):
        A, B, C, D, expected, rank = standard_example()
        plain = pelzar.zeros(A, B, C, D)
        self.assertIsNone(plain.residuals)
        self.assertIsNone(plain.sensitivities)
        self.assertIsNone(plain.uncertain)
        first = pelzar.zeros(A, B, C, D, check=True)
        self.assertEqual(first.zeros.tobytes(), plain.zeros.tobytes())
        self.assertEqual(first.rank, plain.rank)
        self.assertEqual(len(first), 2)
        # The same data, in another memory order, give the same figures on another thread.
        from concurrent.futures import ThreadPoolExecutor

        with ThreadPoolExecutor(4) as pool:
            again = list(pool.map(lambda _: pelzar.zeros(np.asfortranarray(A), B.tolist(), C, D, check=True),
                                  range(8)))
        for r in again:
            self.assertEqual((r.sensitivities.tobytes(), r.residuals.tobytes(), r.uncertain.tolist()),
                             (first.sensitivities.tobytes(), first.residuals.tobytes(), first.uncertain.tolist()))
        self.assertIn("sensitivities=array(", repr(first))
        # The figures survive pickling with the result.
        import pickle

        back = pickle.loads(pickle.dumps(first))
        self.assertEqual(back.sensitivities.tolist(), first.sensitivities.tolist())
        self.assertEqual(tuple(back)[1], rank)

    def test_zeros_many_gives_the_figures_of_zeros(self):
        rng = np.random.default_rng(3018)
        systems = [mixed_relative_degree(rng, complex_=k % 2 == 1) for k in range(6)]
        systems += [known_zeros(rng, [-1.0, -1.0, 2.0]), {"A": np.ones((2, 3)), "B": 1, "C": 1, "D": 0}]
        as_tuples = [(s["A"], s["B"], s["C"], s["D"]) for s in systems]
        results = pelzar.zeros_many(as_tuples, workers=3, check=True)
        self.assertIsInstance(results[-1], pelzar.Error)
        for k, s in enumerate(as_tuples[:-1]):
            one = pelzar.zeros(*s, check=True)
            got = results[k]
            self.assertEqual(got.zeros.size, one.zeros.size, k)
            self.assertEqual((got.zeros.tobytes(), got.residuals.tobytes(), got.sensitivities.tobytes(),
                              got.uncertain.tolist()),
                             (one.zeros.tobytes(), one.residuals.tobytes(), one.sensitivities.tobytes(),
                              one.uncertain.tolist()), k)
        self.assertTrue(all(r.uncertain is None for r in pelzar.zeros_many(as_tuples[:-1])))
        with self.assertRaisesRegex(TypeError, "^check must be True or False"):
            pelzar.zeros_many(as_tuples, check="yes")

    def test_no_zeros_refusals_and_bad_flags(self):
        r = pelzar.zeros(np.diag([1.0, 2.0]), [[1.0], [0.0]], [[0.0, 1.0]], 0, check=True)  # no finite zeros
        self.assertEqual((r.zeros.size, r.residuals.size, r.sensitivities.size, r.uncertain.size), (0, 0, 0, 0))
        with self.assertRaises(pelzar.Error) as refused:
            pelzar.zeros(np.ones((2, 3)), [[1], [1]], [[1, 1]], 0, check=True)
        self.assertEqual(refused.exception.id, "vantor:SizeMismatch")
        self.assertIsNotNone(pelzar.zeros(1, 1, 1, 1, check=np.bool_(True)).uncertain)
        for bad in (1, "yes", None, np.array([True])):
            with self.subTest(check=repr(bad)):
                with self.assertRaisesRegex(TypeError, "^check must be True or False"):
                    pelzar.zeros(1, 1, 1, 1, check=bad)


if __name__ == "__main__":
    unittest.main()
