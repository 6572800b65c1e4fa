#!/usr/bin/env bash
# The release program's size against its budget: configures the release
# preset's settings in TREE (a placeholder publisher pin, which changes no
# byte of the size), builds TradewellSetup.exe there and prints its size, the
# sizes of its sections and the budget. Fails when the program is not below
# the budget. The size test and bench/run size run it.
# Usage: scripts/release-size.sh TREE [JOBS]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# Every asset included: ten banners, the logo, the skin, the legal texts, the
# manifest and the version information.
TRADEWELL_EXE_SIZE_BUDGET=655360

tree=${1:?usage: scripts/release-size.sh TREE [JOBS]}
jobs=${2:-6}
placeholder_pin=$(printf '0%.0s' {1..64})
cd "$TRADEWELL_ROOT"
cmake --preset release -B "$tree" -DTRADEWELL_PACKAGE_SIGNER_SHA256="$placeholder_pin" >/dev/null
cmake --build "$tree" -j"$jobs" --target TradewellSetup >/dev/null
exe="$tree/TradewellSetup.exe"
size=$(stat -c %s "$exe")

objdump=$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$tree/CMakeCache.txt")
"$objdump" -h "$exe" | while read -r index name bytes _; do
  [[ $index =~ ^[0-9]+$ ]] || continue
  name=${name#.}
  echo "exe_section_${name//[^A-Za-z0-9]/_}_bytes: $((16#$bytes))"
done
echo "exe_size_bytes: $size"
echo "exe_size_budget_bytes: $TRADEWELL_EXE_SIZE_BUDGET"
if [ "$size" -ge "$TRADEWELL_EXE_SIZE_BUDGET" ]; then
  echo "release-size: $exe has $size bytes, the budget is below $TRADEWELL_EXE_SIZE_BUDGET" >&2
  exit 1
fi
