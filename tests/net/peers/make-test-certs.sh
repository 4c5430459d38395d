#!/usr/bin/env bash
# Throwaway certificates for the TLS tests, made in the folder given:
#   ca.pem               the test CA that signed the server's certificates
#   server.pem/.key      for localhost and 127.0.0.1
#   wrongname.pem/.key   signed by the same CA for another host name only
#   other-ca.pem         a CA that signed nothing the server shows
# EC keys keep the run short.
set -euo pipefail
dir=${1:?folder}
cd "$dir"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

ca() {  # name subject
    key "$1.key"
    openssl req -x509 -new -key "$1.key" -subj "$2" -days 2 -out "$1.pem" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}

leaf() {  # name subject subjectAltName
    key "$1.key"
    openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" > "$1.ext"
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
        -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
}

ca ca "/CN=Test CA"
ca other-ca "/CN=Other CA"
leaf server "/O=Test/CN=localhost" "DNS:localhost,IP:127.0.0.1"
leaf wrongname "/O=Test/CN=elsewhere.invalid" "DNS:elsewhere.invalid"
