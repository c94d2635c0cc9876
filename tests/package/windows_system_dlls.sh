#!/usr/bin/env bash
# The players' Windows programs need nothing beside them: every DLL they import is one Windows itself
# has (Wine's own implementations of the system's DLLs serve as the list). A keyless program carries no
# libcurl (its transport is the plain one); a signed one has it linked in, not beside it.
#   windows_system_dlls.sh OBJDUMP SYSTEM_DLL_FOLDER keyless:PROGRAM.exe|signed:PROGRAM.exe ...
set -euo pipefail
objdump=$1
system=$2
shift 2
failed=0
for entry in "$@"; do
    kind=${entry%%:*}
    program=${entry#*:}
    while read -r dll; do
        if [ -z "$(find "$system" -maxdepth 1 -iname "$dll" -print -quit)" ]; then
            echo "FAIL: $(basename "$program") needs $dll, which is no system DLL" >&2
            failed=1
        fi
    done < <("$objdump" -p "$program" | sed -n 's/^\s*DLL Name: //p')
    # libcurl's Schannel messages are in every build of it that speaks https.
    curl=$(grep -c -a "schannel: " "$program" || true)
    if [ "$kind" = keyless ] && [ "$curl" != 0 ]; then
        echo "FAIL: the keyless $(basename "$program") holds libcurl" >&2
        failed=1
    elif [ "$kind" = signed ] && [ "$curl" = 0 ]; then
        echo "FAIL: the signed $(basename "$program") holds no libcurl; the check would see none" >&2
        failed=1
    fi
done
exit $failed
