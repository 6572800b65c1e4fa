#!/usr/bin/env bash
# Sourced: tradewell_start_xvfb gives the caller a display. A usable DISPLAY is
# kept; otherwise an Xvfb is started on a display number it picks itself (so two
# scripts starting at once never race for one) and stopped when the calling
# shell exits, through an addition to the caller's EXIT trap (the caller's own
# commands there stay). The screen is TRADEWELL_SCREEN_SIZE (WIDTHxHEIGHT) big,
# 1280x1024 unless set. A caller that sets its EXIT trap later uses
# tradewell_on_exit (scripts/lib.sh) as well, or calls tradewell_stop_xvfb.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Exports DISPLAY. Returns non-zero, with Xvfb's own words on stderr, when no
# server could be started within 30 s.
tradewell_start_xvfb() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local work display=""
  work=$(mktemp -d "${TMPDIR:-/tmp}/tradewell-xvfb.XXXXXX")
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 "${TRADEWELL_SCREEN_SIZE:-1280x1024}x24" -nolisten tcp 3>"$work/display" >"$work/log" 2>&1 &
  TRADEWELL_XVFB_PID=$!
  tradewell_on_exit tradewell_stop_xvfb
  # Xvfb writes the display number once it accepts clients; EOF means it ended.
  read -r -t 30 display <"$work/display" || true
  if [ -z "$display" ] || ! kill -0 "$TRADEWELL_XVFB_PID" 2>/dev/null; then
    echo "xvfb: Xvfb did not start:" >&2
    cat "$work/log" >&2
    rm -rf "$work"
    tradewell_stop_xvfb
    return 1
  fi
  rm -rf "$work"
  export DISPLAY=":$display"
}

# Stops the Xvfb that tradewell_start_xvfb started, if any; safe to call twice.
tradewell_stop_xvfb() {
  if [ -n "${TRADEWELL_XVFB_PID:-}" ]; then
    kill "$TRADEWELL_XVFB_PID" 2>/dev/null || true
    wait "$TRADEWELL_XVFB_PID" 2>/dev/null || true
    TRADEWELL_XVFB_PID=""
  fi
}
