#!/usr/bin/env python3
"""make-delta-fixture.py OLD NEW SIZE_MIB RUNS RUN_KIB: OLD holds SIZE_MIB MiB of random bytes, NEW the
same with RUNS runs of RUN_KIB KiB replaced at scattered places (one per equal slice of the file, at a
random offset in it). The same arguments always give the same files."""
import random
import sys

old, new, size_mib, runs, run_kib = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:6])
rng = random.Random(31)
size, run = size_mib << 20, run_kib << 10
with open(old, "wb") as out:
    for _ in range(size_mib):
        out.write(rng.randbytes(1 << 20))
slice_ = size // runs
with open(old, "rb") as source, open(new, "wb") as out:
    places = sorted(i * slice_ + rng.randrange(slice_ - run) for i in range(runs))
    at = 0
    for place in places:
        while at < place:
            block = source.read(min(1 << 20, place - at))
            out.write(block)
            at += len(block)
        source.seek(run, 1)
        out.write(rng.randbytes(run))
        at += run
    while block := source.read(1 << 20):
        out.write(block)
