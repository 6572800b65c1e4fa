#!/usr/bin/env bash
# Creates (once) and primes the Wine prefix of a build tree: 64-bit, Windows 10,
# real Tahoma, a virtual desktop so hidden windows do not stall. Usage: wine-prefix.sh BUILD_DIR
set -euo pipefail
build_dir=$(realpath "$1")
export WINEPREFIX="$build_dir/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY

# Wine's background services inherit the stdout of the first Wine process; keep
# them off any pipe that a caller waits on.
quiet() { "$@" </dev/null >/dev/null 2>&1; }

if [ ! -f "$WINEPREFIX/.tradewell-ready" ]; then
  echo "wine-prefix: creating $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  ( cd /tmp && quiet wineboot -i )
  quiet wineserver -w
  ( cd /tmp && quiet wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f )
  ( cd /tmp && quiet wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f )
  ( cd /tmp && quiet wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1280x1024 /f )
  cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  quiet wineserver -w
  touch "$WINEPREFIX/.tradewell-ready"
fi

# Settings added after a prefix was made are applied on its next use.
if [ ! -f "$WINEPREFIX/.tradewell-colors" ]; then
  # Windows' own link colour; Wine's theme sets a pale grey.
  ( cd /tmp && quiet wine reg add 'HKCU\Control Panel\Colors' /v HotTrackingColor /t REG_SZ /d '0 102 204' /f )
  touch "$WINEPREFIX/.tradewell-colors"
fi

# Prime: start the server and services outside of CTest.
wineserver -p 2>/dev/null || true  # already running is fine
( cd /tmp && quiet wine cmd /c exit )
# WMI runs in processes of its own too, started by its first client: start them here.
( cd /tmp && quiet wine wmic os get caption )
# The virtual desktop is a process of its own, started by the first program that
# needs a window (COM's hidden windows too) and inheriting that program's output:
# start it here, detached, so no test waits for it.
if [ -n "${DISPLAY:-}" ]; then
  ( cd /tmp && setsid wine explorer /desktop=Default,1280x1024 </dev/null >/dev/null 2>&1 & )
  for _ in $(seq 1 100); do
    pgrep -f 'explorer.exe /desktop' >/dev/null && break
    sleep 0.1
  done
fi
