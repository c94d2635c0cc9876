"""The launcher mode on Windows: TavikPatch.exe built with the e2e key, run by Wine as a launcher runs it
(stdout and stderr through pipes; the program stays a windowed one), against nginx serving the signed
demo publisher with Windows' patch command. Run by CTest in the Windows build when a TavikPublish that
runs here was given (TAVIK_HOST_PUBLISH), which signs the manifests."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import e2e_test as e2e
from e2e_test import Server
from signed_test import KEY, PUBLISH, SignedPublisher, V1_FILES

SIGNED_EXE = Path(os.environ["TAVIK_E2E_SIGNED_EXE"])
WINE_RUN = os.environ["TAVIK_WINE_RUN"]
MANIFEST_REQUEST = "GET /tavik/beta/tavikversions.ini HTTP/1.1"


class WineLauncher(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="tavik-wine-launcher-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.server = Server(self.work / "nginx")
        self.addCleanup(self.server.stop)
        self.package = self.work / "package"
        self.package.mkdir()
        shutil.copy2(SIGNED_EXE, self.package / "TavikPatch.exe")
        shutil.copy2(e2e.UNPACK, self.package / "TavikUnpack.exe")

    def publish(self, name):
        """The signed demo v1 naming Windows' patch command, signed again."""
        publisher = SignedPublisher(self.work / name, "v1")
        text = publisher.manifest.read_bytes()
        publisher.manifest.write_bytes(text.replace(b"PatchCommand=TavikUnpack\r\n",
                                                    b"PatchCommand=TavikUnpack.exe\r\n"))
        subprocess.run([PUBLISH, "sign", "--key", KEY, publisher.manifest], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return publisher

    def launch(self, *arguments):
        self.server.forget_requests()
        process = subprocess.run([WINE_RUN, self.package / "TavikPatch.exe", *arguments], cwd=self.work,
                                 capture_output=True, timeout=120)
        lines = process.stdout.decode().splitlines()
        return process.returncode, [json.loads(line) for line in lines], process.stderr.decode()

    def requests(self):
        return [r["request"] for r in self.server.requests()]

    def read(self, name):
        path = self.package / name
        return path.read_bytes() if path.exists() else b""

    def test_check_update_and_failures(self):
        v1 = self.publish("v1")
        self.server.start(v1.root)
        code, objects, stderr = self.launch("--check")
        self.assertEqual(code, 10, stderr)
        self.assertEqual(len(objects), 1)
        result = objects[0]
        self.assertEqual((result["version"], result["event"], result["result"]), (1, "result", "pending"))
        self.assertEqual(result["bytes"], sum(v1.copy_size(key) for key, _ in V1_FILES))
        self.assertEqual([(f["key"], f["size"]) for f in result["files"]],
                         [(key, v1.copy_size(key)) for key, _ in V1_FILES])
        self.assertEqual(self.requests(), [MANIFEST_REQUEST])

        code, objects, stderr = self.launch("--update")
        self.assertEqual(code, 0, stderr)
        self.assertEqual(objects[-1]["result"], "updated")
        for line in objects[:-1]:
            self.assertEqual((line["event"], line["total"]), ("progress", objects[-1]["bytes"]))
        e2e.wait_for(lambda: self.read("unpack.log").count(b"\r\n") >= 1, 45, "TavikUnpack")
        e2e.wait_for(lambda: not list(self.package.rglob("*.gz")), 45, "the copies unpacked")
        for key, _ in V1_FILES:
            self.assertEqual(self.read(e2e.native(key)), v1.plain(key), key)
        self.assertTrue(self.read("update.log").endswith(b"Patch succeeded.\r\n"))

        code, objects, stderr = self.launch("--check")
        self.assertEqual((code, objects[-1]["result"]), (0, "current"), stderr)
        self.assertEqual(self.requests(), [MANIFEST_REQUEST])

        # A file missing on the server in a fresh package: exit code 1, the message everywhere.
        shutil.rmtree(self.package)
        self.package.mkdir()
        shutil.copy2(SIGNED_EXE, self.package / "TavikPatch.exe")
        (v1.root / "tavik/files/engine.dll.gz").unlink()
        code, objects, stderr = self.launch("--update", "--quiet")
        message = "HTTP/1.1 404 Not Found."
        self.assertEqual((code, len(objects), objects[0]["result"], objects[0]["error"]),
                         (1, 1, "failed", message), stderr)
        self.assertIn(f"Tavikpatch: {message}", stderr)
        self.assertTrue(self.read("update.log").endswith(f"{message}\r\n".encode()))

        code, objects, stderr = self.launch("--bogus")
        self.assertEqual((code, objects), (2, []))
        self.assertIn("Usage: TavikPatch.exe", stderr)


if __name__ == "__main__":
    unittest.main()
