#!/usr/bin/env bash
# Builds the Debian package pelzar_<version>_<arch>.deb in build-deb/ (cpack -G DEB):
# a Release build for prefix /usr without tests and benchmarks (the preset "deb"). Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-deb  # the preset "deb" of CMakePresets.json
cmake --preset deb >/dev/null
cmake --build --preset deb -j 8 >/dev/null
rm -f "$dir"/pelzar_*.deb
(cd "$dir" && cpack -G DEB >cpack.log 2>&1) || { cat "$dir/cpack.log" >&2; exit 1; }
ls "$PWD/$dir"/pelzar_*.deb
