#!/usr/bin/env bash
# The code-signing certificates of a test, demo or bench build tree, and the
# signing of files with them. Release packages are signed elsewhere, with the
# publisher's real certificate; nothing made here is ever committed.
#
#   signing.sh init BUILD_DIR
#       Creates, once, in BUILD_DIR/signing/ a test CA, the tree's publisher
#       (a code-signing leaf issued by that CA) and an unrelated "stranger"
#       publisher with a CA of its own. A second run finds them and changes
#       nothing. Prints the SHA-256 of the publisher certificate (lower-case
#       hex of its DER bytes), the value the build pins.
#   signing.sh sign BUILD_DIR IN.exe OUT.exe [publisher|stranger]
#       Writes OUT.exe, IN.exe with an Authenticode signature (SHA-256) of the
#       given publisher (default: publisher) and its CA in the signature.
#       Creates the certificates first when they are missing.
#
# Files in BUILD_DIR/signing/ (PEM unless named otherwise):
#   ca.pem ca.key                  the tree's test CA (self-signed)
#   publisher.pem publisher.key    the publisher, issued by ca.pem, codeSigning
#   publisher.p12                  the publisher's key and certificate with ca.pem
#   stranger-ca.pem stranger-ca.key, stranger.pem stranger.key stranger.p12
#                                  the same for the unrelated publisher
#   ca.der publisher.der stranger-ca.der stranger.der   the certificates in DER
#   ca.sha256 publisher.sha256 stranger.sha256           SHA-256 of the DER, hex
# The PKCS#12 files are protected by the password in signing/p12.pass.
set -euo pipefail

usage() {
  echo "usage: $0 init BUILD_DIR | $0 sign BUILD_DIR IN.exe OUT.exe [publisher|stranger]" >&2
  exit 2
}

# Lower-case hex SHA-256 of a DER file.
der_sha256() { openssl dgst -sha256 -r "$1" | cut -d' ' -f1; }

# make_ca DIR NAME SUBJECT: a self-signed CA certificate and key.
make_ca() {
  local dir=$1 name=$2 subject=$3
  openssl req -x509 -new -newkey rsa:2048 -nodes -sha256 -days 3650 \
    -subj "$subject" -keyout "$dir/$name.key" -out "$dir/$name.pem" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "subjectKeyIdentifier=hash" 2>/dev/null
}

# make_leaf DIR NAME SUBJECT CA: a code-signing certificate issued by CA, its
# key, and both with the CA certificate as PKCS#12.
make_leaf() {
  local dir=$1 name=$2 subject=$3 ca=$4 ext
  ext=$(mktemp "$dir/.ext.XXXXXX")
  cat >"$ext" <<'EOF'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
EOF
  openssl req -new -newkey rsa:2048 -nodes -sha256 -subj "$subject" \
    -keyout "$dir/$name.key" -out "$dir/$name.csr" 2>/dev/null
  openssl x509 -req -in "$dir/$name.csr" -CA "$dir/$ca.pem" -CAkey "$dir/$ca.key" \
    -set_serial "0x$(openssl rand -hex 8)" -days 1825 -sha256 -extfile "$ext" \
    -out "$dir/$name.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$dir/$name.key" -in "$dir/$name.pem" -certfile "$dir/$ca.pem" \
    -passout "file:$dir/p12.pass" -out "$dir/$name.p12"
  rm -f "$ext" "$dir/$name.csr"
}

# Creates the certificates of BUILD_DIR once; concurrent callers (parallel
# configures, package builds) wait for the first.
ensure_certificates() {
  local dir=$1/signing
  mkdir -p "$dir"
  exec 9>"$dir/.lock"
  flock 9
  if [ ! -s "$dir/publisher.sha256" ] || [ ! -s "$dir/stranger.sha256" ]; then
    local staging
    staging=$(mktemp -d "$dir/.new.XXXXXX")
    openssl rand -hex 16 >"$staging/p12.pass"
    make_ca "$staging" ca "/C=DE/O=Tradewell Test/CN=Tradewell Test Root CA"
    make_leaf "$staging" publisher "/C=DE/O=Tradewell Test/CN=Tradewell Test Publisher" ca
    make_ca "$staging" stranger-ca "/C=DE/O=Stranger Test/CN=Stranger Test Root CA"
    make_leaf "$staging" stranger "/C=DE/O=Stranger Test/CN=Stranger Test Publisher" stranger-ca
    for name in ca publisher stranger-ca stranger; do
      openssl x509 -in "$staging/$name.pem" -outform DER -out "$staging/$name.der"
    done
    for name in ca publisher stranger; do der_sha256 "$staging/$name.der" >"$staging/$name.sha256"; done
    chmod 600 "$staging"/*.key "$staging/p12.pass"
    # The hash files go last: they mark a complete set.
    mv -f "$staging"/*.pem "$staging"/*.key "$staging"/*.der "$staging"/*.p12 "$staging/p12.pass" "$dir/"
    mv -f "$staging"/*.sha256 "$dir/"
    rmdir "$staging"
  fi
  flock -u 9
}

[ $# -ge 2 ] || usage
command=$1
build=$2
mkdir -p "$build"
build=$(cd "$build" && pwd)

case "$command" in
  init)
    [ $# -eq 2 ] || usage
    ensure_certificates "$build"
    cat "$build/signing/publisher.sha256"
    ;;
  sign)
    [ $# -eq 4 ] || [ $# -eq 5 ] || usage
    in=$3 out=$4 who=${5:-publisher}
    case "$who" in publisher | stranger) ;; *) usage ;; esac
    [ -f "$in" ] || { echo "signing: no file $in" >&2; exit 1; }
    ensure_certificates "$build"
    dir=$build/signing
    mkdir -p "$(dirname "$out")"
    tmp="$out.signing.$$"
    rm -f "$tmp"
    if ! osslsigncode sign -pkcs12 "$dir/$who.p12" -readpass "$dir/p12.pass" -h sha256 \
        -n "Tradewell for PrestaShop" -in "$in" -out "$tmp" >"$tmp.log" 2>&1; then
      echo "signing: osslsigncode failed for $in:" >&2
      cat "$tmp.log" >&2
      rm -f "$tmp" "$tmp.log"
      exit 1
    fi
    rm -f "$tmp.log"
    mv -f "$tmp" "$out"
    ;;
  *) usage ;;
esac
