#!/usr/bin/env bash
# The main job: installs what is missing, builds the demo preset (its own tree
# build/demo, Wine prefix and ports, so it runs beside scripts/test.sh),
# compiles the demo setup packages of the stand-in application, serves them on
# the demo's setup address (127.0.0.1:18090) and opens TradewellSetup.exe under Wine.
#   - With a display: the wizard is yours to use; close it to end the demo.
#   - Without one (or with --tour): it runs in Xvfb and walks through an
#     installation, a failed download, the retry countdown and an update on its
#     own, taking screenshots into build/demo/screenshots.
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
cmake --build --preset demo -j"$(nproc)" --target TradewellSetup TradewellDemo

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

status=0
if [ "$tour" -eq 0 ]; then
  "$wine_run" "$demo" serve "$package" "$update" "$wizard" </dev/null || status=$?
else
  shots="$build/screenshots"
  rm -rf "$shots" && mkdir -p "$shots"
  echo "demo: touring the wizard on $DISPLAY; screenshots go to $shots"
  "$wine_run" "$demo" tour "$package" "$update" "$wizard" "$(winpath "$shots")" \
    </dev/null > >(tee "$build/tour.log") 2>&1 &
  tour_pid=$!
  # The tour asks for each screenshot with NAME.request and waits for NAME.png.
  while kill -0 "$tour_pid" 2>/dev/null; do
    for request in "$shots"/*.request; do
      [ -e "$request" ] || continue
      name=$(basename "$request" .request)
      import -window root -display "$DISPLAY" "$shots/$name.tmp.png" && mv "$shots/$name.tmp.png" "$shots/$name.png"
      rm -f "$request"
    done
    sleep 0.2
  done
  wait "$tour_pid" || status=$?
  ls "$shots"
fi
echo "demo: ended with status $status"
exit $status
