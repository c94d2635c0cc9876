#!/usr/bin/env python3
"""Makes the signed twin of a scan fixture's manifest: the same entries with a serial, the address it is
served from and, for every entry, the SHA-256 of its package file in [Hashes Group G], for TavikPublish
sign to sign.
  sign-scan-fixture.py OUT URL    (reads OUT/manifest.ini and OUT/package/, writes OUT/signed.ini)"""

import hashlib
import sys
from pathlib import Path


def main():
    out, url = Path(sys.argv[1]), sys.argv[2]
    lines = (out / "manifest.ini").read_text().splitlines()
    result, hashes, group = [], [], None
    for line in lines:
        result.append(line)
        if line == "[General]":
            result += ["Serial=1", f"ManifestURL={url}"]
        elif line.startswith("[Group "):
            group = line[len("[Group "):-1]
        elif line.startswith("["):
            group = None
        elif group is not None and "=" in line:
            key = line.split("=", 1)[0]
            digest = hashlib.sha256((out / "package" / key.replace("\\", "/")).read_bytes()).hexdigest()
            hashes.append((group, f"{key}={digest}"))
    for name in dict.fromkeys(g for g, _ in hashes):
        result += ["", f"[Hashes Group {name}]"] + [entry for g, entry in hashes if g == name]
    (out / "signed.ini").write_text("\n".join(result) + "\n")


if __name__ == "__main__":
    main()
