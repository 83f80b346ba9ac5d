#!/usr/bin/env bash
# Builds the Debian package, installs it, runs the installed tool and the Python package
# from outside the source tree and removes the package again:
#   scripts/check-package.sh            install with apt-get (root or sudo; CI)
#   scripts/check-package.sh --extract  unpack into a temporary prefix with dpkg -x instead
#                                       (a machine where installing is not wanted)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
mode="${1:-install}"
deb=$(bash scripts/package.sh)
echo "package: $deb"
dpkg-deb -f "$deb" Package Version Depends Recommends

work=$(mktemp -d)
cleanup() {
  if [ "$mode" != "--extract" ]; then as_root apt-get remove -y -q pelzar >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$mode" = "--extract" ]; then
  dpkg -x "$deb" "$work/root"
  root="$work/root"
  export PYTHONPATH="$root/usr/lib/python3/dist-packages"
else
  cp "$deb" "$work/"
  (cd "$work" && as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends ./"$(basename "$deb")")
  root=""
fi
tool="$root/usr/bin/pelzar"
examples="$root/usr/share/doc/pelzar/examples"
src="$PWD"
cd "$work"

fail() { echo "check-package: $*" >&2; exit 1; }

# Nothing installed may point into the build or source tree.
for f in "$tool" "$root"/usr/lib/*/libpelzarhost.so.0 "$root"/usr/lib/*/pelzar/pelzarzeros.so \
  "$root"/usr/lib/python3/dist-packages/pelzar/_pelzar*.so; do
  if readelf -d "$f" | grep -E 'RPATH|RUNPATH' | grep -q -e "$src" -e build; then
    fail "$f refers to the build tree: $(readelf -d "$f" | grep -E 'RPATH|RUNPATH')"
  fi
done

out=$("$tool" zeros "$examples/standard.json")
echo "$out"
/usr/bin/python3 - "$out" <<'PY' || fail "the installed tool gave the wrong zeros"
import sys
lines = sys.argv[1].splitlines()
assert lines[-1] == "normal rank: 1", lines
zeros = [complex(*map(float, l.split())) for l in lines[:-1]]
assert len(zeros) == 2, zeros
for z, want in zip(sorted(zeros, key=lambda z: z.real), [-4, -2]):
    assert abs(z - want) < 1e-9 * 4, zeros
PY
"$tool" --version
man_page="$root/usr/share/man/man1/pelzar.1.gz"
[ -e "$man_page" ] || fail "no manual page $man_page"
zcat "$man_page" | grep -q '^\.TH PELZAR' || fail "pelzar.1 is no manual page"
# Debian's policy: every package carries its copyright file in /usr/share/doc/<package>/;
# the user's guide stands beside it, and python3-scipy is recommended (pelzar.poles).
for doc in copyright README.md; do
  [ -s "$root/usr/share/doc/pelzar/$doc" ] || fail "no /usr/share/doc/pelzar/$doc"
done
head -1 "$root/usr/share/doc/pelzar/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in Debian's format"
dpkg-deb -f "$deb" Recommends | grep -q python3-scipy || fail "python3-scipy is not recommended"

/usr/bin/python3 - "$root" <<'PY' || fail "the installed Python package does not work"
import sys
import pelzar
root = sys.argv[1]
assert pelzar.__file__.startswith(root + "/usr/lib/python3/dist-packages/"), pelzar.__file__
assert pelzar.module_path().startswith(root + "/usr/lib/"), pelzar.module_path()
z, rank = pelzar.zeros([[0, 1], [-2, -3]], [[0], [1]], [[3, 1]], 0)
assert rank == 1 and len(z) == 1 and abs(z[0] + 3) < 1e-9, (z, rank)
print("python:", pelzar.module_path(), list(z), rank)
PY
echo "check-package: the installed tool and Python package work"
