#!/bin/sh
# Runs one test exe through the tree's wine-run: wine-test.sh WINE_RUN EXE [ARGS].
# Wine 8 (32-bit) sometimes crashes itself with SIGSEGV while a process ends
# and another of its threads is being stopped; the Windows exit code is lost
# then, whatever the tests printed. A Windows program's own faults never show
# as a signal (they end with an NTSTATUS exit code), so exactly this status is
# Wine's: the exe runs once more and that run's result counts.
wine_run="$1"
shift
"$wine_run" "$@"
status=$?
if [ "$status" -eq 139 ]; then
  echo "wine-test: Wine crashed (SIGSEGV) while the process ended; running it once more" >&2
  exec "$wine_run" "$@"
fi
exit "$status"
