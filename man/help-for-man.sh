#!/bin/sh
# The help text help2man makes pelzar(1) from: "help-for-man.sh TOOL --help" prints the
# tool's own help and that of its zeros command as one text, with the headings of the
# second part named for the command and the usage lines of the README's synopsis;
# "--version" prints the tool's version.
set -eu
tool="$1"
shift
if [ "${1:-}" = "--version" ]; then exec "$tool" --version; fi
"$tool" --help | sed -e 's/^Usage: pelzar .*/Usage: pelzar [--module PATH] zeros [--json] [--check] [--directions] [--kind KIND] [--tol T] [--vars a,b,c,d[,e]] [FILE... | -]\
  or:  pelzar [--module PATH] zeros --batch FILE.jsonl [-j N] [--check] [--directions] [--kind KIND] [--tol T] [--first-line K]\
  or:  pelzar [--module PATH] blas\
  or:  pelzar --help | --version | zeros --help/'
echo
"$tool" zeros --help | sed -e '1,2d' \
  -e 's/^Positionals:$/Arguments of pelzar zeros:/' \
  -e 's/^Options:$/Options of pelzar zeros:/'
