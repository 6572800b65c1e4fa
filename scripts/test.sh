#!/usr/bin/env bash
# The test command: installs what is missing, builds the test preset, runs every
# test under Wine (inside Xvfb when there is no display) and prints CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
cmake --preset test >/dev/null
cmake --build --preset test -j"$(nproc)"

source scripts/xvfb.sh
tradewell_start_xvfb
bash scripts/wine-prefix.sh build/test
export WINEPREFIX="$root/build/test/wineprefix"

status=0
ctest --preset test -j"$(nproc)" "$@" || status=$?
wineserver -k 2>/dev/null || true
exit $status
