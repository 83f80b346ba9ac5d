#!/usr/bin/env bash
# Builds and runs the test suite: scripts/test.sh [sanitize | thread]. "sanitize" builds
# with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/, "thread" with
# ThreadSanitizer in build-thread/ and runs the tests that use several threads.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-}"
filter=()
if [ "$mode" = "sanitize" ]; then
  dir=build-sanitize
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELZAR_SANITIZE=address,undefined -DPELZAR_BUILD_TESTS=ON -DPELZAR_BUILD_BENCH=OFF
elif [ "$mode" = "thread" ]; then
  # ThreadSanitizer over the tests labelled "concurrent": those that run requests on several
  # threads, the tool's batch and the binding's threads.
  dir=build-thread
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELZAR_SANITIZE=thread -DPELZAR_BUILD_TESTS=ON -DPELZAR_BUILD_BENCH=OFF
  filter=(-L concurrent)
else
  dir=build
  # Tests and benchmarks on, also where scripts/run-example.sh configured build/ without.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELZAR_BUILD_TESTS=ON -DPELZAR_BUILD_BENCH=ON
fi
cmake --build "$dir" -j "$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "${filter[@]}"
