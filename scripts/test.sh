#!/usr/bin/env bash
# The test command: installs what is missing (the Inno Setup compiler included,
# so nothing after it needs the network), builds the test preset, runs every
# test under Wine (inside Xvfb when there is no display) and prints CTest's
# summary, then each rerun the test launcher (cmake/wine-test.sh) made after
# an exit-time fault of Wine and their count. Extra arguments go to CTest; the
# exit status is CTest's.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
source scripts/xvfb.sh
build="$TRADEWELL_ROOT/build/test"
reruns="$build/exit-time-reruns.log"
mkdir -p "$build"
: >"$reruns"

bash scripts/setup.sh
cmake --preset test >/dev/null
cmake --build --preset test -j"$(nproc)"

tradewell_start_xvfb
# Ends the programs of this tree's prefix only; other trees' Wine runs on.
tradewell_on_exit "\"$build/wine-run\" --server -k >/dev/null 2>&1"
bash scripts/wine-prefix.sh "$build"

status=0
ctest --preset test -j"$(nproc)" "$@" || status=$?
cat "$reruns"
echo "exit-time reruns: $(wc -l <"$reruns")"
exit "$status"
