#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, builds everything in
# build/ and runs the test suite (CTest).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
bash scripts/test.sh
