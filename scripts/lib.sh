#!/usr/bin/env bash
# shellcheck disable=SC2034  # the settings here are read by the scripts that source this file
# Sourced by the scripts, the benchmarks and the package script: what more than
# one of them needs, defined once.

TRADEWELL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The Inno Setup compiler, fetched by scripts/setup.sh (never at test time) into
# a cache of the source tree that every build tree of it uses.
TRADEWELL_INNOSETUP_VERSION=6.4.1
# npm's integrity value of innosetup-6.4.1.tgz, so a changed upload is refused.
TRADEWELL_INNOSETUP_INTEGRITY=sha512-Bh/dNlyyFsFKBGoTf19n1msPnm4Njfb0CWVirw2CV1MSJXYy0ajRI+xjo/Yr9DtZFLLafhnwm1ZsxTu309F8lQ==
TRADEWELL_INNOSETUP_DIR="$TRADEWELL_ROOT/build/cache/innosetup-$TRADEWELL_INNOSETUP_VERSION"
TRADEWELL_ISCC="$TRADEWELL_INNOSETUP_DIR/bin/ISCC.exe"

# Prints the Windows path of a Unix path, through Wine's Z: drive. Wine reads an
# argument that starts with "/" as an option, so Windows programs get these.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Adds a command to the shell's EXIT trap, keeping what is there: the newest
# runs first, and every one runs even when an earlier one fails.
tradewell_on_exit() {
  local command="{ $1; } || true" previous
  previous=$(trap -p EXIT)
  if [ -n "$previous" ]; then
    eval "set -- $previous"
    command+=$'\n'"$3"
  fi
  trap -- "$command" EXIT
}
