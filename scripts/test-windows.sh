#!/usr/bin/env bash
# Builds for Windows and runs the tests under Wine, in a Wine prefix made fresh for this run.
set -euo pipefail
cd "$(dirname "$0")/.."
# The launcher mode's signed case needs a TavikPublish that runs here: the Linux build's, when there is one.
extra=()
[ -x build/publisher/TavikPublish ] && extra+=("-DTAVIK_HOST_PUBLISH=$PWD/build/publisher/TavikPublish")
bash scripts/build-windows.sh "${extra[@]}"
prefix=$PWD/build-windows/wine-prefix
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
rm -rf "$prefix" "$prefix.lock"
start=$(date +%s)
# The dialogs' windows need a display; the prefix's X driver leaves them unmanaged (cmake/wine-run.sh).
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-windows --output-on-failure -j2
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
echo "Windows tests under $(wine --version): $(($(date +%s) - start)) s, Wine prefix creation included"
