#!/usr/bin/env bash
# Builds and runs the test suite: scripts/test.sh [sanitize | thread], one preset of
# CMakePresets.json each. Without an argument the preset "default" (build/, tests and
# benchmarks); "sanitize" builds with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/ and runs every test; "thread" builds with ThreadSanitizer in
# build-thread/ and runs the tests labelled "concurrent": those that run requests on
# several threads or processes, the tool's batch and the binding's threads.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
case "$preset" in
  default | sanitize | thread) ;;
  *) echo "usage: scripts/test.sh [sanitize | thread]" >&2; exit 2 ;;
esac
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
