#!/usr/bin/env bash
# Creates (once) and primes the Wine prefix of a configured build tree: 64-bit,
# Windows 10, real Tahoma and Marlett, a virtual desktop so hidden windows do
# not stall; the desktop is TRADEWELL_SCREEN_SIZE (WIDTHxHEIGHT) big, 1280x1024
# unless set.
# Every Wine call goes through the tree's wine-run, the environment CTest uses.
# Usage: wine-prefix.sh BUILD_DIR
set -euo pipefail
build_dir=$(realpath "$1")
wine_run="$build_dir/wine-run"
[ -x "$wine_run" ] || { echo "wine-prefix: no $wine_run (configure the build tree first)" >&2; exit 1; }
prefix=$("$wine_run" --prefix)
screen_size=${TRADEWELL_SCREEN_SIZE:-1280x1024}

# Wine's background services inherit the stdout of the first Wine process; keep
# them off any pipe that a caller waits on. Wine resolves relative paths against
# the current folder, so run it from one that every prefix can see.
quiet() { ( cd /tmp && "$@" </dev/null >/dev/null 2>&1 ); }

if [ ! -f "$prefix/.tradewell-ready" ]; then
  echo "wine-prefix: creating $prefix"
  rm -rf "$prefix"
  quiet "$wine_run" wineboot -i
  quiet "$wine_run" --server -w
  quiet "$wine_run" reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f
  quiet "$wine_run" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f
  quiet "$wine_run" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d "$screen_size" /f
  cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$prefix/drive_c/windows/Fonts/"
  quiet "$wine_run" --server -w
  touch "$prefix/.tradewell-ready"
fi

# Settings added after a prefix was made are applied on its next use.
if [ ! -f "$prefix/.tradewell-colors" ]; then
  # Windows' own link colour; Wine's theme sets a pale grey.
  quiet "$wine_run" reg add 'HKCU\Control Panel\Colors' /v HotTrackingColor /t REG_SZ /d '0 102 204' /f
  touch "$prefix/.tradewell-colors"
fi
if [ ! -f "$prefix/.tradewell-marlett" ]; then
  # The caption buttons draw their glyphs in Marlett; without it they read "0 1 r".
  cp /usr/share/wine/fonts/marlett.ttf "$prefix/drive_c/windows/Fonts/"
  touch "$prefix/.tradewell-marlett"
fi

# Prime: start the server and services outside of CTest. A server of this
# prefix that already runs is fine.
quiet "$wine_run" --server -p || true
quiet "$wine_run" cmd /c exit
# WMI runs in processes of its own too, started by its first client: start them here.
quiet "$wine_run" wmic os get caption

# True when the virtual desktop of this prefix runs; desktops of other prefixes
# (other build trees, other engineers) look the same to pgrep but carry their
# own WINEPREFIX.
desktop_runs() {
  local pid
  for pid in $(pgrep -f 'explorer.exe /desktop'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" && return 0
  done
  return 1
}

# The virtual desktop is a process of its own, started by the first program that
# needs a window (COM's hidden windows too) and inheriting that program's output:
# start it here, detached, so no test waits for it.
if [ -n "${DISPLAY:-}" ]; then
  ( cd /tmp && setsid "$wine_run" explorer "/desktop=Default,$screen_size" </dev/null >/dev/null 2>&1 & )
  for _ in $(seq 1 300); do
    desktop_runs && break
    sleep 0.1
  done
  desktop_runs || { echo "wine-prefix: the virtual desktop of $prefix did not start" >&2; exit 1; }
fi
