#!/usr/bin/env bash
# Creates (once) and primes a build tree's second Wine prefix with a screen of
# its own: LOGPIXELS dots per inch (144 is 150 %, 120 is 125 %) and a virtual
# desktop of WIDTHxHEIGHT (1280x1024 unless given), so that the tree's own
# prefix keeps 96 dpi for what runs beside it: the prefix of
# scripts/wine-prefix.sh, given LogPixels and the desktop's size. SCREEN_TREE is
# the folder that holds the wine-run of that prefix (CMake writes it, e.g. as
# <build>/dpi144/wine-run). Its desktop is started on the caller's DISPLAY.
# With TRADEWELL_SCREEN_COLOURS=dark the prefix also gets a dark system colour
# scheme (light text on black faces, as a dark high-contrast theme has them).
# Usage: screen-prefix.sh SCREEN_TREE LOGPIXELS [WIDTHxHEIGHT]
set -euo pipefail
screen_tree=$(realpath "$1")
logpixels=$2
export TRADEWELL_SCREEN_SIZE=${3:-1280x1024}
wine_run="$screen_tree/wine-run"
wine_prefix_sh="$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"
quiet() { ( cd /tmp && "$@" </dev/null >/dev/null 2>&1 ); }

bash "$wine_prefix_sh" "$screen_tree"
prefix=$("$wine_run" --prefix)
colours=${TRADEWELL_SCREEN_COLOURS:-system}
screen="$logpixels $TRADEWELL_SCREEN_SIZE $colours"
if [ "$(cat "$prefix/.tradewell-screen" 2>/dev/null)" != "$screen" ]; then
  quiet "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$logpixels" /f
  quiet "$wine_run" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d "$TRADEWELL_SCREEN_SIZE" /f
  case $colours in
    system) ;;
    dark)
      for colour in 'Window=0 0 0' 'WindowText=255 255 255' 'ButtonFace=0 0 0' 'ButtonText=255 255 255' \
        'Hilight=26 235 255' 'HilightText=0 0 0' 'HotTrackingColor=255 255 0' 'InfoWindow=0 0 0' \
        'InfoText=255 255 255' 'WindowFrame=255 255 255' 'GrayText=63 242 63'; do
        quiet "$wine_run" reg add 'HKCU\Control Panel\Colors' /v "${colour%%=*}" /t REG_SZ /d "${colour#*=}" /f
      done ;;
    *) echo "screen-prefix: unknown colours $colours" >&2; exit 1 ;;
  esac
  # Wine reads the DPI when its processes start: a new server, a new desktop.
  quiet "$wine_run" --server -k
  quiet "$wine_run" --server -w
  printf '%s' "$screen" >"$prefix/.tradewell-screen"
  bash "$wine_prefix_sh" "$screen_tree"
fi
