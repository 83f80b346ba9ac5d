#!/usr/bin/env bash
# Installs the Debian packages that building and running pelzar need (the tool, the
# module, the Python binding, the manual page):
#   scripts/install-deps.sh          building and running
#   scripts/install-deps.sh --test   and the test, fuzzing, memory-check and benchmark tools
set -euo pipefail
build=(
  build-essential cmake ninja-build
  libslicot-dev liblapack-dev libblas-dev libopenblas0-pthread
  nlohmann-json3-dev libsimdjson-dev libcli11-dev libmatio-dev libeigen3-dev
  pybind11-dev python3-dev python3-numpy
  help2man
)
test=(
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  parallel valgrind
  python3-matplotlib python3-scipy python3-h5py mypy python3-distributed python3-mpmath
  python3-venv python3-pip python3-setuptools python3-wheel
  groff-base
  slurm-wlm munge
)
packages=("${build[@]}")
case "${1:-}" in
  "") ;;
  --test) packages+=("${test[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [--test]" >&2; exit 2 ;;
esac
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${packages[@]}"
