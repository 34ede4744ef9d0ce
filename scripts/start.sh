#!/usr/bin/env bash
# Sets up, builds and starts Quirvale in the folder of the bundled example machines.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$here/build" >/dev/null
cd "$here/examples"
exec "$here/build/quirvale" "$@"
