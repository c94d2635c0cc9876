#!/usr/bin/env bash
# Prints deb822 stanzas for source packages, one per enabled binary source of this machine's apt
# configuration (deb822 ".sources" files and one-line ".list" entries alike).
set -euo pipefail
shopt -s nullglob
for file in /etc/apt/sources.list.d/*.sources; do
    # A stanza ends at a blank line; keep those whose Types name "deb" and are not disabled.
    awk 'BEGIN { RS = ""; FS = "\n" }
        {
            deb = 0; enabled = 1; out = ""
            for (i = 1; i <= NF; i++) {
                line = $i
                if (line ~ /^#/) continue
                if (line ~ /^Types:/) { if (line ~ /[ \t]deb([ \t]|$)/) deb = 1; continue }
                if (line ~ /^Enabled:[ \t]*no/) enabled = 0
                out = out line "\n"
            }
            if (deb && enabled) printf "Types: deb-src\n%s\n", out
        }' "$file"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    # "deb [options] URI suite components..." -> the same as a stanza.
    awk '$1 == "deb" {
            i = 2; opts = ""
            if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
            signed = ""
            if (match(opts, /signed-by=[^] ]+/)) signed = substr(opts, RSTART + 10, RLENGTH - 10)
            comps = ""
            for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
            printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", $i, $(i + 1), comps
            if (signed != "") printf "Signed-By: %s\n", signed
            printf "\n"
        }' "$file"
done
