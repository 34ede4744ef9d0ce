#!/usr/bin/env bash
# Sets up, builds and runs every test, in the build that start.sh began (only
# what is not yet built is compiled). Warnings are errors with
# QUIRVALE_WERROR=ON (CI sets it).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$here/build" -DQUIRVALE_WERROR="${QUIRVALE_WERROR:-OFF}" \
  -DQUIRVALE_PYTHON=ON
cd "$here/build"
ctest --output-on-failure -j"$(nproc)"
