#!/usr/bin/env bash
# Builds for Windows and runs the tests under Wine, in a Wine prefix made fresh for this run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh
prefix=$PWD/build-windows/wine-prefix
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
rm -rf "$prefix" "$prefix.lock"
start=$(date +%s)
ctest --test-dir build-windows --output-on-failure -j2
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
echo "Windows tests under $(wine --version): $(($(date +%s) - start)) s, Wine prefix creation included"
