#!/usr/bin/env bash
# Builds the Debian package pelzar_<version>_<arch>.deb in build-deb/ (cpack -G DEB):
# a Release build for prefix /usr without tests and benchmarks. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-deb
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DPELZAR_BUILD_TESTS=OFF -DPELZAR_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j 8 >/dev/null
rm -f "$dir"/pelzar_*.deb
(cd "$dir" && cpack -G DEB >cpack.log 2>&1) || { cat "$dir/cpack.log" >&2; exit 1; }
ls "$PWD/$dir"/pelzar_*.deb
