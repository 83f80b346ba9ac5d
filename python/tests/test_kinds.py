"""pelzar.zeros(..., kind=...): each kind's zeros of systems whose zeros of every kind
are known exactly (tests/known_kinds.py), alike one by one and in zeros_many; the checks
for each kind; what cannot be had refused."""

import os
import sys
import unittest

import numpy as np

import pelzar
from support import assert_same_zeros

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import known_kinds  # noqa: E402

BOUND = 1e-12  # relative singular values of a backward stable result


def arrays(system):
    A, B, C, D, E = system
    return [np.array(x) if x is not None else None for x in (A, B, C, D, E)]


class Kinds(unittest.TestCase):
    def test_each_kind_of_known_systems(self):
        for seed in (4, 5):
            for mimo in (False, True):
                for descriptor, complex_ in ((False, False), (True, False), (False, True)):
                    A, B, C, D, E = arrays(known_kinds.kind_system(mimo, descriptor, complex_, seed))
                    for kind, expected in known_kinds.expected(mimo).items():
                        if complex_ and kind == "transmission":
                            continue
                        with self.subTest(seed=seed, mimo=mimo, descriptor=descriptor, complex=complex_, kind=kind):
                            r = pelzar.zeros(A, B, C, D, E, kind=kind, check=True)
                            assert_same_zeros(self, r.zeros, expected, rtol=1e-7)
                            self.assertEqual(len(r.zeros), len(expected))
                            self.assertEqual(r.rank, 2 if mimo else 1)
                            self.assertTrue(np.all((r.residuals >= 0) & (r.residuals < BOUND)), r)
                            self.assertFalse(np.any(r.uncertain))
                            many = pelzar.zeros_many([(A, B, C, D, E)] * 2, workers=2, kind=kind, check=True)
                            for m in many:
                                np.testing.assert_array_equal(m.zeros, r.zeros)
                                np.testing.assert_array_equal(m.residuals, r.residuals)

    def test_the_default_is_invariant(self):
        A, B, C, D = np.diag([-1.0, -2.0, -3.0]), [[1], [0], [1]], [[1, 1, 0]], 0
        expected = {"invariant": [-3, -2], "transmission": [], "input-decoupling": [-2], "output-decoupling": [-3]}
        for kind in pelzar.KINDS:
            r = pelzar.zeros(A, B, C, D, kind=kind)
            assert_same_zeros(self, r.zeros, expected[kind])
            self.assertEqual((len(r.zeros), r.rank), (len(expected[kind]), 1))
        np.testing.assert_array_equal(pelzar.zeros(A, B, C, D).zeros, pelzar.zeros(A, B, C, D, kind="invariant").zeros)

    def test_refusals(self):
        A, B, C, D, E = arrays(known_kinds.kind_system(complex_=True))
        with self.assertRaises(pelzar.Error) as e:
            pelzar.zeros(A, B, C, D, kind="transmission")
        self.assertEqual(e.exception.id, "pelzar:KindUnavailable")
        [r] = pelzar.zeros_many([(A, B, C, D)], kind="transmission")
        self.assertEqual(r.id, "pelzar:KindUnavailable")
        # The module's own refusal, whatever the kind.
        for kind in pelzar.KINDS:
            with self.subTest(kind=kind), self.assertRaises(pelzar.Error) as e:
                pelzar.zeros(np.eye(2), [[1], [1]], [[1, 1]], [[0, 0]], kind=kind)
            self.assertEqual((e.exception.id, e.exception.message), ("vantor:SizeMismatch", "B, C, D have incompatible sizes."))
        for bad, error in (("Invariant", ValueError), ("", ValueError), (None, TypeError), (1, TypeError),
                           (b"invariant", TypeError)):
            with self.subTest(kind=bad):
                with self.assertRaises(error) as e:
                    pelzar.zeros(np.eye(2), [[1], [1]], [[1, 1]], 0, kind=bad)
                self.assertIn("kind must be", str(e.exception))
                with self.assertRaises(error):
                    pelzar.zeros_many([(np.eye(2), [[1], [1]], [[1, 1]], 0)], kind=bad)


if __name__ == "__main__":
    unittest.main()
