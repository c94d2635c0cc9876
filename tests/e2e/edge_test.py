"""End to end through a caching edge, as a CDN puts one in front of the origin: releases 1, 2 and 3 (a
rollback to 1's bytes) made by TavikPublish make --out, each uploaded over the origin's document root and
served through demo/nginx-edge.conf.in (every object kept for good, the manifest a second here) with no
purge between them. A returning player and a new one install each release byte for byte. Run by CTest
(tests/e2e/CMakeLists.txt); the helpers are those of e2e_test, signed_test and deltas_test."""

import random
import shutil
import subprocess
import time
import unittest

import e2e_test as e2e
from deltas_test import release
from signed_test import SIGNED_EXE, SignedCase

# How long the edge keeps the manifest: short, so the test waits little for a release to show.
MANIFEST_TTL = 1


class Edge(SignedCase):
    def setUp(self):
        super().setUp()
        self.www = self.work / "www"
        self.www.mkdir()
        self.uploads = []
        serve = e2e.DEMO / "serve.sh"
        origin_port = subprocess.run([serve, "free-port"], check=True, capture_output=True,
                                     text=True).stdout.strip()
        origin = e2e.Server(self.work / "origin")
        self.addCleanup(origin.stop)
        subprocess.run([serve, "start", self.www, origin_port, origin.run], check=True)
        # The edge answers on the port the program is built for.
        subprocess.run([serve, "start-edge", f"127.0.0.1:{origin_port}", str(e2e.PORT), self.server.run,
                        f"{MANIFEST_TTL}s"], check=True)

    def player(self, name):
        """A package directory and settings home of a player who has installed nothing yet."""
        package, config = self.work / name, self.work / f"{name}-config"
        package.mkdir()
        shutil.copy2(SIGNED_EXE, package / "TavikPatch")
        shutil.copy2(e2e.UNPACK, package / "TavikUnpack")
        return package, config

    def install(self, player, files):
        """Runs player's program; its package must then hold exactly files (key -> bytes)."""
        self.package, self.config = player
        self.run_unattended()
        log = self.read("update.log")
        self.assertNotIn(b"does not match", log)
        for key, data in files.items():
            self.assertEqual(self.read(key), data, f"{player[0].name}: {key}")
        held = {p.name for p in self.package.iterdir() if p.is_file()}
        self.assertEqual(held - {"TavikPatch", "TavikUnpack", "FILES.LST", "MANIFEST.LST", "update.log",
                                 "unpack.log"}, set(files), player[0].name)
        return self.server.requests()

    def test_releases_one_two_and_a_rollback_through_the_edge_without_a_purge(self):
        first = {"bin.dat": random.Random(1).randbytes(1536 << 10), "a.txt": b"a\n" * 2000}
        second = {"bin.dat": random.Random(2).randbytes(1536 << 10), "a.txt": b"a\n" * 2000, "new.txt": b"n\n"}
        returning = self.player("returning")
        for number, files in enumerate([first, second, first], start=1):
            release(self.work, self.uploads, self.www, str(number), files)
            # The edge's copy of the last manifest goes stale, as a CDN's does; nothing is purged.
            time.sleep(MANIFEST_TTL + 0.3)
            self.install(returning, files)
            requests = self.install(self.player(f"new-{number}"), files)
        # The rollback's files were at the edge since release 1: served from its cache.
        statuses = {r["request"]: r["cache"] for r in requests}
        self.assertEqual(statuses.get("GET /tavik/files/bin.dat HTTP/1.1"), "HIT", requests)


if __name__ == "__main__":
    unittest.main()
