#!/usr/bin/env bash
# Runs a Windows program under Wine in the given prefix, creating the prefix first when it is missing
# (once, under a lock, so tests started side by side wait for it). The time zone has daylight saving
# time, so the file-time tests see a repeated hour.
# Usage: wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all TZ=Europe/Berlin
# No Mono or Gecko install prompt while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
# A prefix is ready once it is also configured (the marker comes last).
if [ ! -f "$prefix/.tavik-ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -f "$prefix/.tavik-ready" ]; then
        wineboot -i >/dev/null 2>&1
        # Windows the window manager does not manage: hiding one is immediate, not a 2 s wait.
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
        # Wine's own fonts, so the dialogs' faces and metrics do not depend on the host's fonts.
        cp /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
        # The registry reaches the prefix's files when the server ends.
        wineserver -w
        touch "$prefix/.tavik-ready"
    fi
    flock -u 9
fi
exec wine "$@"
