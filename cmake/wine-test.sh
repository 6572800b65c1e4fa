#!/bin/sh
# Runs one test exe through the tree's wine-run: wine-test.sh WINE_RUN EXE [ARGS].
# Wine 8 (32-bit) now and then fails a process while it ends and another of its
# threads is being stopped: either Wine itself crashes with SIGSEGV (the Windows
# exit code is lost, whatever the tests printed), or the process never ends. A
# Windows program's own faults never show as a signal (they end with an NTSTATUS
# exit code), and a test exe ends at once after GoogleTest's last lines
# (tests/support/TestMain.cpp), so exactly these two are Wine's: the exe runs
# once more and that run's result counts. Each such rerun is added as a line to
# exit-time-reruns.log beside WINE_RUN, for scripts/test.sh to print after
# CTest's summary: a new exit-time fault of the product's threads would
# otherwise pass unseen.
wine_run="$1"
shift
reruns="$(dirname "$wine_run")/exit-time-reruns.log"
log=$(mktemp) || exit 1
trap 'rm -f "$log" "$log.hung"' EXIT

# Seconds a test exe may take to end after GoogleTest printed "... ran."; the
# launcher's own test shortens it.
grace=${WINE_TEST_GRACE:-30}

# Runs the exe once with its output in $log, then prints that output; sets
# status to the exe's exit status, or to "hung" when it had not ended $grace
# seconds after its tests had run (it is killed then).
run_once() {
  rm -f "$log.hung"
  "$wine_run" "$@" >"$log" 2>&1 &
  pid=$!
  (
    waited=0
    while kill -0 "$pid" 2>/dev/null; do
      if grep -q '^\[==========\] .* ran\.' "$log"; then
        waited=$((waited + 1))
        if [ "$waited" -gt "$grace" ]; then
          : >"$log.hung"
          kill -9 "$pid" 2>/dev/null
          exit 0
        fi
      fi
      sleep 1
    done
  ) &
  watchdog=$!
  wait "$pid"
  status=$?
  kill "$watchdog" 2>/dev/null
  wait "$watchdog" 2>/dev/null
  [ -e "$log.hung" ] && status=hung
  cat "$log"
}

# The test as CTest names it to the exe: its GoogleTest filter, or else the
# exe's name and arguments.
test_name() {
  for argument in "$@"; do
    case "$argument" in
      --gtest_filter=*) printf '%s' "${argument#--gtest_filter=}"; return ;;
    esac
  done
  name=$(basename "$1")
  shift
  printf '%s' "$name${*:+ $*}"
}

run_once "$@"
case "$status" in
  139)
    reason="crash at exit"
    echo "wine-test: Wine crashed (SIGSEGV) while the process ended; running it once more" >&2
    ;;
  hung)
    reason="hang after the last test"
    echo "wine-test: the process did not end ${grace} s after its tests had run; running it once more" >&2
    ;;
  *) exit "$status" ;;
esac
# One short write in append mode, so the lines of tests that CTest runs at
# the same time do not mix.
printf '%s: %s\n' "$(test_name "$@")" "$reason" >>"$reruns"
run_once "$@"
[ "$status" = hung ] && exit 124
exit "$status"
