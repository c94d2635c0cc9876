#!/bin/sh
# Patch command of the demo package (PatchCommand=unpack.sh). TavikPatch starts it from the package
# directory's path when it closes after saving compressed copies. It unpacks every "*.gz" whose
# plain file is missing or differs, gives the plain file the copy's time, and appends what it did
# to unpack.log. The copies stay, as after "gunzip -k".
# It is installed with the package (executable), not downloaded: a new download is not executable.
cd "$(dirname "$0")" || exit 1
log=unpack.log
echo "unpack.sh started" >>"$log"
find . -type f -name '*.gz' | sort | while IFS= read -r copy; do
    plain=${copy%.gz}
    name=${plain#./}
    if [ -f "$plain" ] && gzip -dc "$copy" | cmp -s - "$plain"; then
        echo "unchanged $name" >>"$log"
        continue
    fi
    # Unpack beside the target first, so a broken copy never replaces a working file.
    part="$plain.unpack-$$"
    if gzip -dc "$copy" >"$part" && touch -r "$copy" "$part" && mv -f "$part" "$plain"; then
        echo "unpacked $name" >>"$log"
    else
        rm -f "$part"
        echo "failed $name" >>"$log"
    fi
done
echo "unpack.sh finished" >>"$log"
