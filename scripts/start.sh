#!/usr/bin/env bash
# Sets up, builds and starts Quirvale in the folder of the bundled example machines.
# Each step says what it does; the build shows the compiler's progress.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
echo "== 1/3 Checking the Debian packages (installing those that are missing)"
bash "$here/scripts/setup.sh"
echo "== 2/3 Building into $here/build (the first build takes a few minutes)"
bash "$here/scripts/build.sh" "$here/build" -DQUIRVALE_WERROR=ON -DQUIRVALE_PYTHON=ON
echo "== 3/3 Starting Quirvale in $here/examples"
cd "$here/examples"
exec "$here/build/quirvale" "$@"
