#!/usr/bin/env bash
# The branding tool end to end, as a reseller uses it: both placements on
# copies of the product, read back with the product's own reader (the tool's
# --show), the signature that the certificate-table placement keeps and the
# appended one loses (osslsigncode with the tree's test CA), and the refusals
# with their exit codes.
# Usage: test-branding-tool.sh BUILD_DIR LOGO.png
set -euo pipefail
build=$(realpath "$1")
logo=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib.sh"
wine_run="$build/wine-run"
tool="$build/branding/TradewellBranding.exe"
product="$build/TradewellSetup.exe"
work="$build/branding-tool-test"
rm -rf "$work"
mkdir -p "$work"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run EXPECTED_EXIT LABEL ARGS...: the tool's exit code must be EXPECTED_EXIT;
# its standard output and error are kept in $work/LABEL.out and .err.
run() {
  local expected=$1 label=$2 code=0
  shift 2
  (cd "$work" && "$wine_run" "$tool" "$@" >"$work/$label.out" 2>"$work/$label.err") || code=$?
  [ "$code" -eq "$expected" ] || fail "$label: exit code $code, expected $expected; stderr: $(cat "$work/$label.err")"
}

name='Smith & Jones <Resellers>'
id='R-1234'
url='https://reseller.example/?a=1&b=2'
values=(--name "$name" --id "$id" --url "$url" --logo "$(winpath "$logo")")

# expect_branding LABEL FILE [NAME]: the product's reader finds the values and the logo's bytes.
expect_branding() {
  local label=$1 file=$2 expected_name=${3:-$name}
  run 0 "$label.show" --show "$(winpath "$file")" --save-logo "$(winpath "$work/$label.png")"
  local expected
  expected=$(printf 'branded: yes\ncompany_name: %s\ncobrand_id: %s\ncompany_url: %s\nabout_logo: %s bytes' \
    "$expected_name" "$id" "$url" "$(stat -c %s "$logo")")
  [ "$(tr -d '\r' <"$work/$label.show.out")" = "$expected" ] ||
    fail "$label: the reader shows $(cat "$work/$label.show.out")"
  cmp -s "$logo" "$work/$label.png" || fail "$label: the logo read back differs from the logo file"
}

verifies() { osslsigncode verify -CAfile "$build/signing/ca.pem" -in "$1" >"$1.verify" 2>&1; }

# expect_checksum FILE: the PE checksum in the header is the file's own, as the
# tool recomputes it for the bytes it added (osslsigncode prints a warning
# otherwise, signed or not).
expect_checksum() {
  ! osslsigncode verify -in "$1" 2>&1 | grep -q 'invalid PE checksum' || fail "$1: the PE checksum is wrong"
}

# The vendor's program carries the marker once and no branding.
[ "$(grep -a -o '@CobrandingCheckPoint@' "$product" | wc -l)" -eq 1 ] || fail "the product holds the marker other than once"
run 0 vendor --show "$(winpath "$product")"
grep -q '^branded: no' "$work/vendor.out" || fail "vendor: $(cat "$work/vendor.out")"

# Appended to an unsigned copy: the program's bytes come first, unchanged but
# for the checksum field of the optional header.
run 0 appended "${values[@]}" "$(winpath "$product")" "$(winpath "$work/appended.exe")"
checksum_field=$(($(od -An -tu4 -j60 -N4 "$product") + 24 + 64))
changed=$(cmp -l -n "$(stat -c %s "$product")" "$product" "$work/appended.exe" |
  awk -v first=$((checksum_field + 1)) '$1 < first || $1 > first + 3' | wc -l || true)
[ "$changed" -eq 0 ] || fail "appended: $changed bytes of the program changed"
expect_checksum "$work/appended.exe"
expect_branding appended "$work/appended.exe"
# A copy branded again carries the new values.
run 0 rebranded --name 'Second Reseller' --id "$id" --url "$url" --logo "$(winpath "$logo")" \
  "$(winpath "$work/appended.exe")" "$(winpath "$work/rebranded.exe")"
expect_branding rebranded "$work/rebranded.exe" 'Second Reseller'
# Signed after branding, as a reseller's own signature is added: the block is
# still found in front of the signature, which verifies.
bash "$root/scripts/signing.sh" sign "$build" "$work/appended.exe" "$work/appended-signed.exe" publisher
verifies "$work/appended-signed.exe" || fail "appended-signed: $(cat "$work/appended-signed.exe.verify")"
expect_branding appended-signed "$work/appended-signed.exe"

# A signed copy: inside the certificate table the signature stays valid,
# appended it is gone.
bash "$root/scripts/signing.sh" sign "$build" "$product" "$work/signed.exe" publisher
verifies "$work/signed.exe" || fail "signed: the fixture does not verify: $(cat "$work/signed.exe.verify")"
run 0 kept --keep-signature "${values[@]}" "$(winpath "$work/signed.exe")" "$(winpath "$work/kept.exe")"
verifies "$work/kept.exe" || fail "kept: the signature no longer verifies: $(cat "$work/kept.exe.verify")"
expect_checksum "$work/kept.exe"
[ $(($(stat -c %s "$work/kept.exe") % 8)) -eq 0 ] || fail "kept: the certificate table lost its 8-byte alignment"
expect_branding kept "$work/kept.exe"
run 0 signed-appended "${values[@]}" "$(winpath "$work/signed.exe")" "$(winpath "$work/signed-appended.exe")"
verifies "$work/signed-appended.exe" && fail "signed-appended: the signature still verifies after appending"
grep -q 'no longer verifies' "$work/signed-appended.err" || fail "signed-appended: no note about the lost signature"
expect_checksum "$work/signed-appended.exe"
expect_branding signed-appended "$work/signed-appended.exe"

# Refusals: the failures exit with 1 and say why, wrong arguments with 2 and the usage.
printf 'GIF89a' >"$work/not-a-png.png"
run 1 unsigned-kept --keep-signature "${values[@]}" "$(winpath "$product")" "$(winpath "$work/unsigned-kept.exe")"
grep -q 'no signature' "$work/unsigned-kept.err" || fail "unsigned-kept: $(cat "$work/unsigned-kept.err")"
run 1 marker --name 'A @CobrandingCheckPoint@ B' --id "$id" "$(winpath "$product")" "$(winpath "$work/marker.exe")"
grep -q 'marker' "$work/marker.err" || fail "marker: $(cat "$work/marker.err")"
run 1 not-png --name "$name" --id "$id" --logo "$(winpath "$work/not-a-png.png")" "$(winpath "$product")" "$(winpath "$work/x.exe")"
run 1 missing-input --name "$name" --id "$id" "$(winpath "$work/missing.exe")" "$(winpath "$work/x.exe")"
run 1 not-a-program --name "$name" --id "$id" "$(winpath "$work/not-a-png.png")" "$(winpath "$work/x.exe")"
for label in unsigned-kept marker not-png missing-input not-a-program; do
  [ ! -e "$work/$label.exe" ] || fail "$label: an output was written"
done
cp "$product" "$work/in-place.exe"
run 2 in-place "${values[@]}" "$(winpath "$work/in-place.exe")" "$(winpath "$work/in-place.exe")"
cmp -s "$product" "$work/in-place.exe" || fail "in-place: the input was changed"
run 2 no-arguments
run 2 no-id --name "$name" "$(winpath "$product")" "$(winpath "$work/x.exe")"
run 2 blank-url --name "$name" --id "$id" --url '' "$(winpath "$product")" "$(winpath "$work/x.exe")"
run 2 unknown-option --colour red "$(winpath "$product")" "$(winpath "$work/x.exe")"
run 2 one-file --name "$name" --id "$id" "$(winpath "$product")"
for label in no-arguments no-id blank-url unknown-option one-file in-place; do
  grep -q '^Usage:' "$work/$label.err" || fail "$label: no usage text"
done
[ ! -e "$work/x.exe" ] || fail "a refused command wrote an output"

if [ "$failures" -gt 0 ]; then
  echo "$failures checks failed (files in $work)" >&2
  exit 1
fi
echo "branding tool: all checks passed"
