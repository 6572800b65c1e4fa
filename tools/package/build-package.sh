#!/usr/bin/env bash
# Compiles the Inno Setup package of the stand-in application for one version.
#
#   build-package.sh VERSION OUTDIR WINE_RUN [STANDIN_EXE]
#
# VERSION      application version, e.g. 3.0.0
# OUTDIR       where PrestaShop_Tradewell_setup_<VERSION>.exe is written
# WINE_RUN     the build tree's wine-run wrapper
# STANDIN_EXE  the PrestaShop_Tradewell.exe to package; default
#              standin/<VERSION>/PrestaShop_Tradewell.exe beside WINE_RUN
#
# Prints the path of the package it wrote, signed with the publisher
# certificate of WINE_RUN's build tree. The Inno Setup compiler is the copy
# that scripts/setup.sh fetched into the source tree's cache: this script runs
# inside CTest, where nothing may reach the network, and never fetches it.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: $0 VERSION OUTDIR WINE_RUN [STANDIN_EXE]" >&2
  exit 2
fi
version=$1
mkdir -p "$2"
outdir=$(realpath "$2")
wine_run=$(realpath "$3")
tree=$(dirname "$wine_run")
standin=$(realpath "${4:-$tree/standin/$version/PrestaShop_Tradewell.exe}")
script_dir=$(cd "$(dirname "$0")" && pwd)
iss="$script_dir/TradewellStandIn.iss"

[ -f "$standin" ] || { echo "build-package: no stand-in at $standin (build the PrestaShop_Tradewell targets)" >&2; exit 1; }
[ -f "$TRADEWELL_ISCC" ] || {
  echo "build-package: the Inno Setup compiler $TRADEWELL_INNOSETUP_VERSION is missing at $TRADEWELL_ISCC (run scripts/setup.sh)" >&2
  exit 1
}

base="PrestaShop_Tradewell_setup_$version"
log="$outdir/$base.log"
rm -f "$outdir/$base.exe"
# Wine's services inherit the output of the first Wine process: keep it in a file,
# never on a pipe that CTest waits on.
if ! "$wine_run" "$(winpath "$TRADEWELL_ISCC")" /Q "/O$(winpath "$outdir")" "/DAppVer=$version" \
    "/DSourceExe=$(winpath "$standin")" "/DOutputBase=$base" "$(winpath "$iss")" </dev/null >"$log" 2>&1; then
  echo "build-package: ISCC failed for $version:" >&2
  cat "$log" >&2
  exit 1
fi
[ -f "$outdir/$base.exe" ] || { echo "build-package: ISCC wrote no $base.exe" >&2; cat "$log" >&2; exit 1; }
# The wizard runs only packages of the publisher it pins: sign with the build
# tree's publisher certificate (made by scripts/signing.sh, once per tree).
bash "$TRADEWELL_ROOT/scripts/signing.sh" sign "$tree" "$outdir/$base.exe" "$outdir/$base.exe" publisher
echo "$outdir/$base.exe"
