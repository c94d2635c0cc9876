#!/usr/bin/env python3
"""A game launcher in a few lines: asks TavikPatch whether an update is pending (--check), then runs it
(--update) and draws a progress bar from the JSON lines it prints. Usage: launcher.py PATH/TO/TavikPatch.
Exits with TavikPatch's exit code when the update fails."""

import json
import subprocess
import sys

WIDTH = 40


def bar(done, total, name):
    filled = WIDTH if total <= 0 else WIDTH * done // total
    percent = 100 if total <= 0 else 100 * done // total
    sys.stdout.write(f"\r[{'#' * filled}{'.' * (WIDTH - filled)}] {percent:3d}% {name[:30]:<30}")
    sys.stdout.flush()


def main(program):
    check = subprocess.run([program, "--check"], stdout=subprocess.PIPE, text=True)
    found = json.loads(check.stdout.splitlines()[-1])
    if check.returncode == 0:
        print("Up to date.")
        return 0
    if check.returncode != 10:
        print(f"Cannot check for updates: {found.get('error', check.returncode)}", file=sys.stderr)
        return check.returncode
    print(f"{len(found['files'])} file(s) to fetch, {found['bytes']} bytes:")
    for entry in found["files"]:
        print(f"  {entry['key']} ({entry['size']} bytes)" + "".join(f"\n    {n}" for n in entry["notes"]))
    for entry in found["withdrawals"]:
        print(f"  {entry['key']} (withdrawn)")

    update = subprocess.Popen([program, "--update"], stdout=subprocess.PIPE, text=True)
    result = {}
    for line in update.stdout:
        event = json.loads(line)
        if event["event"] == "progress":
            bar(event["bytes"], event["total"], event["file"])
        else:
            result = event
    update.wait()
    if result.get("result") == "updated":
        bar(1, 1, "done")
    print()
    if update.returncode != 0:
        print(f"Update failed: {result.get('error', update.returncode)}", file=sys.stderr)
        return update.returncode
    print("Updated; starting the game.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
