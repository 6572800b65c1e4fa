#!/usr/bin/env bash
# The code-signing certificates of a test, demo or bench build tree, and the
# signing of files with them. Release packages are signed elsewhere, with the
# publisher's real certificate; nothing made here is ever committed.
#
#   signing.sh init BUILD_DIR
#       Creates, once, in BUILD_DIR/signing/ a test CA, the tree's publisher
#       (a code-signing leaf issued by that CA), two more certificates of the
#       publisher's key that no package may pass with (one expired, one for
#       server authentication) and an unrelated "stranger" publisher with a CA
#       of its own. A second run finds them and changes nothing. Prints the
#       SHA-256 of the publisher's SubjectPublicKeyInfo (lower-case hex of its
#       DER bytes), the value the build pins.
#   signing.sh sign BUILD_DIR IN.exe OUT.exe [WHO]
#       Writes OUT.exe, IN.exe with an Authenticode signature (SHA-256) of WHO
#       (publisher, publisher-expired, publisher-server or stranger; default
#       publisher) and its CA in the signature. Creates the certificates first
#       when they are missing.
#
# Files in BUILD_DIR/signing/ (PEM unless named otherwise):
#   ca.pem ca.key                  the tree's test CA (self-signed), valid since 2020
#   publisher.pem publisher.key    the publisher, issued by ca.pem, codeSigning
#   publisher-expired.pem          the publisher's key, codeSigning, valid only in 2021
#   publisher-server.pem           the publisher's key, serverAuth instead of codeSigning
#   stranger-ca.pem stranger-ca.key, stranger.pem stranger.key
#                                  the same as the CA and publisher for the unrelated publisher
#   WHO.p12                        each signer's key and certificate with its CA
#   NAME.der                       every certificate in DER
#   NAME.sha256                    SHA-256 of a certificate's DER, hex (ca, the
#                                  publisher's three, stranger)
#   NAME.spki.sha256               SHA-256 of a certificate's SubjectPublicKeyInfo
#                                  DER, hex (ca, publisher, stranger)
# The PKCS#12 files are protected by the password in signing/p12.pass. No
# certificate names a revocation list or an OCSP responder: a revocation check
# finds nothing to ask and nothing leaves the machine.
set -euo pipefail

usage() {
  echo "usage: $0 init BUILD_DIR | $0 sign BUILD_DIR IN.exe OUT.exe [publisher|publisher-expired|publisher-server|stranger]" >&2
  exit 2
}

# The hash files whose presence marks a complete set of certificates.
hash_files=(ca.sha256 publisher.sha256 publisher-expired.sha256 publisher-server.sha256 stranger.sha256
  ca.spki.sha256 publisher.spki.sha256 stranger.spki.sha256)

# quiet COMMAND...: runs COMMAND, showing its output only when it fails.
quiet() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || cat "$log" >&2
  rm -f "$log"
  return "$status"
}

# Lower-case hex SHA-256 of standard input.
sha256_hex() { openssl dgst -sha256 -r | cut -d' ' -f1; }

# ca_config DIR: the configuration of `openssl ca` in DIR, with an extension
# section per kind of certificate. `openssl ca` sets both ends of a validity
# period, which the expired certificate needs (`openssl x509 -req` of OpenSSL
# 3.0 only counts days from now).
ca_config() {
  local dir=$1
  mkdir -p "$dir/issued"
  : >"$dir/index.txt"
  cat >"$dir/ca.cnf" <<CONFIG
[ca]
default_ca = tree_ca
[tree_ca]
database = $dir/index.txt
new_certs_dir = $dir/issued
serial = $dir/serial
default_md = sha256
policy = any_subject
unique_subject = no
email_in_dn = no
[any_subject]
countryName = optional
organizationName = optional
commonName = supplied
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[code_signing_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[server_auth_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CONFIG
}

# new_key DIR NAME: an RSA key NAME.key.
new_key() { quiet openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1/$2.key"; }

# issue DIR NAME KEY CA SUBJECT EXTENSIONS VALIDITY...: the certificate
# NAME.pem of KEY.key, issued by CA (NAME itself: self-signed) with the
# extension section EXTENSIONS; VALIDITY are options of `openssl ca` (-days N,
# -startdate and -enddate).
issue() {
  local dir=$1 name=$2 key=$3 ca=$4 subject=$5 extensions=$6
  shift 6
  local issuer=(-cert "$dir/$ca.pem" -keyfile "$dir/$ca.key")
  [ "$ca" != "$name" ] || issuer=(-selfsign -keyfile "$dir/$key.key")
  quiet openssl req -new -key "$dir/$key.key" -subj "$subject" -out "$dir/$name.csr"
  quiet openssl ca -batch -notext -preserveDN -rand_serial -config "$dir/ca.cnf" "${issuer[@]}" \
    -extensions "$extensions" -in "$dir/$name.csr" -out "$dir/$name.pem" "$@"
  rm -f "$dir/$name.csr"
}

# p12 DIR NAME KEY CA: NAME.pem with the key KEY.key and the CA certificate.
p12() {
  quiet openssl pkcs12 -export -inkey "$1/$3.key" -in "$1/$2.pem" -certfile "$1/$4.pem" \
    -passout "file:$1/p12.pass" -out "$1/$2.p12"
}

# Creates the certificates of BUILD_DIR once; concurrent callers (parallel
# configures, package builds) wait for the first.
ensure_certificates() {
  local dir=$1/signing name complete=1
  mkdir -p "$dir"
  exec 9>"$dir/.lock"
  flock 9
  for name in "${hash_files[@]}"; do [ -s "$dir/$name" ] || complete=0; done
  if [ "$complete" -eq 0 ]; then
    local staging
    staging=$(mktemp -d "$dir/.new.XXXXXX")
    openssl rand -hex 16 >"$staging/p12.pass"
    ca_config "$staging"
    # The CA is older than the expired certificate it issued, as a real one is.
    new_key "$staging" ca
    issue "$staging" ca ca ca "/C=DE/O=Tradewell Test/CN=Tradewell Test Root CA" ca_ext \
      -startdate 20200101000000Z -days 3650
    new_key "$staging" publisher
    issue "$staging" publisher publisher ca "/C=DE/O=Tradewell Test/CN=Tradewell Test Publisher" code_signing_ext -days 1825
    issue "$staging" publisher-expired publisher ca "/C=DE/O=Tradewell Test/CN=Tradewell Test Publisher" \
      code_signing_ext -startdate 20210101000000Z -enddate 20220101000000Z
    issue "$staging" publisher-server publisher ca "/C=DE/O=Tradewell Test/CN=Tradewell Test Publisher" \
      server_auth_ext -days 1825
    new_key "$staging" stranger-ca
    issue "$staging" stranger-ca stranger-ca stranger-ca "/C=DE/O=Stranger Test/CN=Stranger Test Root CA" ca_ext \
      -startdate 20200101000000Z -days 3650
    new_key "$staging" stranger
    issue "$staging" stranger stranger stranger-ca "/C=DE/O=Stranger Test/CN=Stranger Test Publisher" code_signing_ext -days 1825
    for name in publisher publisher-expired publisher-server; do p12 "$staging" "$name" publisher ca; done
    p12 "$staging" stranger stranger stranger-ca
    for name in ca publisher publisher-expired publisher-server stranger-ca stranger; do
      openssl x509 -in "$staging/$name.pem" -outform DER -out "$staging/$name.der"
    done
    for name in ca publisher publisher-expired publisher-server stranger; do
      sha256_hex <"$staging/$name.der" >"$staging/$name.sha256"
    done
    for name in ca publisher stranger; do
      openssl x509 -in "$staging/$name.pem" -pubkey -noout | openssl pkey -pubin -outform DER | sha256_hex \
        >"$staging/$name.spki.sha256"
    done
    chmod 600 "$staging"/*.key "$staging/p12.pass"
    # The hash files go last: they mark a complete set.
    mv -f "$staging"/*.pem "$staging"/*.key "$staging"/*.der "$staging"/*.p12 "$staging/p12.pass" "$dir/"
    mv -f "$staging"/*.sha256 "$dir/"
    rm -rf "$staging"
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
    cat "$build/signing/publisher.spki.sha256"
    ;;
  sign)
    [ $# -eq 4 ] || [ $# -eq 5 ] || usage
    in=$3 out=$4 who=${5:-publisher}
    case "$who" in publisher | publisher-expired | publisher-server | stranger) ;; *) usage ;; esac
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
