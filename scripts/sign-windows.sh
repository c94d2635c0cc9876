#!/usr/bin/env bash
# Signs Windows executables in place with the publisher's code-signing certificate (Authenticode, SHA-256),
# so that downloads of them meet fewer of the system's warnings. A signature already there is replaced.
# Usage: sign-windows.sh CERTIFICATE KEY TIMESTAMP_URL DESCRIPTION FILE...
#   CERTIFICATE, KEY  PEM or DER files (the certificate file may hold the chain);
#   TIMESTAMP_URL     an RFC 3161 timestamp server, or "" for none (the signature then ends with the
#                     certificate's validity).
# A file that cannot be signed is left as it was, and the script fails.
set -euo pipefail
certificate=$1 key=$2 timestamp=$3 description=$4
shift 4
extra=()
[ -n "$timestamp" ] && extra+=(-ts "$timestamp")
for file in "$@"; do
    signed=$(mktemp "$file.signing-XXXXXX")
    trap 'rm -f "$signed"' EXIT
    rm -f "$signed" # osslsigncode writes the file itself
    if ! osslsigncode sign -certs "$certificate" -key "$key" -h sha256 -n "$description" "${extra[@]}" \
        -in "$file" -out "$signed" >/dev/null; then
        echo "sign-windows: cannot sign $file" >&2
        exit 1
    fi
    chmod --reference="$file" "$signed"
    mv "$signed" "$file"
    echo "signed $file"
done
