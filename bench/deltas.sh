#!/usr/bin/env bash
# The deltas part of the benchmarks (bench/run.sh runs it; alone: bash bench/deltas.sh BUILD WORK RUNS).
# Writes the section "## Deltas" of bench/RESULTS.md, replacing the one there:
#   - patch bytes for a 64 MiB file with 32 scattered runs of 16 KiB replaced, per average chunk size,
#     against casync (Debian's package, its default chunking): its real extract --seed over HTTP from
#     nginx, counted in nginx's access log
#   - the new chunk data in release 2's upload folder (TavikPublish make --previous --chunk-store)
#   - a first install from chunks (--chunks-only) against the .gz copy, on compressible data
#   - a 1 GiB file rebuilt from its old copy (32 runs of 16 KiB new) against sha256sum of it; peak memory
#   - TavikPublish make --out (chunks on) of a 1 GiB tree against sha256sum of it
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?build dir}") work=$(realpath -m "${2:?work dir}/deltas") runs=${3:-3}
bench=$build/bench/bench_deltas publish=$build/publisher/TavikPublish
mkdir -p "$work"
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l; }
mib() { echo "scale=2; $1 / 1048576" | bc -l; }
rows=()
row() { rows+=("| $1 | $2 | $3 |"); }

echo "== deltas: fixtures ($work)"
[ -f "$work/new64" ] || python3 "$root/bench/make-delta-fixture.py" "$work/old64" "$work/new64" 64 32 16
[ -f "$work/new1g" ] || python3 "$root/bench/make-delta-fixture.py" "$work/old1g" "$work/new1g" 1024 32 16

echo "== deltas: patch bytes per average chunk size"
while read -r _ average _ chunks _ index _ missing _ travel; do
    row "patch, 64 MiB file, 32 × 16 KiB changed: average $((average / 1024)) KiB" \
        "$(mib "$travel") MiB ($missing chunks + index of $chunks chunks, $index B)" "$travel B"
    [ "$average" = 32768 ] && ours=$travel
done < <("$bench" patch "$work/old64" "$work/new64" 16384 32768 65536 131072)
if command -v casync >/dev/null; then
    # casync's own extract over HTTP from nginx, seeded with the old file: the server's store holds both
    # releases' chunks, and nginx's access log counts what it sent ($bytes_sent: headers and bodies).
    rm -rf "$work/casync" && mkdir -p "$work/casync/www"
    (cd "$work/casync" && casync make --store=www/store.castr www/old.caibx "$work/old64" >/dev/null &&
        casync make --store=www/store.castr www/new.caibx "$work/new64" >/dev/null)
    casync_port=$(bash "$root/demo/serve.sh" free-port)
    bash "$root/demo/serve.sh" start "$work/casync/www" "$casync_port" "$work/casync/run"
    trap 'bash "$root/demo/serve.sh" stop "$work/casync/run"' EXIT
    casync extract --store="http://127.0.0.1:$casync_port/store.castr" --seed="$work/old64" \
        "http://127.0.0.1:$casync_port/new.caibx" "$work/casync/new64" >/dev/null
    cmp -s "$work/casync/new64" "$work/new64" || { echo "casync extract: not the new file" >&2; exit 1; }
    bash "$root/demo/serve.sh" stop "$work/casync/run"
    trap - EXIT
    read -r casync_sent casync_body casync_requests < <(awk -F'|' '{ s += $13; b += $8; n++ } END { print s, b, n }' \
        "$work/casync/run/access.log")
    row "patch, the same, casync extract --seed over HTTP from nginx (default chunking: 16/64/256 KiB)" \
        "$(mib "$casync_sent") MiB sent by nginx ($casync_requests requests; bodies $casync_body B)" \
        "ours at 32 KiB (chunk and index bodies) / casync's bodies: $(echo "scale=2; $ours / $casync_body" | bc -l) (goal ≤ 1)"
fi

echo "== deltas: release 2's upload folder"
rm -rf "$work/tree" "$work/up1" "$work/up2" && mkdir -p "$work/tree/files"
cp "$work/old64" "$work/tree/files/data.bin"
url=(--base-url http://h/tavik/ --manifest-url http://h/tavik/beta/tavikversions.ini --quiet)
"$publish" make "${url[@]}" --default-version 1 --gzip --out "$work/up1" "$work/tree"
cp "$work/new64" "$work/tree/files/data.bin"
"$publish" make "${url[@]}" --default-version 2 --gzip --previous "$work/up1/tavik/beta/tavikversions.ini" \
    --chunk-store "$work/up1" --out "$work/up2" "$work/tree"
new_chunks=$(find "$work/up2/tavik/chunks" -name '*.z' -printf '%s\n' | awk '{ s += $1 } END { print s }')
row "release 2's upload folder: new chunk data (make --previous --chunk-store)" \
    "$(mib "$new_chunks") MiB beside the whole file kept for keyless players" "goal ≤ 4 MiB"

echo "== deltas: first install from chunks"
# Compressible, as game data often is: words, numbers and random runs.
python3 -c "
import random, sys
r = random.Random(5); words = [bytes(r.choices(b'abcdefghijklmnopqrstuvwxyz', k=r.randint(2, 9))) for _ in range(4000)]
out = sys.stdout.buffer
for _ in range(64 * 1024):
    out.write((b' '.join(r.choices(words, k=60)) + b'\n' + r.randbytes(r.randint(0, 400)))[:1024].ljust(1024, b'.'))
" >"$work/text64"
gz=$(gzip -9 -n -c "$work/text64" | wc -c)
read -r _ _ chunks _ stored _ index < <("$bench" first "$work/text64" 32768)
first=$((stored + index + 400 * chunks))
row "first install of a 64 MiB compressible file: chunks + index + 400 B per request / gzip -9 of it" \
    "$(mib "$first") MiB / $(mib "$gz") MiB" "$(echo "scale=3; $first / $gz" | bc -l) (an estimate; measured below)"
# Measured: what a player receives (answer headers and bodies, curl's count) from nginx over one kept-alive
# HTTP/1.1 connection: the .gz copy make --gzip wrote, against a release made with --chunks-only (its index
# and every chunk, as a first install with nothing to build from fetches them). The program takes the .gz
# copy for a first install whenever the server holds one.
rm -rf "$work/first" && mkdir -p "$work/first/tree/files" && cp "$work/text64" "$work/first/tree/files/data.bin"
"$publish" make "${url[@]}" --default-version 1 --gzip --no-chunks --out "$work/first/gz" "$work/first/tree"
"$publish" make "${url[@]}" --default-version 1 --gzip --chunks-only --out "$work/first/chunks" "$work/first/tree"
port=$(bash "$root/demo/serve.sh" free-port)
mkdir -p "$work/first/www" && cp -a "$work/first/gz/tavik" "$work/first/www/"
cp -a "$work/first/chunks/tavik/chunks" "$work/first/www/tavik/"
bash "$root/demo/serve.sh" start "$work/first/www" "$port" "$work/first/nginx"
received() { # URLS...: "header-bytes body-bytes requests" for all, on one connection
    printf 'url = "http://127.0.0.1:'"$port"'/tavik/%s"\noutput = /dev/null\n' "$@" |
        curl -s --http1.1 -K - -w '%{size_header} %{size_download}\n' |
        awk '{ h += $1; b += $2; n++ } END { print h, b, n }'
}
read -r gz_header gz_body _ < <(received "$(cd "$work/first/gz/tavik" && find files -name data.bin.gz)")
idx=$(cd "$work/first/chunks/tavik" && find chunks -name '*.idx')
read -r idx_header idx_body _ < <(received "$idx")
read -r z_header z_body z_count < <(received $(cd "$work/first/chunks/tavik" && find chunks -name '*.z' | sort))
bash "$root/demo/serve.sh" stop "$work/first/nginx"
gz_all=$((gz_header + gz_body)) chunks_all=$((idx_header + idx_body + z_header + z_body))
row "first install of it through nginx, received: chunks-only release (index + $z_count chunks, bodies and headers) / the .gz copy" \
    "$(mib "$chunks_all") MiB / $(mib "$gz_all") MiB; the chunks' bodies $(echo "scale=3; $z_body / $gz_body" | bc -l)×, index $(echo "scale=4; $idx_body / $gz_body" | bc -l)×, answer headers $(echo "scale=4; ($z_header + $idx_header) / $gz_body" | bc -l)× (≈$((z_header / z_count)) B each) of the .gz body" \
    "$(echo "scale=3; $chunks_all / $gz_all" | bc -l) (goal ≤ 1.05); with a .gz copy on the server the program takes it: 1.000"

echo "== deltas: rebuild of 1 GiB from its old copy"
cat "$work/old1g" "$work/new1g" >/dev/null
plans=() totals=() sums=() peak=0
for i in $(seq 1 "$runs"); do
    read -r _ _ plan _ total _ missing _ < <(/usr/bin/time -f "%M" -o "$work/peak" "$bench" rebuild "$work/old1g" "$work/new1g" 32768)
    plans+=("$plan") totals+=("$total")
    peak=$(cat "$work/peak")
    sums+=("$(seconds sha256sum "$work/new1g")")
done
total=$(printf '%s\n' "${totals[@]}" | median) sum=$(printf '%s\n' "${sums[@]}" | median)
row "rebuild 1 GiB from its old copy (plan + assembly, $missing chunks fetched from memory) / sha256sum throughput" \
    "rebuild $total s (plan $(printf '%s\n' "${plans[@]}" | median) s); sha256sum $sum s; peak $((peak / 1024)) MiB" \
    "$(echo "scale=2; $sum / $total" | bc -l) (goal ≥ 0.8)"

echo "== deltas: make --out of a 1 GiB tree"
rm -rf "$work/tree1g" && mkdir -p "$work/tree1g/files" && ln "$work/new1g" "$work/tree1g/files/data.bin"
makes=() plain=() sums=() loads=()
# Side by side: each run times sha256sum of the same file next to make, so both see the same machine.
for i in $(seq 1 "$runs"); do
    rm -rf "$work/up1g" "$work/up1g-plain"
    sync
    loads+=("$(cut -d' ' -f1 /proc/loadavg)")
    makes+=("$(seconds "$publish" make "${url[@]}" --default-version 1 --out "$work/up1g" "$work/tree1g")")
    sums+=("$(seconds sha256sum "$work/new1g")")
    plain+=("$(seconds "$publish" make "${url[@]}" --no-chunks --default-version 1 --out "$work/up1g-plain" "$work/tree1g")")
done
make=$(printf '%s\n' "${makes[@]}" | median) sum=$(printf '%s\n' "${sums[@]}" | median)
row "make --out of 1 GiB (incompressible), chunks on / sha256sum, side by side" \
    "make $make s; --no-chunks $(printf '%s\n' "${plain[@]}" | median) s; sha256sum $sum s; load $(printf '%s\n' "${loads[@]}" | median)" \
    "$(echo "scale=2; $make / $sum" | bc -l) (goal ≤ 2)"
rm -rf "$work/up1g" "$work/up1g-plain"

section=$(
    echo "## Deltas"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), \`bash bench/deltas.sh\` (runs: $runs, medians), $(nproc) cores."
    echo
    echo "| measurement | figures | ratio |"
    echo "|---|---|---|"
    printf '%s\n' "${rows[@]}"
)
echo "$section"
results=$root/bench/RESULTS.md
python3 - "$results" "$section" <<'PY'
import re, sys
path, section = sys.argv[1], sys.argv[2]
text = open(path).read()
text = re.sub(r"\n## Deltas\n.*?(?=\n## |\Z)", "", text, flags=re.S).rstrip("\n")
open(path, "w").write(text + "\n\n" + section + "\n")
PY
