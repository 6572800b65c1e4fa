#!/usr/bin/env bash
# The test launcher (cmake/wine-test.sh) against a stand-in for the tree's
# wine-run that plays one outcome per run: it reruns an exe once after a crash
# at exit (139) or a hang after the last test, records each rerun in
# exit-time-reruns.log beside the wine-run, and fails when the rerun crashes or
# hangs too; any other outcome counts at once and is not recorded.
#   wine-test-reruns.sh WINE_TEST_SH WORK_FOLDER
set -uo pipefail
launcher=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
failures=0

# One case: a folder with a wine-run that plays OUTCOMES in turn (an exit
# status, or "hang": GoogleTest's last line, then no end), run through the
# launcher with ARGS; then the launcher's exit status, the number of runs and
# the rerun log are compared with what is expected.
check() {
  local name=$1 outcomes=$2 expected_status=$3 expected_runs=$4 expected_log=$5
  shift 5
  local folder="$work/$name"
  mkdir -p "$folder"
  printf '%s\n' $outcomes >"$folder/outcomes"
  cat >"$folder/wine-run" <<'RUN'
#!/bin/sh
folder=$(dirname "$0")
runs=$(($(cat "$folder/runs" 2>/dev/null || echo 0) + 1))
echo "$runs" >"$folder/runs"
outcome=$(sed -n "${runs}p" "$folder/outcomes")
echo "[==========] 1 test from 1 test suite ran. (1 ms total)"
[ "$outcome" = hang ] && exec sleep 300
exit "$outcome"
RUN
  chmod +x "$folder/wine-run"
  local status=0
  WINE_TEST_GRACE=1 sh "$launcher" "$folder/wine-run" "$@" >"$folder/output" 2>&1 || status=$?
  local runs log
  runs=$(cat "$folder/runs")
  log=$(cat "$folder/exit-time-reruns.log" 2>/dev/null)
  if [ "$status" != "$expected_status" ] || [ "$runs" != "$expected_runs" ] || [ "$log" != "$expected_log" ]; then
    echo "FAILED $name: status $status (expected $expected_status), runs $runs (expected $expected_runs)," \
      "log '$log' (expected '$expected_log')"
    sed 's/^/  | /' "$folder/output"
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

filter=--gtest_filter=TSuite.Case
check passes "0" 0 1 "" 'Z:\t\mi_tests.exe' "$filter"
check fails "1" 1 1 "" 'Z:\t\mi_tests.exe' "$filter"
check crash_then_pass "139 0" 0 2 "TSuite.Case: crash at exit" 'Z:\t\mi_tests.exe' "$filter"
check crash_twice "139 139" 139 2 "TSuite.Case: crash at exit" 'Z:\t\mi_tests.exe' "$filter"
check crash_then_failure "139 1" 1 2 "TSuite.Case: crash at exit" 'Z:\t\mi_tests.exe' "$filter"
check hang_then_pass "hang 0" 0 2 "TSuite.Case: hang after the last test" 'Z:\t\mi_tests.exe' "$filter"
check hang_twice "hang hang" 124 2 "TSuite.Case: hang after the last test" 'Z:\t\mi_tests.exe' "$filter"
check crash_without_filter "139 0" 0 2 "standin.exe --record Z:\\log.txt: crash at exit" /build/standin.exe --record 'Z:\log.txt'

# A second test's rerun adds its line after the first one's.
appends="$work/appends"
mkdir -p "$appends"
cp "$work/crash_then_pass/wine-run" "$appends/wine-run"
for test in TFirst.Case TSecond.Case; do
  printf '139\n0\n' >"$appends/outcomes"
  rm -f "$appends/runs"
  sh "$launcher" "$appends/wine-run" mi_tests.exe --gtest_filter="$test" >/dev/null 2>&1
done
log=$(cat "$appends/exit-time-reruns.log")
if [ "$log" != $'TFirst.Case: crash at exit\nTSecond.Case: crash at exit' ]; then
  echo "FAILED appends: log '$log'"
  failures=$((failures + 1))
else
  echo "ok appends"
fi

[ "$failures" = 0 ]
