"""Deltas on Windows: TavikPatch.exe built with the e2e key, run by Wine in the launcher mode against
nginx serving releases that TavikPublish make --out cut into chunks: the first installs, the second
patches the large file through its new chunks only, and --check's total is what then travels. Run by
CTest in the Windows build when a TavikPublish that runs here was given (TAVIK_HOST_PUBLISH)."""

import random
import shutil
import subprocess
import unittest

from deltas_test import SIZE, changed, release
from wine_e2e_test import wine
from wine_launcher_test import KEY_NAME, WINE_RUN, LauncherCase, Run


class WineDeltas(LauncherCase):
    def chunks(self):
        """The chunks the last run fetched: request -> bytes."""
        return {r["request"]: int(r["bytes"]) for r in self.server.requests()
                if r["request"].startswith("GET /tavik/chunks/") and ".z " in r["request"]}

    def test_a_release_installs_and_the_next_patches_through_chunks(self):
        www, uploads = self.work / "www", []
        old = random.Random(5).randbytes(SIZE)
        release(self.work, uploads, www, "1", {"data.bin": old}, "TavikUnpack.exe")
        self.server.start(www)
        run = self.launched("--update")
        self.assertResult(run, "update", "updated", 0)
        self.assertEqual(self.read("data.bin"), old)

        new = changed(old, 6)
        release(self.work, uploads, www, "2", {"data.bin": new}, "TavikUnpack.exe")
        check = self.launched("--check")
        self.assertResult(check, "check", "pending", 10)
        run = self.launched("--update")
        self.assertResult(run, "update", "updated", 0)
        self.assertEqual(self.read("data.bin"), new)
        requests = self.requests()
        self.assertNotIn("GET /tavik/files/data.bin HTTP/1.1", requests)
        self.assertIn(b"Building data.bin from ", self.read("update.log"))
        self.assertEqual(check.result["bytes"], sum(self.chunks().values()))
        self.assertLess(check.result["bytes"], SIZE // 8)
        self.assertFalse(list(self.package.glob(".data.bin*")), "no part left behind")

    def test_six_chunks_at_once_end_as_one_by_one(self):
        www, uploads = self.work / "www", []
        old = random.Random(7).randbytes(SIZE)
        new = changed(old, 8)
        # Each count under a program name of its own (its own settings key), preset before any run.
        names = {1: "TavikPatch.exe", 6: "TavikPatchSix.exe"}
        for connections, name in names.items():
            wine("reg", "add", KEY_NAME.replace("TavikPatch.exe", name), "/v", "MaxConnections", "/t", "REG_DWORD",
                 "/d", str(connections), "/f", check=True)
            self.addCleanup(wine, "reg", "delete", KEY_NAME.replace("TavikPatch.exe", name), "/f")
        # The large file first: under Wine, chunks that follow a download on the batch were seen to go one
        # after another over its kept-alive connection (not so here on Linux): still to be understood.
        release(self.work, uploads, www, "1", {"data.bin": old, "z.txt": b"z\n"}, "TavikUnpack.exe")
        self.server.start(www)
        self.assertResult(self.launched("--update"), "update", "updated", 0)
        # Release 1 as installed: each count patches a copy (the user's record keeps the newest serial).
        installed = self.work / "installed"
        shutil.copytree(self.package, installed)
        release(self.work, uploads, www, "2", {"data.bin": new, "z.txt": b"z2\n"}, "TavikUnpack.exe")
        outcomes = {}
        for connections, name in names.items():
            with self.subTest(connections=connections):
                shutil.rmtree(self.package)
                shutil.copytree(installed, self.package)
                (self.package / "TavikPatch.exe").rename(self.package / name)
                self.server.forget_requests()
                run = Run(subprocess.run([WINE_RUN, self.package / name, "--update"], cwd=self.work,
                                         capture_output=True, timeout=120))
                self.assertResult(run, "update", "updated", 0)
                self.assertEqual(self.read("data.bin"), new)
                chunks = [r for r in self.server.requests() if ".z " in r["request"]]
                used = len({r["connection"] for r in chunks})
                said = (connections, [(r["request"][:30], r["connection"], r["msec"]) for r in self.server.requests()])
                self.assertEqual(used, 1, said) if connections == 1 else self.assertGreater(used, 1, said)
                self.assertIn(b"Building data.bin from ", self.read("update.log"))
                self.assertFalse(list(self.package.glob(".data.bin*")), "no part left behind")
                outcomes[connections] = {k: v for k, v in self.files().items()
                                         if k not in ("unpack.log", name)}
        self.assertEqual(outcomes[6], outcomes[1])


if __name__ == "__main__":
    unittest.main()
