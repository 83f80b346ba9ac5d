#!/usr/bin/env bash
# Installs the Debian packages that building and running pelzar need (the tool, the
# module, the Python package with its pictures and its pip install, the manual page):
#   scripts/install-deps.sh          building and running
#   scripts/install-deps.sh --test   and the test, fuzzing, memory-check and benchmark tools
#                                    (with Slurm and munge for the Slurm recipe's test and
#                                    the other BLAS choices of scripts/test-blas.sh)
set -euo pipefail
build=(
  build-essential cmake ninja-build
  libslicot-dev liblapack-dev libblas-dev libopenblas0-pthread
  nlohmann-json3-dev libsimdjson-dev libcli11-dev libmatio-dev libeigen3-dev
  pybind11-dev python3-dev python3-numpy
  python3-matplotlib python3-scipy
  python3-venv python3-pip python3-setuptools python3-wheel
  help2man
)
test=(
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  parallel valgrind
  python3-h5py mypy python3-distributed python3-mpmath
  groff-base
  slurm-wlm munge
  libopenblas0-serial libblis4-serial libblas3 liblapack3
)
packages=("${build[@]}")
case "${1:-}" in
  "") ;;
  --test) packages+=("${test[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [--test]" >&2; exit 2 ;;
esac
source "$(dirname "$0")/common.sh"
as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${packages[@]}"
