#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, compiles the demo
# setup packages of the stand-in application, serves them on 127.0.0.1:18080
# and opens TradewellSetup.exe under Wine.
#   - With a display: the wizard is yours to use; close it to end the demo.
#   - Without one (or with --tour): it runs in Xvfb and walks through an
#     installation, a failed download, the retry countdown and an update on its
#     own, taking screenshots into build/test/demo/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/test"

tour=0
[ "${1:-}" = "--tour" ] && tour=1

bash scripts/setup.sh
cmake --preset test >/dev/null
cmake --build --preset test -j"$(nproc)" --target TradewellSetup TradewellDemo

source scripts/xvfb.sh
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then tour=1; fi
tradewell_start_xvfb
bash scripts/wine-prefix.sh "$build"
export WINEPREFIX="$build/wineprefix"

packages="$build/demo/packages"
for version in 3.0.0 3.1.0; do
  bash tools/package/build-package.sh "$version" "$packages" "$build/wine-run" >/dev/null
done
winpath() { printf 'Z:%s' "${1//\//\\}"; }
package=$(winpath "$packages/PrestaShop_Tradewell_setup_3.0.0.exe")
update=$(winpath "$packages/PrestaShop_Tradewell_setup_3.1.0.exe")
wizard=$(winpath "$build/TradewellSetup.exe")

status=0
if [ "$tour" -eq 0 ]; then
  "$build/wine-run" "$build/demo/TradewellDemo.exe" serve "$package" "$update" "$wizard" </dev/null || status=$?
else
  shots="$build/demo/screenshots"
  rm -rf "$shots" && mkdir -p "$shots"
  echo "demo: touring the wizard on $DISPLAY; screenshots go to $shots"
  "$build/wine-run" "$build/demo/TradewellDemo.exe" tour "$package" "$update" "$wizard" "$(winpath "$shots")" \
    </dev/null > >(tee "$build/demo/tour.log") 2>&1 &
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
wineserver -k 2>/dev/null || true
echo "demo: ended with status $status"
exit $status
