#!/usr/bin/env bash
# The release preset's addresses: each of the package, the redirector and the
# analytics service is refused in plain http:// (anyone on the way could swap
# the package or read what goes to analytics), unless it is on this machine.
# Configures the preset in TREE for each case and checks what CMake says.
# Usage: tests/settings/release-addresses.sh TREE
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=${1:?usage: release-addresses.sh TREE}
placeholder_pin=$(printf '0%.0s' {1..64})
failures=0

# configure EXPECTED VARIABLE VALUE: EXPECTED is "refused" or "accepted".
configure() {
  local expected=$1 variable=$2 value=$3 output status=0
  rm -rf "$tree"
  output=$(cmake --preset release -B "$tree" -DTRADEWELL_PACKAGE_SIGNER_SHA256="$placeholder_pin" \
    "-D$variable=$value" 2>&1) || status=$?
  local refused=no
  [[ $status -ne 0 && $output == *"$variable must be an https:// address"* ]] && refused=yes
  if [[ ($expected == refused && $refused == no) || ($expected == accepted && $status -ne 0) ]]; then
    echo "FAIL: $variable=$value should be $expected:" >&2
    echo "$output" | tail -5 >&2
    failures=$((failures + 1))
  else
    echo "ok: $variable=$value $expected"
  fi
}

configure refused TRADEWELL_SETUP_PACKAGE_URL http://download.example.com/setup.exe
configure refused TRADEWELL_PRODUCT_URL http://www.example.com
configure refused TRADEWELL_GA4_BASE_URL HTTP://www.google-analytics.com
configure refused TRADEWELL_SETUP_PACKAGE_URL http://127.0.0.1.example.com/setup.exe
configure accepted TRADEWELL_SETUP_PACKAGE_URL http://127.0.0.1:18080/setup.exe
configure accepted TRADEWELL_SETUP_PACKAGE_URL https://download.example.com/setup.exe
rm -rf "$tree"
exit $((failures > 0))
