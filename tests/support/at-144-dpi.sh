#!/usr/bin/env bash
# Runs a test exe in the build tree's 144-dpi prefix (150 %, made and primed by
# scripts/dpi144-prefix.sh), so that the shared prefix keeps 96 for the suites
# that run beside it. The prefix's processes end with the run. The exe's output
# goes to the caller, and a run that ran no test fails; without a display the
# run is skipped (77). TRADEWELL_PREFIX_SETTINGS=dark-colours runs it in a
# prefix with a dark colour scheme instead (scripts/dpi144-prefix.sh).
#   at-144-dpi.sh DPI_TREE TEST_EXE [ARGS...]
set -euo pipefail
dpi_tree=$1
shift
wine_run="$dpi_tree/wine-run"
if [ -z "${DISPLAY:-}" ]; then
  echo "at-144-dpi: no display"
  exit 77
fi

# Made and primed outside the exe's output: a Wine service started by the run
# would inherit that output, and CTest would wait for it to close.
bash "$(dirname "${BASH_SOURCE[0]}")/../../scripts/dpi144-prefix.sh" "$dpi_tree" "${TRADEWELL_PREFIX_SETTINGS:-144dpi}"
# Ending a server that has already gone is no failure of the run.
trap '"$wine_run" --server -k </dev/null >/dev/null 2>&1 || true' EXIT
log="$dpi_tree/last-run.log"
status=0
"$wine_run" "$@" </dev/null >"$log" 2>&1 || status=$?
cat "$log"
# A filter that no longer names a test passes with none run: that is no pass.
if [ "$status" = 0 ] && ! grep -q '^\[  PASSED  \] [1-9]' "$log"; then
  echo "at-144-dpi: no test ran"
  status=1
fi
exit "$status"
