#!/usr/bin/env bash
# Creates (once) and primes a build tree's second Wine prefix, whose screen has
# 144 dots per inch (150 %), so that the tree's own prefix keeps 96 for what
# runs beside it: the prefix of scripts/wine-prefix.sh, given LogPixels = 144.
# DPI_TREE is the folder that holds the wine-run of that prefix (CMake writes
# it as <build>/dpi144/wine-run).
# Usage: dpi144-prefix.sh DPI_TREE
set -euo pipefail
dpi_tree=$(realpath "$1")
wine_run="$dpi_tree/wine-run"
wine_prefix_sh="$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"
quiet() { ( cd /tmp && "$@" </dev/null >/dev/null 2>&1 ); }

bash "$wine_prefix_sh" "$dpi_tree"
prefix=$("$wine_run" --prefix)
if [ ! -f "$prefix/.tradewell-144dpi" ]; then
  quiet "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f
  # Wine reads the DPI when its processes start: a new server, a new desktop.
  quiet "$wine_run" --server -k
  quiet "$wine_run" --server -w
  touch "$prefix/.tradewell-144dpi"
  bash "$wine_prefix_sh" "$dpi_tree"
fi
