#!/usr/bin/env bash
# Creates (once) and primes a build tree's second Wine prefix, whose screen has
# 144 dots per inch (150 %), so that the tree's own prefix keeps 96 for what
# runs beside it: the prefix of scripts/wine-prefix.sh, given LogPixels = 144.
# DPI_TREE is the folder that holds the wine-run of that prefix (CMake writes
# it as <build>/dpi144/wine-run). With SETTINGS "dark-colours" the prefix keeps
# 96 dpi and gets a dark system colour scheme instead (<build>/dark).
# Usage: dpi144-prefix.sh DPI_TREE [144dpi|dark-colours]
set -euo pipefail
dpi_tree=$(realpath "$1")
settings=${2:-144dpi}
wine_run="$dpi_tree/wine-run"
wine_prefix_sh="$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"
quiet() { ( cd /tmp && "$@" </dev/null >/dev/null 2>&1 ); }

bash "$wine_prefix_sh" "$dpi_tree"
prefix=$("$wine_run" --prefix)
if [ ! -f "$prefix/.tradewell-$settings" ]; then
  case $settings in
    144dpi) quiet "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f ;;
    dark-colours)
      # Light text on black faces, as a dark high-contrast theme has them.
      for colour in 'Window=0 0 0' 'WindowText=255 255 255' 'ButtonFace=0 0 0' 'ButtonText=255 255 255' \
        'Hilight=26 235 255' 'HilightText=0 0 0' 'HotTrackingColor=255 255 0' 'InfoWindow=0 0 0' \
        'InfoText=255 255 255' 'WindowFrame=255 255 255' 'GrayText=63 242 63'; do
        quiet "$wine_run" reg add 'HKCU\Control Panel\Colors' /v "${colour%%=*}" /t REG_SZ /d "${colour#*=}" /f
      done ;;
    *) echo "dpi144-prefix: unknown settings $settings" >&2; exit 1 ;;
  esac
  # Wine reads the DPI when its processes start: a new server, a new desktop.
  quiet "$wine_run" --server -k
  quiet "$wine_run" --server -w
  touch "$prefix/.tradewell-$settings"
  bash "$wine_prefix_sh" "$dpi_tree"
fi
