#!/bin/sh
# Runs one test case of a test exe against a real, nearly full file system: a
# tmpfs of SIZE mounted on FOLDER for the run, handed to the case as a Windows
# path in the environment variable VARIABLE (Wine sees the host file system as
# drive Z:). Mounting needs root; where it cannot be done the case is skipped
# (exit 77). A run in which the case skipped itself does not pass.
#   on-tiny-fs.sh WINE_RUN TEST_EXE FOLDER SIZE VARIABLE TEST_FILTER
set -u
wine_run=$1
test_exe=$2
folder=$3
size=$4
variable=$5
filter=$6
if [ "$(id -u)" != 0 ]; then
  echo "on-tiny-fs: not root, no tmpfs can be mounted"
  exit 77
fi
mkdir -p "$folder"
# A mount left behind by a run that was killed.
if mountpoint -q "$folder"; then umount "$folder"; fi
if ! mount -t tmpfs -o "size=$size,mode=0777" tradewell-tiny-fs "$folder" 2>/dev/null; then
  echo "on-tiny-fs: tmpfs cannot be mounted on $folder"
  exit 77
fi
# Lazily when a process of the prefix still has a file open there.
trap 'umount "$folder" 2>/dev/null || umount -l "$folder"' EXIT
log="$folder.log"
env "$variable=Z:$(printf '%s' "$folder" | tr / '\\')" \
  "$wine_run" "$test_exe" --gtest_filter="$filter" >"$log" 2>&1 </dev/null
status=$?
cat "$log"
if [ "$status" = 0 ] && ! grep -q "^\[       OK \] $filter" "$log"; then
  echo "on-tiny-fs: $filter did not run"
  exit 1
fi
exit "$status"
