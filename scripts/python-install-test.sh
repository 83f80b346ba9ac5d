#!/usr/bin/env bash
# Installs the Python package both ways a user does and runs the Python tests against
# each installed copy, from outside the source tree's package:
#   1. pip install --no-build-isolation . into a virtual environment of Debian's interpreter (made with
#      --system-site-packages, so numpy, scipy and matplotlib come from Debian);
#   2. cmake --install of build/ into a prefix, which is then moved elsewhere: the
#      package must find its module relative to itself, not through the build folder.
# Each time the package imported and the module it loaded must lie in the installed tree.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
work=$top/build-pyinstall
rm -rf "$work"
mkdir -p "$work"
export OPENBLAS_NUM_THREADS=1 MPLBACKEND=Agg PELZAR_EXAMPLES_DIR=$top/examples
# The module's error table, which the build writes (the tests compare errors with it).
export PELZAR_ERROR_TABLE=$top/build/module_errors.json
unset PELZAR_MODULE PYTHONPATH

# Runs the Python tests with the interpreter $1; $2 is the folder the package must come from.
run_tests() {
  local python=$1 root=$2
  (cd "$top/python/tests" && "$python" - "$root" <<'PY'
import os, sys
import pelzar
root = os.path.realpath(sys.argv[1])
for what, path in (("package", pelzar.__file__), ("module", pelzar.module_path())):
    path = os.path.realpath(path)
    if not path.startswith(root + os.sep):
        sys.exit(f"installed {what} is {path}, not under {root}")
    print(f"{what}: {path}")
PY
  )
  (cd "$top/python/tests" && "$python" -m unittest discover -v -s . -p 'test_*.py')
}

# build/ (the preset "default"): the tool, for the test that runs system files through
# the tool and the package, the error table, and the tree the second way installs.
cmake --preset default >/dev/null
cmake --build --preset default -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))"

echo "== pip install --no-build-isolation . into a virtual environment"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --no-build-isolation --no-deps --no-index "$top"
PELZAR=$top/build/pelzar run_tests "$work/venv/bin/python" "$work/venv"
# The console script the install puts beside the interpreter: pelzar-plot FILE.
"$work/venv/bin/pelzar-plot" "$top/examples/complex.json" -o "$work/console-script.png"
[ -s "$work/console-script.png" ] || { echo "pelzar-plot wrote no picture" >&2; exit 1; }

echo "== cmake --install into a prefix, then moved"
cmake --install build --prefix "$work/staged"
mv "$work/staged" "$work/prefix"
# A prefix the interpreter does not look in: the package goes where its scheme puts it.
site=$(/usr/bin/python3 -c 'import sys; print(f"lib/python{sys.version_info[0]}.{sys.version_info[1]}/site-packages")')
PELZAR=$work/prefix/bin/pelzar PYTHONPATH=$work/prefix/$site run_tests /usr/bin/python3 "$work/prefix"
