#!/usr/bin/env bash
# Links a 32-bit MinGW program so that --gc-sections removes unused functions
# for real. GCC gives each function's DWARF unwind record (FDE) a section of
# its own, .eh_frame$<function>, beside .text$<function>; GNU ld for PE keeps
# every .eh_frame section whatever the functions' fate (KEEP in its built-in
# script), and each record refers to its function, so no function with a
# record is ever removed. Unwinding needs the records of the functions that
# run, and only those:
#   1. one link prints ld's built-in script, exactly as it applies to this
#      command line;
#   2. a trial link with that script minus the KEEP on .eh_frame removes every
#      section no code or data refers to, records left out; the language-
#      specific tables (.gcc_except_table, kept by the script) and the
#      personality routine stay in as if a record pointed at them;
#   3. the real link keeps the records of the functions that the trial kept
#      and those of the objects that have one record section for all their
#      functions, and drops all other records. A record refers to its
#      function by name, so a record kept in one object can keep a function
#      of the same name in another (a local one) that the trial removed; the
#      real link is repeated with the records of those functions too, until
#      every function it keeps has its record, or fails.
# Usage: link-unwind-gc.sh <work folder> <link command line>   (as CMake's RULE_LAUNCH_LINK)
set -euo pipefail

work=$1
shift
command=("$@")
output=""
for ((i = 0; i < ${#command[@]}; i++)); do
  if [ "${command[i]}" = "-o" ]; then output=${command[i + 1]}; fi
done
# CMake launches the other steps of its link rule (archiving the objects)
# the same way.
if [ -z "$output" ]; then exec "${command[@]}"; fi
rm -rf "$work"
mkdir -p "$work"
# The trial links write their program into the work folder.
trial=()
for ((i = 0; i < ${#command[@]}; i++)); do
  if [ "${command[i]}" = "-o" ]; then
    trial+=(-o "$work/trial.exe")
    ((i += 1))
  else
    trial+=("${command[i]}")
  fi
done

"${trial[@]}" -Wl,--verbose > "$work/verbose.txt"
sed -n '/^==================================================$/,/^==================================================$/p' "$work/verbose.txt" \
  | sed '1d;$d' > "$work/builtin.ld"
if ! grep -q 'KEEP *(\*(\.eh_frame\*))' "$work/builtin.ld"; then
  echo "link-unwind-gc.sh: ld's built-in script does not keep .eh_frame as expected" >&2
  exit 2
fi
sed 's/KEEP *(\*(\.eh_frame\*))/*(.eh_frame*)/' "$work/builtin.ld" > "$work/trial.ld"

"${trial[@]}" -Wl,-T,"$work/trial.ld" -Wl,--print-gc-sections -Wl,-Map,"$work/trial.map" \
  -Wl,--undefined,___gxx_personality_v0 2> "$work/trial-gc.txt"

# The names of the functions' sections (.text$<function>) that a link kept,
# from its map.
kept_functions() {
  sed -n '/^Linker script and memory map/,$p' "$1" | sed -n 's/^ \.text[^ $]*\$\([^ ]*\).*/\1/p' | sort -u
}
kept_functions "$work/trial.map" > "$work/kept.txt"

# The real link, and again with the records of the functions it kept beyond
# the trial's until it keeps the record of every function it keeps.
for attempt in 1 2 3 4 5; do
  {
    sed -n '1,/^ *KEEP *(\*(\.eh_frame\*))/p' "$work/builtin.ld" | sed '$d'
    echo "    KEEP(*(.eh_frame))"
    sed 's/.*/    KEEP(*(.eh_frame$&))/' "$work/kept.txt"
    echo "    *(.eh_frame*)"
    sed -n '/^ *KEEP *(\*(\.eh_frame\*))/,$p' "$work/builtin.ld" | sed '1d'
  } > "$work/final.ld"
  "${command[@]}" -Wl,-T,"$work/final.ld" -Wl,--print-gc-sections -Wl,-Map,"$work/final.map" 2> "$work/final-gc.txt"
  kept_functions "$work/final.map" > "$work/final-kept.txt"
  sed -n "s/^.*: removing unused section '\.eh_frame\$\([^']*\)' in file .*/\1/p" "$work/final-gc.txt" | sort -u \
    > "$work/final-dropped.txt"
  comm -12 "$work/final-kept.txt" "$work/final-dropped.txt" > "$work/missing.txt"
  if [ ! -s "$work/missing.txt" ]; then exit 0; fi
  sort -u "$work/kept.txt" "$work/missing.txt" -o "$work/kept.txt"
done
echo "link-unwind-gc.sh: $output keeps functions without their unwind records:" >&2
cat "$work/missing.txt" >&2
rm -f "$output"
exit 1
