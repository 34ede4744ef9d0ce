#!/usr/bin/env bash
# Installs the build BUILD into WORK/prefix, then checks what a user of the
# installed Quirvale does: the program runs, Debian's python3 imports the
# module, and examples/api builds as a project of its own with
# find_package(Quirvale) and computes.
# Usage: bash scripts/check-install.sh BUILD WORK
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
"$prefix/bin/quirvale" --version
(cd "$work" && cp "$here/examples/alpha.in" . &&
  "$prefix/bin/quirvale" run alpha.in --no-plot --repeat 1 >/dev/null && test -s alpha.out)
if [ -d "$build/python" ]; then
  site=$(find "$prefix/lib" -maxdepth 3 -type d -name dist-packages | head -n1)
  PYTHONPATH=$site /usr/bin/python3 -c \
    "import quirvale; m = quirvale.Machine.from_file('$here/examples/alpha.in'); print('python', m['mean_pressure'])"
fi
cmake -S "$here/examples/api" -B "$work/api" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/api" >/dev/null
"$work/api/shaft_power" "$here/examples/alpha.in"
