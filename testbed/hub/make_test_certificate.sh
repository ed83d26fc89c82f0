#!/usr/bin/env bash
# Makes a throw-away certificate authority and a server certificate for 127.0.0.1 and localhost
# signed by it, for the stand-in hub's HTTPS in tests:
#
#   testbed/hub/make_test_certificate.sh OUTPUT_FOLDER [rsa|ec]
#
# writes ca.pem (the authority the tests trust), ca.der (the same in DER, for a Windows store),
# server.pem (the server certificate followed by the authority) and server.key, and
# other-host.pem with other-host.key: a certificate of the same authority for another host name
# ("other.example"), which a client connecting to 127.0.0.1 must refuse. Nothing here is ever
# committed: run it at test time into a temporary folder. Keys are RSA 2048 by default (what every
# TLS stack takes); "ec" makes P-256 keys, much faster to generate, but not for wine clients: wine's
# certificate check refuses an ECDSA signature whose r or s has a leading zero byte (the
# authority's own or the server certificate's; about one authority in 40), and every HTTPS
# request then fails.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ] || { [ $# -eq 2 ] && [ "$2" != rsa ] && [ "$2" != ec ]; }; then
    echo "usage: $0 OUTPUT_FOLDER [rsa|ec]" >&2
    exit 2
fi
out=$1
# RSA key exchange encrypts with the server's key; an EC key only signs.
if [ "${2:-rsa}" = ec ]; then
    key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1)
    key_encipherment=""
else
    key=(-newkey rsa:2048)
    key_encipherment=",keyEncipherment"
fi
mkdir -p "$out"
cd "$out"
umask 077

openssl req -x509 "${key[@]}" -nodes -sha256 -days 2 \
    -keyout ca.key -out ca.pem -subj "/CN=Velmora Test Authority" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" >/dev/null 2>&1
# server_certificate NAME COMMON_NAME SUBJECT_ALT_NAMES: NAME.pem (certificate and authority) and
# NAME.key.
server_certificate() {
    local name=$1 common=$2 names=$3
    openssl req "${key[@]}" -nodes -sha256 \
        -keyout "$name.key" -out "$name.csr" -subj "/CN=$common" >/dev/null 2>&1
    cat > "$name.ext" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature${key_encipherment}
extendedKeyUsage=serverAuth
subjectAltName=$names
EXT
    openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 -days 2 \
        -extfile "$name.ext" -out "$name.crt" >/dev/null 2>&1
    cat "$name.crt" ca.pem > "$name.pem"
    rm -f "$name.csr" "$name.ext" "$name.crt"
    chmod 644 "$name.pem"
}

server_certificate server 127.0.0.1 "IP:127.0.0.1,DNS:localhost"
server_certificate other-host other.example "DNS:other.example"
openssl x509 -in ca.pem -outform DER -out ca.der
rm -f ca.key ca.srl
chmod 644 ca.pem ca.der
