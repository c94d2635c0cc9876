"""Several downloads at once on Windows: TavikPatch.exe built with the e2e key, run by Wine in launcher
mode with MaxConnections preset in Wine's registry, against nginx serving a signed publisher of many
files (concurrent_test.ManyFiles). Run by CTest in the Windows build when a TavikPublish that runs here
was given (TAVIK_HOST_PUBLISH)."""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import e2e_test as e2e
from concurrent_test import ManyFiles
from e2e_test import Server

SIGNED_EXE = Path(os.environ["TAVIK_E2E_SIGNED_EXE"])
WINE_RUN = os.environ["TAVIK_WINE_RUN"]
KEY = r"HKCU\Software\Velquist\AutoUpdate\TavikPatch.exe\TfrmUpdater"
# The prefix wine-run.sh runs in: the hash records lie in its user's local application data.
STATE = Path(WINE_RUN).parent / "wine-prefix" / "drive_c" / "users"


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

    def launch(self, connections, **dwords):
        for name, value in {"MaxConnections": connections, **dwords}.items():
            wine("reg", "add", KEY, "/v", name, "/t", "REG_DWORD", "/d", str(value), "/f", check=True)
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
        """The whole files' requests (the scan asks for the chunk index of a large plain file to install)."""
        return [r for r in self.server.requests()
                if r["request"].startswith("GET /tavik/files/") and "/chunks/" not in r["request"]]

    def records(self):
        return list(STATE.glob("*/AppData/Local/TavikPatch/*.hashes"))

    def hash_record(self):
        """The record's digest, size and key of every file (the stamps differ from one install to the next)."""
        records = self.records()
        self.assertEqual(len(records), 1)
        lines = records[0].read_text().splitlines()
        return sorted((f[0], f[1], f[-1]) for f in (line.split(" ") for line in lines) if len(f) == 7)

    def test_one_six_or_sixteen_at_once_end_the_same_and_a_failure_is_the_first_in_order(self):
        publisher = ManyFiles(self.work / "many", gzip=False)
        self.server.start(publisher.root)
        outcomes = {}
        for connections in (1, 6, 16):
            self.fresh_package()
            for record in self.records():
                record.unlink()
            run = self.launch(connections)
            self.assertEqual(run.returncode, 0, run.stderr)
            used = len({r["connection"] for r in self.file_requests()})
            self.assertLessEqual(used, connections)
            if connections > 1:
                self.assertGreater(used, 1)
            outcomes[connections] = self.files(), self.hash_record()
        files, record = outcomes[1]
        self.assertIn(e2e.crlf([f"Downloading {k}..." for k in publisher.keys]), files["update.log"].decode())
        self.assertEqual(sorted(key for _, _, key in record), sorted(publisher.keys))
        for connections in (6, 16):
            self.assertEqual(outcomes[connections], outcomes[1], connections)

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


    def test_the_cap_holds_a_64_mib_download(self):
        # 64 MiB in 8 files, 6 at once, capped at 4 MiB/s (well below Wine's own pace here, about 15 MiB/s
        # on an idle machine): 16 seconds from the first file's request on to the result line, written once
        # the last file landed (the time Wine takes to end the process is not the cap's).
        publisher = ManyFiles(self.work / "big", gzip=False, count=8, size=8 << 20)
        self.server.start(publisher.root)
        self.fresh_package()
        for name, value in {"MaxConnections": 6, "MaxKBytesPerSecond": 4096}.items():
            wine("reg", "add", KEY, "/v", name, "/t", "REG_DWORD", "/d", str(value), "/f", check=True)
        self.server.forget_requests()
        process = subprocess.Popen([WINE_RUN, self.package / "TavikPatch.exe", "--update", "--quiet"],
                                   cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        result = json.loads(process.stdout.readline())
        ended = time.time()
        self.assertEqual(process.wait(60), 0)
        self.assertEqual(result["result"], "updated")
        requests = self.file_requests()
        self.assertEqual(len(requests), 8)
        self.assertGreater(len({r["connection"] for r in requests}), 1)
        began = min(float(r["msec"]) - float(r["request_time"]) for r in requests)
        for key in publisher.keys:
            self.assertEqual(self.read(e2e.native(key)), publisher.served(key).read_bytes(), key)
        self.assertTrue(16 * 0.9 <= ended - began <= 16 * 1.1, ended - began)

if __name__ == "__main__":
    unittest.main()
