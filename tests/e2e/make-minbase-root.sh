#!/usr/bin/env bash
# Makes ROOT, a minimal Debian (debootstrap --variant=minbase: no Qt, no libcurl, no X libraries) from
# the mirror and release this machine's apt sources name, for running the players' archive where none of
# the build's libraries are. Does nothing when ROOT is complete already (a marker file says so).
# Usage: make-minbase-root.sh ROOT   (needs root and debootstrap)
set -euo pipefail
root=$1
[ -f "$root/.tavik-minbase-complete" ] && exit 0
source=$(bash "$(dirname "$0")/../../scripts/derive-deb-src.sh" | awk '
    /^URIs:/ { uri = $2 }
    /^Suites:/ { suite = $2 }
    /^$/ { if (uri != "" && suite !~ /[-\/]/) { print uri, suite; exit } uri = ""; suite = "" }')
if [ -z "$source" ]; then
    echo "make-minbase-root: no Debian release found in the apt sources" >&2
    exit 1
fi
read -r mirror suite <<<"$source"
rm -rf "$root"
mkdir -p "$(dirname "$root")"
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$root.log" 2>&1 || {
    tail -20 "$root.log" >&2
    exit 1
}
touch "$root/.tavik-minbase-complete"
