#!/usr/bin/env bash
# Builds the native sanitizer and fuzzing tree (fuzz/, clang++-14 with
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer) and runs each fuzz
# target for FUZZ_SECONDS seconds (default 60), starting from its seed corpus
# fuzz/corpus/<target>. Fails when a target finds a crash, a leak, undefined
# behaviour, a slow input or an allocation beyond bounds; prints each target's
# executions per second. What a run finds stays in the build tree: new inputs
# in work/<target>, the input that failed in artifacts/<target>/, the output in
# logs/<target>.log.
#
# Usage: scripts/fuzz.sh [--build-only | --run-only] [TARGET...]
#   no target: all of them. --build-only builds, --run-only runs a built tree.
# FUZZ_BUILD_DIR: the build tree (default build/fuzz), so that several trees
# (the test suite's among them) run side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

build="${FUZZ_BUILD_DIR:-$TRADEWELL_ROOT/build/fuzz}"
seconds="${FUZZ_SECONDS:-60}"
all=(format server_error command_line charsets percent_encoding json strings cobranding_block style_file)

build_step=true run_step=true
case "${1:-}" in
  --build-only) run_step=false; shift ;;
  --run-only) build_step=false; shift ;;
esac
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for target in "${targets[@]}"; do
  [[ " ${all[*]} " == *" $target "* ]] || { echo "fuzz: no target $target (known: ${all[*]})" >&2; exit 2; }
done
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || { echo "fuzz: FUZZ_SECONDS must be a number of seconds" >&2; exit 2; }

if $build_step; then
  command -v clang++-14 >/dev/null || { echo "fuzz: clang++-14 is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
fi
$run_step || exit 0

failed=()
for target in "${targets[@]}"; do
  work="$build/work/$target" artifacts="$build/artifacts/$target" log="$build/logs/$target.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  # New inputs go to the work folder, the first one named: the committed seeds
  # stay as they are. One input may take 10 s and 256 MiB at most; the outer
  # time-out only catches a fuzzer that hangs itself.
  if timeout $((seconds + 60)) "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -malloc_limit_mb=256 -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$target" \
      >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "fuzz: $target: ${runs:-?} runs in ${seconds} s, ${rate:-?} exec/s"
  else
    echo "fuzz: $target FAILED (output in $log, input in $artifacts/):" >&2
    # libFuzzer ends its output with the finding, its stack and the input.
    tail -n 60 "$log" >&2
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}" >&2
  exit 1
fi
