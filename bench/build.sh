# shellcheck shell=bash disable=SC2034
# Sourced by the benchmark scripts, from the repository's top: builds the preset "bench"
# of CMakePresets.json (a Release build in build-bench/, benchmarks and the Python
# binding) with at most 8 compile jobs, and sets dir to its folder.
dir=build-bench
jobs="$(nproc)"
if [ "$jobs" -gt 8 ]; then jobs=8; fi
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" >/dev/null
