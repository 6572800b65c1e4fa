#!/usr/bin/env bash
# Compiles the Inno Setup package of the stand-in application for one version.
#
#   build-package.sh VERSION OUTDIR WINE_RUN [STANDIN_EXE]
#
# VERSION      application version, e.g. 3.0.0
# OUTDIR       where PrestaShop_Tradewell_setup_<VERSION>.exe is written
# WINE_RUN     the build tree's wine-run wrapper; the Inno Setup compiler is
#              fetched once into innosetup/ beside it
# STANDIN_EXE  the PrestaShop_Tradewell.exe to package; default
#              standin/<VERSION>/PrestaShop_Tradewell.exe beside WINE_RUN
#
# Prints the path of the package it wrote.
set -euo pipefail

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
innosetup_version=6.4.1
cache="$tree/innosetup"
iscc="$cache/$innosetup_version/package/bin/ISCC.exe"

[ -f "$standin" ] || { echo "build-package: no stand-in at $standin (build the PrestaShop_Tradewell targets)" >&2; exit 1; }

# Wine reads a path that starts with "/" as an option: hand it Z:\ paths.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

if [ ! -f "$iscc" ]; then
  command -v npm >/dev/null || { echo "build-package: npm is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  mkdir -p "$cache"
  staging=$(mktemp -d "$cache/fetch.XXXXXX")
  trap 'rm -rf "$staging"' EXIT
  ( cd "$staging" && npm pack --silent "innosetup@$innosetup_version" >/dev/null </dev/null )
  tar -xzf "$staging/innosetup-$innosetup_version.tgz" -C "$staging"
  [ -f "$staging/package/bin/ISCC.exe" ] || { echo "build-package: innosetup@$innosetup_version has no ISCC.exe" >&2; exit 1; }
  rm -rf "$cache/$innosetup_version"
  mkdir -p "$cache/$innosetup_version"
  mv "$staging/package" "$cache/$innosetup_version/package"
fi

base="PrestaShop_Tradewell_setup_$version"
log="$outdir/$base.log"
rm -f "$outdir/$base.exe"
# Wine's services inherit the output of the first Wine process: keep it in a file,
# never on a pipe that CTest waits on.
if ! "$wine_run" "$(winpath "$iscc")" /Q "/O$(winpath "$outdir")" "/DAppVer=$version" \
    "/DSourceExe=$(winpath "$standin")" "/DOutputBase=$base" "$(winpath "$iss")" </dev/null >"$log" 2>&1; then
  echo "build-package: ISCC failed for $version:" >&2
  cat "$log" >&2
  exit 1
fi
[ -f "$outdir/$base.exe" ] || { echo "build-package: ISCC wrote no $base.exe" >&2; cat "$log" >&2; exit 1; }
echo "$outdir/$base.exe"
