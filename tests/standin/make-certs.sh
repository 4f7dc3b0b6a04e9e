#!/usr/bin/env bash
# Makes the test CA and the stand-in's certificate for its host names:
#   make-certs.sh OUTPUT_DIR
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
[ -s leaf.pem ] && [ -s ca.pem ] && exit 0
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Kelvara test CA" \
  -keyout ca-key.pem -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=app.kelvara.test" -keyout leaf-key.pem -out leaf.csr 2>/dev/null
cat > leaf.ext <<'EXT'
basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:app.kelvara.test,DNS:other.kelvara.test,DNS:kelvara.test,DNS:foreign.test,DNS:localhost,IP:127.0.0.1
EXT
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 3650 \
  -extfile leaf.ext -out leaf.pem 2>/dev/null
chmod 600 ca-key.pem leaf-key.pem
