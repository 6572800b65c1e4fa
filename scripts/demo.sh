#!/usr/bin/env bash
# The main job: installs what is missing, builds the demo preset (its own tree
# build/demo, Wine prefix and ports, so it runs beside scripts/test.sh),
# compiles the demo setup packages of the stand-in application, serves them on
# the demo's setup address (127.0.0.1:18090) and opens TradewellSetup.exe under Wine.
#   - With a display: the wizard is yours to use; close it to end the demo.
#   - Without one (or with --tour): it runs in Xvfb and walks through the
#     start page, the consent balloons, the License Agreement, an installation,
#     a download of unknown length, a failed download, the retry countdown, an
#     update, a reseller's copy and the wizard at 144 dpi on its own, taking
#     screenshots of the wizard's windows into build/demo/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
source scripts/xvfb.sh
build="$TRADEWELL_ROOT/build/demo"
wine_run="$build/wine-run"

tour=0
[ "${1:-}" = "--tour" ] && tour=1

bash scripts/setup.sh
cmake --preset demo >/dev/null
cmake --build --preset demo -j"$(nproc)" --target TradewellSetup TradewellDemo TradewellBranding

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then tour=1; fi
tradewell_start_xvfb
# Ends the programs of this tree's prefix only; other trees' Wine runs on.
tradewell_on_exit "\"$wine_run\" --server -k >/dev/null 2>&1"
bash scripts/wine-prefix.sh "$build"

packages="$build/packages"
for version in 3.0.0 3.1.0; do
  bash tools/package/build-package.sh "$version" "$packages" "$wine_run" >/dev/null
done
package=$(winpath "$packages/PrestaShop_Tradewell_setup_3.0.0.exe")
update=$(winpath "$packages/PrestaShop_Tradewell_setup_3.1.0.exe")
wizard=$(winpath "$build/TradewellSetup.exe")
demo="$build/demo/TradewellDemo.exe"

# A reseller's logo (172 x 50, as the wizard shows it) into the PNG $1, drawn
# like the built-in one (tools/make-assets.sh).
reseller_logo() {
  convert -size 172x50 xc:none \
    -fill '#0F8A5F' -draw 'roundrectangle 3,3 46,46 9,9' \
    -gravity NorthWest -font Liberation-Sans-Bold -pointsize 30 -fill white -annotate +14+5 'N' \
    -pointsize 19 -fill '#1B2433' -annotate +55+5 'Northwind' \
    -font Liberation-Sans -pointsize 12 -fill '#556070' -annotate +56+28 'PrestaShop partner' \
    -strip "PNG32:$1"
}

# The X screen position of the virtual desktop of prefix $1, as "X Y": the tour
# measures its windows on that desktop, the picture is of the whole X screen.
desktop_origin() {
  local window pid
  for window in $(xwininfo -root -children | awk '/"[^"]* - Wine desktop"/ {print $1}'); do
    pid=$(xprop -id "$window" _NET_WM_PID | awk '{print $3}')
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$1"; then
      xwininfo -id "$window" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}'
      return 0
    fi
  done
  return 1
}

# Saves the rectangle "left top right bottom" of the desktop of prefix $1 as
# the PNG $3, without metadata; as an 8-bit palette picture when that looks the
# same (a peak signal-to-noise ratio of 45 dB or more; identical gives "inf").
take_shot() {
  local left top right bottom x y psnr
  read -r left top right bottom <<<"$2"
  read -r x y < <(desktop_origin "$1") || return 1
  import -window root -display "$DISPLAY" miff:- |
    convert miff:- -crop "$((right - left))x$((bottom - top))+$((x + left))+$((y + top))" +repage -strip "$3"
  convert "$3" +dither -colors 256 PNG8:"$3.palette"
  psnr=$(compare -metric PSNR "$3" "$3.palette" null: 2>&1 || true)
  if awk -v psnr="$psnr" 'BEGIN { exit !(psnr == "inf" || psnr + 0 >= 45) }'; then
    mv "$3.palette" "$3"
  else
    rm -f "$3.palette"
  fi
}

# Answers the screenshot requests of the tour process $1 (tools/demo/DemoShots.h)
# in prefix $2 until it ends; returns its status.
serve_shots() {
  local tour_pid=$1 request name
  while kill -0 "$tour_pid" 2>/dev/null; do
    for request in "$shots"/*.request; do
      [ -e "$request" ] || continue
      name=$(basename "$request" .request)
      if take_shot "$2" "$(cat "$request")" "$shots/$name.tmp.png"; then
        mv "$shots/$name.tmp.png" "$shots/$name.png"
      else
        echo "demo: could not take $name" >&2
      fi
      rm -f "$request"
    done
    sleep 0.2
  done
  wait "$tour_pid"
}

status=0
if [ "$tour" -eq 0 ]; then
  "$wine_run" "$demo" serve "$package" "$update" "$wizard" </dev/null || status=$?
else
  shots="$build/screenshots"
  rm -rf "$shots" && mkdir -p "$shots"
  echo "demo: touring the wizard on $DISPLAY; screenshots go to $shots"
  "$wine_run" "$demo" tour "$package" "$update" "$wizard" "$(winpath "$shots")" \
    </dev/null > >(tee "$build/tour.log") 2>&1 &
  serve_shots $! "$("$wine_run" --prefix)" || status=$?

  echo "demo: a reseller's copy of the wizard, made with the branding tool, shows the reseller's logo"
  branded="$build/branded"
  mkdir -p "$branded"
  reseller_logo "$branded/reseller-logo.png"
  ( cd /tmp && "$wine_run" "$build/branding/TradewellBranding.exe" --name 'Northwind Commerce' --id northwind-demo \
      --url http://www.northwind.example --logo "$(winpath "$branded/reseller-logo.png")" \
      "$wizard" "$(winpath "$branded/TradewellSetup.exe")" </dev/null >"$branded/branding.log" 2>&1 ) ||
    { cat "$branded/branding.log"; status=1; }
  "$wine_run" "$demo" still "$(winpath "$branded/TradewellSetup.exe")" "$(winpath "$shots")" branded \
    </dev/null > >(tee -a "$build/tour.log") 2>&1 &
  serve_shots $! "$("$wine_run" --prefix)" || status=$?

  # The demo's prefix stays at 96 dpi: a tree of its own holds a second prefix
  # at 144 dpi. Ending this prefix first takes its desktop off the screen.
  "$wine_run" --server -k >/dev/null 2>&1 || true
  dpi_tree="$build/dpi144"
  dpi_run="$dpi_tree/wine-run"
  tradewell_on_exit "\"$dpi_run\" --server -k >/dev/null 2>&1"
  bash scripts/screen-prefix.sh "$dpi_tree" 144
  "$dpi_run" "$demo" still "$wizard" "$(winpath "$shots")" dpi-144 \
    </dev/null > >(tee -a "$build/tour.log") 2>&1 &
  serve_shots $! "$("$dpi_run" --prefix)" || status=$?
  ls "$shots"
fi
echo "demo: ended with status $status"
exit $status
