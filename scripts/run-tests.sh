#!/usr/bin/env bash
# Installs the Debian packages the build needs, builds everything in build/ and runs
# the test suite (CTest).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/test.sh
