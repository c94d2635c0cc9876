#!/usr/bin/env bash
# The main job, end to end: builds TavikPatch for a loopback publisher, makes the demo publisher
# (its manifest made and signed by TavikPublish with a demo key made here, which the program is built
# to trust), serves it with nginx, installs the program into a fresh package directory and lets it
# update that package.
#   bash scripts/demo.sh               a real window when $DISPLAY is set, else the launcher below
#   bash scripts/demo.sh --offscreen   unattended run ("Auto Update" and "Close on update" preset)
#   bash scripts/demo.sh --launcher    demo/launcher.py drives TavikPatch --check and --update (no window,
#                                      no display needed) and draws a progress bar from its JSON lines
#   bash scripts/demo.sh --screenshot  runs under Xvfb and saves build-demo/screenshot.png
# Nothing outside the repository's build-demo/ and a temporary directory is written; the program's
# settings go to a temporary XDG_CONFIG_HOME.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

mode=window
[ -n "${DISPLAY:-}" ] || mode=launcher
case ${1:-} in
"") ;;
--offscreen) mode=offscreen ;;
--launcher) mode=launcher ;;
--screenshot) mode=screenshot ;;
*) echo "usage: $0 [--offscreen|--launcher|--screenshot]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

# Keep the port of an earlier build while it is free, so the executable is not rebuilt each time.
build=$repo/build-demo
port=$(sed -n 's/^TAVIKPATCH_PUBLISHER_HOST:STRING=127\.0\.0\.1:\([0-9]*\)$/\1/p' \
    "$build/CMakeCache.txt" 2>/dev/null || true)
if [ -z "$port" ] || curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/"; then
    port=$(demo/serve.sh free-port)
fi
cmake -S . -B "$build" -G Ninja -DTAVIKPATCH_PUBLISHER_HOST="127.0.0.1:$port" \
    -DTAVIKPATCH_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target TavikPublish -j2
# The demo publisher signs its manifest with a key pair made here once per build directory (never
# kept in the repository); the program is built to trust its public half.
publish=$build/publisher/TavikPublish
key=$build/demo-publisher.key
[ -f "$key" ] && [ -f "$key.pub" ] || { rm -f "$key" "$key.pub"; "$publish" keygen "$key" >/dev/null; }
cmake -S . -B "$build" -DTAVIKPATCH_MANIFEST_PUBLIC_KEYS="$(cat "$key.pub")" >/dev/null
cmake --build "$build" --target TavikPatch TavikUnpack -j2

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    demo/serve.sh stop "$work/nginx"
    rm -rf "$work"
}
trap cleanup EXIT

TAVIK_PUBLISH=$publish demo/make-publisher.sh "$work/publisher" v1 "127.0.0.1:$port" "$key"
demo/serve.sh start "$work/publisher" "$port" "$work/nginx"

# The package as the players' archive and an earlier release leave it: the program, its patch command
# (which unpacks the .gz copies the manifest offers), a compressed file of the player's own, and a file
# the publisher has since withdrawn.
package=$work/package
mkdir -p "$package"
cp "$build/app/TavikPatch" "$package/TavikPatch"
cp "$build/unpack/TavikUnpack" "$package/TavikUnpack"
printf "the player's own notes\n" | gzip -n >"$package/notes.txt.gz"
printf 'withdrawn library\n' >"$package/old.dll"

export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
hive_dir=$XDG_CONFIG_HOME/TavikPatch
preset() { # AUTOUPDATE AUTOCLOSE
    mkdir -p "$hive_dir"
    printf '%s\r\n' "Windows Registry Editor Version 5.00" "" \
        '[HKEY_CURRENT_USER\Software\Velquist\AutoUpdate\TavikPatch\TfrmUpdater]' \
        '"AutoScan"="1"' "\"AutoUpdate\"=\"$1\"" "\"AutoClose\"=\"$2\"" "" >"$hive_dir/HKEY_CURRENT_USER.reg"
}

case $mode in
window)
    echo "Running $package/TavikPatch: press Update, then Close."
    "$package/TavikPatch"
    ;;
offscreen)
    preset 1 1
    QT_QPA_PLATFORM=offscreen timeout 60 "$package/TavikPatch"
    ;;
launcher)
    timeout 60 python3 demo/launcher.py "$package/TavikPatch"
    ;;
screenshot)
    preset 0 0
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    export DISPLAY=:$(cat "$work/display")
    QT_QPA_PLATFORM=xcb "$package/TavikPatch" &
    program=$!
    pids=("$program" "${pids[@]}")
    for _ in $(seq 1 200); do grep -q tavikversions.ini "$work/nginx/access.log" && break; sleep 0.05; done
    sleep 1
    xwd -root -display "$DISPLAY" | convert xwd:- -crop 347x258+1189+279 +repage png:"$build/screenshot.png"
    echo "Saved $build/screenshot.png"
    exit 0
    ;;
esac

# The patch command runs on its own once the program has closed; give it a moment.
if grep -q "Patch succeeded." "$package/update.log" 2>/dev/null; then
    for _ in $(seq 1 400); do [ -s "$package/unpack.log" ] && break; sleep 0.05; done
fi

echo
echo "=== the publisher's manifest, as the program checks it"
"$publish" verify --key "$key.pub" "$work/publisher/tavik/beta/tavikversions.ini" || true
echo
echo "=== update.log"
cat "$package/update.log" 2>/dev/null || echo "(none)"
echo
echo "=== package directory"
(cd "$package" && find . -type f ! -name TavikPatch ! -name TavikUnpack | sort | while read -r f; do
    printf '%-28s %8s bytes  %s\n' "${f#./}" "$(stat -c %s "$f")" "$(date -r "$f" '+%Y-%m-%d %H:%M:%S')"
done)
echo
echo "=== FILES.LST (installed versions)"
cat "$package/FILES.LST" 2>/dev/null || echo "(none)"
echo "=== unpack.log (patch command)"
cat "$package/unpack.log" 2>/dev/null || echo "(not run)"
