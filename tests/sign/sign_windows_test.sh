#!/usr/bin/env bash
# scripts/sign-windows.sh on a copy of the program, with a certificate made here: the signature verifies,
# signing again replaces it, and a timestamp server that does not answer leaves the file as it was.
# Usage: sign_windows_test.sh SIGN_SCRIPT PROGRAM.exe
set -euo pipefail
sign=$1 program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
    -subj "/CN=Tavik Test Publisher" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
exe="$work/Tavik Patch.exe"
cp "$program" "$exe"
verify() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" 2>&1; }

verify "$exe" >/dev/null && fail "the unsigned copy verifies"
bash "$sign" "$work/cert.pem" "$work/key.pem" "" "TavikPatch" "$exe" >/dev/null
verify "$exe" | grep -q "^Number of verified signatures: 1$" || fail "no valid signature: $(verify "$exe")"
bash "$sign" "$work/cert.pem" "$work/key.pem" "" "TavikPatch" "$exe" >/dev/null
verify "$exe" | grep -q "^Number of verified signatures: 1$" || fail "signing again did not replace the signature"

cp "$exe" "$work/before.exe"
if bash "$sign" "$work/cert.pem" "$work/key.pem" "http://127.0.0.1:9/" "TavikPatch" "$exe" 2>/dev/null; then
    fail "a timestamp server that does not answer was not reported"
fi
cmp -s "$exe" "$work/before.exe" || fail "a failed signing changed the file"
[ "$(ls "$work")" = "$(printf '%s\n' 'Tavik Patch.exe' before.exe cert.pem key.pem)" ] ||
    fail "a failed signing left files behind: $(ls "$work")"
echo "signed and verified"
