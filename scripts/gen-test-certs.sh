#!/usr/bin/env bash
# Makes a throw-away test CA and server certificates under DIR (default build-test/test-certs):
#   ca.pem / ca.key          the test CA (built into test builds as an extra root)
#   server.pem / server.key  leaf for localhost and 127.0.0.1, signed by the test CA
#   other.pem / other.key    leaf for another name only (wrong.example), signed by the test CA
#   rogue-ca.pem, rogue.pem / rogue.key   a leaf for localhost/127.0.0.1 from an unknown CA
# Idempotent: existing files are kept, so a rebuild does not change the embedded CA.
set -euo pipefail
DIR=${1:-build-test/test-certs}
mkdir -p "$DIR"
cd "$DIR"
[ -f ca.pem ] && [ -f server.pem ] && [ -f other.pem ] && [ -f rogue.pem ] && exit 0

make_ca() {  # name subject
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
    -subj "/CN=$2" -keyout "$1.key" -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
make_leaf() {  # name ca san
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$1" \
    -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 3650 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
make_ca ca "scanner-tui test CA"
make_ca rogue-ca "unknown test CA"
make_leaf server ca "DNS:localhost,IP:127.0.0.1"
make_leaf other ca "DNS:wrong.example"
make_leaf rogue rogue-ca "DNS:localhost,IP:127.0.0.1"
echo "gen-test-certs: made test certificates in $DIR"
