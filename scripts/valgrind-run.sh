#!/usr/bin/env bash
# One full update run of the real executable under valgrind's memcheck: a small publisher on loopback
# (python3's http.server), a fresh package directory, the settings hive preset to scan, update and
# close by themselves, the offscreen platform. Prints memcheck's summary and fails on memory errors or
# on memory definitely lost in our own code. The log stays in build-valgrind/memcheck.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-valgrind
work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIKPATCH_BUILD_TESTS=OFF \
    -DTAVIKPATCH_PUBLISHER_HOST="127.0.0.1:$port" >/dev/null
cmake --build "$build" -j2 --target TavikPatch

# The publisher: a manifest with a plain file, a file in a subdirectory, a compressed copy, a withdrawn
# file and release notes.
site=$work/site
files=$site/tavik/files
mkdir -p "$site/tavik/beta" "$files/data"
printf 'Read me, version 1.0\r\n' >"$files/readme.txt"
head -c 20000 /dev/urandom >"$files/data/level1.map"
printf 'packed contents\n' | gzip -9 -n >"$files/packed.dat.gz"
size() { stat -c %s "$1"; }
cat >"$site/tavik/beta/tavikversions.ini" <<INI
[General]
BaseURL=http://127.0.0.1:$port/tavik/files/
PatchCommand=unpack.sh
[Groups]
(default)=1
[Group (default)]
readme.txt=$(size "$files/readme.txt");1.0;readme.txt
data\\level1.map=$(size "$files/data/level1.map");1.0;data/level1.map
packed.dat=$(size "$files/packed.dat.gz");2.0;packed.dat.gz
old.dll=
[Update (default) readme.txt]
A new read-me=
INI
python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 50); do
    curl -sf "http://127.0.0.1:$port/tavik/beta/tavikversions.ini" >/dev/null && break
    sleep 0.1
done

# The package: the executable, the patch command it starts when it closes, a file to withdraw.
package=$work/package
mkdir -p "$package"
cp "$build/app/TavikPatch" "$package/"
printf '#!/bin/sh\ntouch "$(dirname "$0")/unpacked"\n' >"$package/unpack.sh"
chmod +x "$package/unpack.sh"
echo old >"$package/old.dll"

export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
mkdir -p "$XDG_CONFIG_HOME/TavikPatch"
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_CURRENT_USER\Software\Velquist\AutoUpdate\TavikPatch\TfrmUpdater]' \
    '"AutoScan"="1"' '"AutoUpdate"="1"' '"AutoClose"="1"' '' >"$XDG_CONFIG_HOME/TavikPatch/HKEY_CURRENT_USER.reg"

log=$build/memcheck.log
status=0
QT_QPA_PLATFORM=offscreen timeout 900 valgrind --leak-check=full --show-leak-kinds=definite \
    --errors-for-leak-kinds=definite --num-callers=40 --error-exitcode=99 --log-file="$log" \
    "$package/TavikPatch" || status=$?
sed -n '/HEAP SUMMARY/,$p' "$log"

# The run itself must have done its work.
for file in readme.txt data/level1.map packed.dat.gz update.log FILES.LST; do
    [ -f "$package/$file" ] || { echo "valgrind run: $file missing after the update"; status=1; }
done
[ ! -e "$package/old.dll" ] || { echo "valgrind run: the withdrawn old.dll is still there"; status=1; }
echo "valgrind run: exit status $status, $(grep -c 'definitely lost in' "$log" || true) definitely lost blocks"
exit "$status"
