"""Several downloads at once on Windows: TavikPatch.exe built with the e2e key, run by Wine in launcher
mode with MaxConnections preset in Wine's registry, against nginx serving a signed publisher of many
files (concurrent_test.ManyFiles). Run by CTest in the Windows build when a TavikPublish that runs here
was given (TAVIK_HOST_PUBLISH)."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import e2e_test as e2e
from concurrent_test import ManyFiles
from e2e_test import Server

SIGNED_EXE = Path(os.environ["TAVIK_E2E_SIGNED_EXE"])
WINE_RUN = os.environ["TAVIK_WINE_RUN"]
KEY = r"HKCU\Software\Velquist\AutoUpdate\TavikPatch.exe\TfrmUpdater"


def wine(*arguments, **options):
    return subprocess.run([WINE_RUN, *arguments], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True, **options)


class WineSideBySide(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="tavik-wine-many-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.server = Server(self.work / "nginx")
        self.addCleanup(self.server.stop)
        self.package = self.work / "package"
        wine("reg", "delete", KEY, "/f")
        self.addCleanup(wine, "reg", "delete", KEY, "/f")

    def fresh_package(self):
        shutil.rmtree(self.package, ignore_errors=True)
        self.package.mkdir()
        shutil.copy2(SIGNED_EXE, self.package / "TavikPatch.exe")

    def launch(self, connections):
        wine("reg", "add", KEY, "/v", "MaxConnections", "/t", "REG_DWORD", "/d", str(connections), "/f",
             check=True)
        self.server.forget_requests()
        return subprocess.run([WINE_RUN, self.package / "TavikPatch.exe", "--update", "--quiet"],
                              cwd=self.work, capture_output=True, timeout=180)

    def read(self, name):
        path = self.package / name
        return path.read_bytes() if path.exists() else b""

    def files(self):
        return {p.relative_to(self.package).as_posix(): p.read_bytes() for p in self.package.rglob("*")
                if p.is_file()}

    def file_requests(self):
        return [r for r in self.server.requests() if r["request"].startswith("GET /tavik/files/")]

    def test_one_or_six_at_once_end_the_same_and_a_failure_is_the_first_in_order(self):
        publisher = ManyFiles(self.work / "many", gzip=False)
        self.server.start(publisher.root)
        outcomes = {}
        for connections in (1, 6):
            self.fresh_package()
            run = self.launch(connections)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertLessEqual(len({r["connection"] for r in self.file_requests()}), connections)
            if connections > 1:
                self.assertGreater(len({r["connection"] for r in self.file_requests()}), 1)
            outcomes[connections] = self.files()
        self.assertIn(e2e.crlf([f"Downloading {k}..." for k in publisher.keys]),
                      outcomes[1]["update.log"].decode())
        self.assertEqual(outcomes[6], outcomes[1])

        # Two files gone from the server: the first of them in the manifest's order is the one reported.
        hidden = {key: publisher.served(key).read_bytes() for key in (publisher.keys[20], publisher.keys[33])}
        for key in hidden:
            publisher.served(key).unlink()
        self.fresh_package()
        run = self.launch(6)
        self.assertEqual(run.returncode, 1, run.stderr)
        log = self.read("update.log").decode()
        downloads = [line for line in log.split("\r\n") if line.startswith("Downloading ")]
        self.assertEqual(downloads, [f"Downloading {k}..." for k in publisher.keys[:21]])
        self.assertTrue(log.endswith("HTTP/1.1 404 Not Found.\r\n"), log[-300:])
        present = {k for k in publisher.keys
                   if k not in hidden and self.read(e2e.native(k)) == publisher.served(k).read_bytes()}
        self.assertTrue(set(publisher.keys[:20]) <= present)
        for key, data in hidden.items():
            publisher.served(key).write_bytes(data)
        run = self.launch(6)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(sorted(r["request"] for r in self.file_requests()),
                         sorted(publisher.request(k) for k in publisher.keys if k not in present))
        for key in publisher.keys:
            self.assertEqual(self.read(e2e.native(key)), publisher.served(key).read_bytes(), key)


if __name__ == "__main__":
    unittest.main()
