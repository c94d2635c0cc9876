#!/usr/bin/env bash
# Saves docs/screenshot-windows.png: the native "Software Update" dialog of TavikPatch.exe under Wine,
# after a scan of the demo publisher. Uses the end-to-end build of a Windows build directory (default
# build-windows; its TavikPatchE2E target is built first), its Wine prefix, nginx on the build's loopback
# port and a private Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
cmake --build "$build" --target TavikPatchE2E
port=$(sed -n 's/^TAVIKPATCH_E2E_PORT:STRING=//p' "$build/CMakeCache.txt")
wine_run=$PWD/$build/wine-run.sh
key='HKCU\Software\Velquist\AutoUpdate\TavikPatch.exe\TfrmUpdater'
work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
cleanup() {
    [ -n "${program:-}" ] && kill "$program" 2>/dev/null || true
    demo/serve.sh stop "$work/nginx" || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    "$wine_run" reg delete "$key" /f >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

demo/make-publisher.sh "$work/publisher" v1 "127.0.0.1:$port" >/dev/null
demo/serve.sh start "$work/publisher" "$port" "$work/nginx"
mkdir "$work/package"
cp "$build/tests/e2e/TavikPatchE2E.exe" "$work/package/TavikPatch.exe"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
# Scan on start, wait for the user; a place on the screen with room around it.
for value in AutoScan:REG_SZ:1 AutoUpdate:REG_SZ:0 AutoClose:REG_SZ:0 Left:REG_DWORD:40 Top:REG_DWORD:40; do
    IFS=: read -r name type data <<<"$value"
    "$wine_run" reg add "$key" /v "$name" /t "$type" /d "$data" /f >/dev/null 2>&1
done
DISPLAY=$display "$wine_run" "$work/package/TavikPatch.exe" >/dev/null 2>&1 &
program=$!
for _ in $(seq 100); do
    [ -f "$work/package/MANIFEST.LST" ] && [ -s "$work/package/MANIFEST.LST" ] && break
    sleep 0.2
done
sleep 2
geometry=$(xwininfo -display "$display" -name "Software Update")
x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$geometry")
y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$geometry")
w=$(sed -n 's/.*Width: *//p' <<<"$geometry")
h=$(sed -n 's/.*Height: *//p' <<<"$geometry")
mkdir -p docs
import -display "$display" -window root -crop "$((w + 20))x$((h + 20))+$((x - 10))+$((y - 10))" +repage \
    docs/screenshot-windows.png
echo "docs/screenshot-windows.png: the dialog at ${w}x${h}"
