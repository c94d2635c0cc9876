#!/usr/bin/env bash
# Makes the demo publisher tree under OUTDIR: the manifest tavik/beta/tavikversions.ini and the
# package files it names. PE files are built with Debian's mingw-w64, so their version resources
# are real. VARIANT "v2" is the same publisher one release later: client.exe raised to 1.2.0.6
# and engine.dll withdrawn.
# The host (host:port) in the manifest's URLs comes from the third argument or $PUBLISHER_HOST.
# With SECRET_KEY_FILE (made by TavikPublish keygen) the publisher is a signed one: "TavikPublish make
# --out OUTDIR" makes the manifest (files, versions, .gz copies, checksums, notes, withdrawn files) from
# a release tree kept apart, and OUTDIR is exactly what it says to upload; "TavikPublish sign" signs the
# manifest there. The tool is $TAVIK_PUBLISH, else TavikPublish on the PATH. Without a key, the
# manifest is written by hand, unsigned, as publishers did before.
set -euo pipefail

usage() { echo "usage: $0 OUTDIR [v1|v2] [HOST:PORT] [SECRET_KEY_FILE]" >&2; exit 2; }
[ $# -ge 1 ] || usage
out=$1
variant=${2:-v1}
host=${3:-${PUBLISHER_HOST:-127.0.0.1:8080}}
# A signed publisher may serve https (PUBLISHER_SCHEME=https); an unsigned one is read over plain http.
scheme=${PUBLISHER_SCHEME:-http}
key=${4:-}
case $variant in v1 | v2) ;; *) usage ;; esac

# Odd seconds on purpose: file times on the client keep two-second resolution.
release1="2026-01-15 10:00:01 UTC"
release2="2026-02-20 08:30:03 UTC"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# pe NAME KIND(exe|dll) VERSION DESCRIPTION: a PE image whose file version is VERSION. The product
# version differs on purpose, so readers that mix the two up are caught.
pe() {
    local name=$1 kind=$2 version=$3 description=$4
    local commas=${version//./,}
    cat >"$work/$name.rc" <<RC
1 VERSIONINFO
FILEVERSION $commas
PRODUCTVERSION 9,9,9,9
FILETYPE $([ "$kind" = dll ] && echo 2 || echo 1)
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "FileDescription", "$description\\0"
      VALUE "FileVersion", "$version\\0"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
RC
    x86_64-w64-mingw32-windres "$work/$name.rc" -O coff -o "$work/$name.res.o"
    local flags=(-Os -s -Wl,--no-insert-timestamp)
    if [ "$kind" = dll ]; then
        printf 'int tavik_%s(void) { return %s; }\n' "${name%%.*}" "${version##*.}" >"$work/$name.c"
        flags+=(-shared)
    else
        printf 'int main(void) { return %s; }\n' "${version##*.}" >"$work/$name.c"
    fi
    x86_64-w64-mingw32-gcc "${flags[@]}" "$work/$name.c" "$work/$name.res.o" -o "$work/$name"
}

size() { stat -c %s "$1"; }

# The signed publisher: the release tree (one folder per group) in the work folder, out of the upload
# folder OUTDIR that make fills and leaves it as it was. v1 follows a release that still had old.dll;
# v2 follows v1 (made the same way first).
signed_publisher() {
    local publish=${TAVIK_PUBLISH:-TavikPublish} previous=$work/previous.ini
    local tree=$work/release notes=$work/notes manifest=$out/tavik/beta/tavikversions.ini
    local files=$tree/files extras=$tree/extras
    mkdir -p "$files/data/maps" "$extras/music" "$notes/files/data/maps" "$notes/extras/music"
    cp "$work/client.exe" "$work/engine.dll" "$work/launcher.exe" "$files/"
    [ "$variant" = v2 ] && rm "$files/engine.dll"
    cp "$work/world.dat" "$files/data/maps/world.dat"
    cp "$work/theme.ogg" "$extras/music/theme.ogg"
    # The files' times as the release leaves them; the upload folder links to them.
    find "$tree" -type f -exec touch -d "$release1" {} +
    touch -d "$client_time" "$files/client.exe"
    printf '%s\n' "${client_notes[@]%=}" >"$notes/files/client.exe.txt"
    [ "$variant" = v1 ] && echo "Sound engine 3.1" >"$notes/files/engine.dll.txt"
    echo "New northern coast" >"$notes/files/data/maps/world.dat.txt"
    echo "Main theme" >"$notes/extras/music/theme.ogg.txt"
    if [ "$variant" = v1 ]; then
        printf '[General]\r\nSerial=1\r\n[Group (default)]\r\nold.dll=10;1.0.0.0;old.dll\r\n' >"$previous"
    else
        PUBLISHER_SCHEME=$scheme bash "$0" "$work/v1" v1 "$host" "$key" >/dev/null
        cp "$work/v1/tavik/beta/tavikversions.ini" "$previous"
    fi
    "$publish" make --quiet --group "(default)=files" --group Extras=extras \
        --group-base-url "(default)=$scheme://$host/tavik/files/" \
        --group-base-url "Extras=$scheme://$host/tavik/extras/" \
        --patch-command TavikUnpack --gzip --notes "$notes" --previous "$previous" \
        --manifest-url "$scheme://$host/tavik/beta/tavikversions.ini" \
        --version 'data/maps/world.dat=2026-12-01' --version 'music/theme.ogg=2026-11-01' \
        --out "$out" "$tree"
    "$publish" sign --key "$key" "$manifest" >/dev/null
    # v2's upload holds only what v1's lacks: the document root is v1's with v2 uploaded over it.
    [ "$variant" = v2 ] && cp -rn "$work/v1/." "$out/"
    # The .gz copies are make's own new files; they take the times of the files they hold.
    find "$out" -name '*.gz' -exec touch -d "$release1" {} +
    find "$out/tavik/files" -name client.exe.gz -exec touch -d "$client_time" {} +
    touch -c -d "$client_time" "$manifest"
    echo "signed publisher $variant for $scheme://$host/ made in $out"
}

client_version=1.2.0.5
client_notes=("Fixes the crash when closing the map=" "Faster start-up=")
client_time=$release1
if [ "$variant" = v2 ]; then
    client_version=1.2.0.6
    client_notes=("Fixes the login timeout=")
    client_time=$release2
fi

pe client.exe exe "$client_version" "Tavik client"
pe engine.dll dll 3.1.4.1 "Tavik engine"
pe launcher.exe exe 2.0.0.1 "Tavik launcher"

# A data file: no version resource, so its version lives only in FILES.LST.
{
    echo "TAVIK WORLD MAP"
    for row in $(seq 1 64); do printf 'row %02d: coast plains hills forest\n' "$row"; done
} >"$work/world.dat"

printf 'OggS demo theme, not a real sound\n' >"$work/theme.ogg"

if [ -n "$key" ]; then
    signed_publisher
    exit 0
fi

files=$out/tavik/files
mkdir -p "$out/tavik/beta" "$files/data/maps" "$out/tavik/mirror" "$out/tavik/extras/music"
gzip -9 -n -c "$work/client.exe" >"$files/client.exe.gz"
touch -d "$client_time" "$files/client.exe.gz"
cp "$work/engine.dll" "$files/engine.dll"
cp "$work/launcher.exe" "$out/tavik/mirror/launcher.exe"
cp "$work/world.dat" "$files/data/maps/world.dat"
cp "$work/theme.ogg" "$out/tavik/extras/music/theme.ogg"

engine_entry="$(size "$files/engine.dll");3.1.4.1;engine.dll"
[ "$variant" = v2 ] && engine_entry=""

manifest=$out/tavik/beta/tavikversions.ini
{
    echo "; Tavik beta channel"
    echo "[General]"
    echo "BaseURL=http://$host/tavik/files/"
    echo "(default)_BaseURL="
    echo "Extras_BaseURL=http://$host/tavik/extras/"
    echo "PatchCommand=TavikUnpack"
    echo
    echo "[Groups]"
    echo "(default)=1"
    echo "Extras=0"
    echo
    echo "[Group (default)]"
    echo "client.exe=$(size "$files/client.exe.gz");$client_version;client.exe.gz"
    echo "engine.dll=$engine_entry"
    echo "data\\maps\\world.dat=$(size "$files/data/maps/world.dat");2026-12-01;data/maps/world.dat"
    echo "launcher.exe=$(size "$out/tavik/mirror/launcher.exe");2.0.0.1;http://$host/tavik/mirror/launcher.exe"
    echo "old.dll="
    echo
    echo "[Group Extras]"
    echo "music\\theme.ogg=$(size "$out/tavik/extras/music/theme.ogg");2026-11-01;music/theme.ogg"
    echo
    echo "[Update (default) client.exe]"
    printf '%s\n' "${client_notes[@]}"
    echo
    echo "[Update (default) engine.dll]"
    echo "Sound engine 3.1="
    echo
    echo "[Update (default) data\\maps\\world.dat]"
    echo "New northern coast="
    echo
    echo "[Update Extras music\\theme.ogg]"
    echo "Main theme="
} | sed 's/$/\r/' >"$manifest"

for file in "$files/engine.dll" "$files/data/maps/world.dat" "$out/tavik/mirror/launcher.exe" \
    "$out/tavik/extras/music/theme.ogg"; do
    touch -d "$release1" "$file"
done
touch -d "$([ "$variant" = v2 ] && echo "$release2" || echo "$release1")" "$manifest"
echo "publisher $variant for http://$host/ made in $out"
