#!/bin/sh
# Runs the downloader's full-disk case against a real file system: a tmpfs of
# 64 KiB mounted in the build tree for the run. Mounting needs root; where it
# cannot be done the case is skipped (exit 77).
#   tiny-fs.sh WINE_RUN TEST_EXE FOLDER
set -u
wine_run=$1
test_exe=$2
folder=$3
if [ "$(id -u)" != 0 ]; then
  echo "tiny-fs: not root, no tmpfs can be mounted"
  exit 77
fi
mkdir -p "$folder"
# A mount left behind by a run that was killed.
if mountpoint -q "$folder"; then umount "$folder"; fi
if ! mount -t tmpfs -o size=64k tradewell-tiny-fs "$folder" 2>/dev/null; then
  echo "tiny-fs: tmpfs cannot be mounted on $folder"
  exit 77
fi
trap 'umount "$folder"' EXIT
log="$folder.log"
# Wine sees the whole host file system as drive Z:.
TRADEWELL_TINY_FS_DIR="Z:$(printf '%s' "$folder" | tr / '\\')" \
  "$wine_run" "$test_exe" --gtest_filter=TDownloaderTest.WriteFailure_OnARealFullFileSystem >"$log" 2>&1
status=$?
cat "$log"
# A run that skipped the case (no folder seen) must not pass as a success.
if [ "$status" = 0 ] && ! grep -q '^\[       OK \] TDownloaderTest.WriteFailure_OnARealFullFileSystem' "$log"; then
  echo "tiny-fs: the case did not run"
  exit 1
fi
exit "$status"
