#!/usr/bin/env bash
# Runs a test exe on a screen of its own: an Xvfb of WIDTHxHEIGHT and the build
# tree's second prefix at LOGPIXELS dpi with a virtual desktop of that size
# (made and primed by scripts/screen-prefix.sh), so that the shared prefix keeps
# 96 dpi for the suites that run beside it. The prefix's processes and the Xvfb
# end with the run. The exe's output goes to the caller, and a run that ran no
# test fails; when no X server can be started the run is skipped (77).
#   on-screen.sh SCREEN_TREE LOGPIXELS WIDTHxHEIGHT TEST_EXE [ARGS...]
set -euo pipefail
screen_tree=$1
logpixels=$2
size=$3
shift 3
wine_run="$screen_tree/wine-run"
root="$(dirname "${BASH_SOURCE[0]}")/../.."
source "$root/scripts/xvfb.sh"
unset DISPLAY
if ! TRADEWELL_SCREEN_SIZE=$size tradewell_start_xvfb; then
  echo "on-screen: no display"
  exit 77
fi

# Made and primed outside the exe's output: a Wine service started by the run
# would inherit that output, and CTest would wait for it to close.
bash "$root/scripts/screen-prefix.sh" "$screen_tree" "$logpixels" "$size"
# Ending a server that has already gone is no failure of the run.
tradewell_on_exit "\"$wine_run\" --server -k </dev/null >/dev/null 2>&1"
log="$screen_tree/last-run.log"
status=0
"$wine_run" "$@" </dev/null >"$log" 2>&1 || status=$?
cat "$log"
# A filter that no longer names a test passes with none run: that is no pass.
if [ "$status" = 0 ] && ! grep -q '^\[  PASSED  \] [1-9]' "$log"; then
  echo "on-screen: no test ran"
  status=1
fi
exit "$status"
