#!/usr/bin/env python3
"""Makes an update fixture: COUNT files of SIZE bytes below WWW/NAME/ (folders of 100 files), a manifest
WWW/NAME.ini whose "(default)" group offers them all under the base URL URL/NAME/, and NAME.curl, the
same requests as a curl config (the manifest first, saved as MANIFEST.LST, then url/output pairs
relative to the target directory). Existing files of the right size are kept; the lists are always
rewritten, since the port in URL may change.
  make-files-fixture.py WWW URL NAME COUNT SIZE [LIMIT]
LIMIT, when given, lists only the first LIMIT files (a small update over the same files)."""

import os
import sys
from pathlib import Path

PER_DIRECTORY = 100


def main():
    www, url, name = Path(sys.argv[1]), sys.argv[2], sys.argv[3]
    count, size = int(sys.argv[4]), int(sys.argv[5])
    listed = int(sys.argv[6]) if len(sys.argv) > 6 else count
    files = www / name.split("-")[0]
    manifest = ["[General]", f"BaseURL={url}/{files.name}/", "", "[Groups]", "(default)=1", "",
                "[Group (default)]"]
    curl = [f'url = "{url}/{name}.ini"', 'output = "MANIFEST.LST"']
    for i in range(count):
        directory = f"d{i // PER_DIRECTORY:03d}"
        leaf = f"f{i:06d}.bin"
        path = files / directory / leaf
        if not path.is_file() or path.stat().st_size != size:
            path.parent.mkdir(parents=True, exist_ok=True)
            # Distinct bytes per file, so no layer can share or skip them.
            head = f"file {i}\n".encode()
            path.write_bytes((head * (size // len(head) + 1))[:size])
        if i >= listed:
            continue
        manifest.append(f"{directory}\\{leaf}={size};1.0.0.{i % 7 + 1};{directory}/{leaf}")
        curl += [f'url = "{url}/{files.name}/{directory}/{leaf}"', f'output = "{directory}/{leaf}"']
    (www / f"{name}.ini").write_bytes(("\r\n".join(manifest) + "\r\n").encode())
    (www / f"{name}.curl").write_text("\n".join(curl) + "\n")


if __name__ == "__main__":
    main()
