#!/usr/bin/env bash
# Runs a test exe in a Wine prefix of its own whose screen has 144 dots per
# inch (150 %), so that the shared prefix keeps 96 for the suites that run
# beside it. The prefix lies in DPI_TREE (a folder of the build tree holding a
# wine-run made for it), is made once with the steps of scripts/wine-prefix.sh
# and then given LogPixels = 144, and is primed and ended around each run. The
# exe's output goes to the caller, and a run that ran no test fails; without a
# display the run is skipped (77).
#   at-144-dpi.sh DPI_TREE TEST_EXE [ARGS...]
set -euo pipefail
dpi_tree=$1
shift
wine_run="$dpi_tree/wine-run"
wine_prefix_sh="$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-prefix.sh"
if [ -z "${DISPLAY:-}" ]; then
  echo "at-144-dpi: no display"
  exit 77
fi
prefix=$("$wine_run" --prefix)
quiet() { ( cd /tmp && "$@" </dev/null >/dev/null 2>&1 ); }

if [ ! -f "$prefix/.tradewell-144dpi" ]; then
  bash "$wine_prefix_sh" "$dpi_tree"
  quiet "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f
  # Wine reads the DPI when its processes start: a new server, a new desktop.
  quiet "$wine_run" --server -k
  quiet "$wine_run" --server -w
  touch "$prefix/.tradewell-144dpi"
fi
# Primed outside the exe's output, as CTest needs (wine-notes.md); the
# prefix's processes end with the run, so none of them holds that output.
bash "$wine_prefix_sh" "$dpi_tree"
trap 'quiet "$wine_run" --server -k' EXIT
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
