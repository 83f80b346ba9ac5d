"""The package's namespace is its __all__, and its type information is usable: mypy,
from Debian's package, passes the docstrings' examples and the usual calls (read-only
system objects such as pelzar.System among them) and refuses wrong ones."""

import doctest
import os
import subprocess
import sys
import tempfile
import textwrap
import types
import unittest

import pelzar


class Namespace(unittest.TestCase):
    def test_public_names_are_all_and_only_all(self):
        public = {n for n, v in vars(pelzar).items() if not n.startswith("_") and not isinstance(v, types.ModuleType)}
        self.assertEqual(public, set(pelzar.__all__) - {"__version__"})
        # No module under a public name, but the submodule pelzar.dask once imported.
        modules = {n for n, v in vars(pelzar).items() if isinstance(v, types.ModuleType) and not n.startswith("_")}
        self.assertLessEqual(modules, {"dask"})
        for name in pelzar.__all__:
            self.assertTrue(hasattr(pelzar, name), name)


def docstring_examples():
    """The examples of every public function's docstring, as one script."""
    parser = doctest.DocTestParser()
    lines = []
    for name in pelzar.__all__:
        doc = getattr(getattr(pelzar, name), "__doc__", None) or ""
        if not callable(getattr(pelzar, name)):
            continue
        for example in parser.get_examples(doc):
            lines.append(example.source)
    return "".join(lines)


# Calls as users write them: each line must type-check.
ACCEPTED = """
import io
import numpy as np
import pelzar

system = pelzar.read_system('{"A": 1, "B": 1, "C": 1, "D": 0}')
result: pelzar.ZerosResult = pelzar.zeros(system)
z, rank = pelzar.zeros(np.eye(2), np.ones((2, 1)), np.ones((1, 2)))
pelzar.zeros(num=[1, 2], den=[1, 3, 2], check=True)
many: list = pelzar.zeros_many([system, (1, 1, 1), (1, 1, 1, 0, None, 1e-9)], workers=2)
one: pelzar.PoleZeroPlot = pelzar.plot(system, label="one")
both: list[pelzar.PoleZeroPlot] = pelzar.plot(system, system, labels=["a", "b"], grid=True)
matrices: pelzar.PoleZeroPlot = pelzar.plot(np.eye(2), np.ones((2, 1)), np.ones((1, 2)))
line: str = pelzar.write_system(io.StringIO(), system)
gain = pelzar.zpk(system).gain
poles = pelzar.poles(system)
from_polynomials: pelzar.PoleZeroPlot = pelzar.plot(num=[1, 3], den=[1, 3, 2], grid=True)
channel_gains = pelzar.zpk(num=[[[1], [1, 2]]], den=[1, 3, 2]).gain

import pelzar.dask
client: object = None
on_cluster: list = pelzar.dask.zeros_many(client, [system], chunk_size=100, check=True)
"""

# Calls that must not type-check: (the call, the text mypy's error must hold).
REFUSED = [
    ("pelzar.zeros(np.eye(2), check='yes')", 'Argument "check" to "zeros"'),
    ("pelzar.zeros_many([1.5])", 'List item 0 has incompatible type "float"'),
    ("pelzar.load_system(3)", 'Argument 1 to "load_system"'),
    ("pelzar.zeros(1, 1, 1, kind='transmision')", 'Argument "kind" to "zeros"'),
    ("x: int = pelzar.zeros(1, 1, 1).rank + pelzar.zeros(1, 1, 1).zeros", "Incompatible types in assignment"),
]


def run_mypy(directory, source):
    path = os.path.join(directory, "example.py")
    with open(path, "w") as f:
        f.write(source)
    # The package's folder, unless it is one of the interpreter's site folders (an
    # installed copy), which mypy finds by itself and refuses in MYPYPATH.
    import site

    env = dict(os.environ)
    folder = os.path.realpath(os.path.dirname(os.path.dirname(pelzar.__file__)))
    if folder not in {os.path.realpath(p) for p in site.getsitepackages() + [site.getusersitepackages()]}:
        env["MYPYPATH"] = folder
    # matplotlib and scipy carry no type information: calls into them are not checked.
    return subprocess.run([sys.executable, "-m", "mypy", "--no-error-summary", "--ignore-missing-imports", "--cache-dir",
                           os.path.join(directory, "cache"), "--python-executable", sys.executable, path],
                          capture_output=True, text=True, env=env, timeout=240)


@unittest.skipUnless(subprocess.run([sys.executable, "-c", "import mypy"], capture_output=True).returncode == 0,
                     "mypy is not installed (scripts/install-deps.sh --test installs it)")
class Mypy(unittest.TestCase):
    def test_examples_and_usual_calls_pass_and_wrong_ones_fail(self):
        examples = docstring_examples()
        self.assertIn("pelzar.zpk(", examples)
        with tempfile.TemporaryDirectory() as d:
            source = ACCEPTED + "\n# The docstrings' examples\n" + examples
            result = run_mypy(d, source)
            self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
            # One file with every wrong call: one error per line, each where it is.
            lines = ["import numpy as np", "import pelzar"] + [call for call, _ in REFUSED]
            result = run_mypy(d, "\n".join(lines) + "\n")
            self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
            errors = [line for line in result.stdout.splitlines() if ": error: " in line]
            for k, (call, message) in enumerate(REFUSED):
                with self.subTest(call):
                    here = [e for e in errors if f"example.py:{k + 3}: error: " in e]
                    self.assertTrue(any(message in e for e in here), here)
            self.assertEqual(len({e.split(": error")[0] for e in errors}), len(REFUSED), errors)


if __name__ == "__main__":
    unittest.main()
