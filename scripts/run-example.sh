#!/usr/bin/env bash
# Installs the Debian packages the build needs, builds the module, the pelzar tool and
# the Python binding in build/ (no tests, no benchmarks) and prints the zeros of a
# bundled example (examples/standard.json unless another file is given).
set -euo pipefail
cd "$(dirname "$0")/.."
example="${1:-examples/standard.json}"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELZAR_BUILD_PYTHON=ON \
  -DPELZAR_BUILD_TESTS=OFF -DPELZAR_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)"
build/pelzar zeros -- "$example"
