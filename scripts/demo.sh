#!/usr/bin/env bash
# The main job: installs what is missing, builds TradewellSetup.exe and starts it
# under Wine (inside Xvfb when there is no display). Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset test >/dev/null
cmake --build --preset test -j"$(nproc)" --target TradewellSetup

source scripts/xvfb.sh
tradewell_start_xvfb
bash scripts/wine-prefix.sh build/test

echo "demo: starting build/test/TradewellSetup.exe $* (DISPLAY=$DISPLAY)"
status=0
build/test/wine-run build/test/TradewellSetup.exe "$@" </dev/null || status=$?
echo "demo: TradewellSetup.exe ended with exit code $status"
exit $status
