#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build gfortran pkg-config \
  libslicot-dev liblapack-dev libblas-dev libopenblas0-pthread \
  libgtest-dev libbenchmark-dev \
  clang libclang-rt-14-dev \
  nlohmann-json3-dev libsimdjson-dev libcli11-dev parallel valgrind \
  pybind11-dev python3-dev python3-numpy python3-matplotlib python3-scipy
