"""Crash safety: the real TavikPatch, killed with SIGKILL at random moments of an update, never leaves
a package file partial: each is its old or its new content. A last run to completion brings every
file to its new content. Run by CTest with the program's path and the loopback port compiled into it
(TAVIK_E2E_EXE, TAVIK_E2E_PORT); the publisher is a throttled server of this script's own."""

import hashlib
import os
import random
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
from functools import partial
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

EXE = Path(os.environ["TAVIK_E2E_EXE"])
PORT = int(os.environ["TAVIK_E2E_PORT"])
HIVE_KEY = r"HKEY_CURRENT_USER\Software\Velquist\AutoUpdate\TavikPatch\TfrmUpdater"
KILLS = 50
BLOCK = 64 * 1024
RATE = 8 * 1024 * 1024  # bytes a second: a whole update takes about a second
# Key, native path, old content's size (None: not installed yet), new content's size.
FILES = [(r"data\world.dat", "data/world.dat", 1_500_000, 2_000_000),
         ("engine.bin", "engine.bin", 2_500_000, 2_200_000),
         ("music.ogg", "music.ogg", None, 2_000_000),
         ("launcher.bin", "launcher.bin", 300_000, 1_800_000)]


def digest(data):
    return hashlib.sha256(data).hexdigest()


class ThrottledHandler(SimpleHTTPRequestHandler):
    """Keep-alive HTTP/1.1 with Content-Length; bodies sent in blocks at RATE."""
    protocol_version = "HTTP/1.1"

    def copyfile(self, source, outputfile):
        while block := source.read(BLOCK):
            outputfile.write(block)
            time.sleep(len(block) / RATE)

    def handle(self):
        try:
            super().handle()
        except (BrokenPipeError, ConnectionResetError):
            pass  # the program was killed mid-transfer

    def log_message(self, *args):
        pass


class CrashTest(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="tavik-crash-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.package = self.work / "package"
        self.package.mkdir()
        shutil.copy2(EXE, self.package / "TavikPatch")
        self.publish()
        self.install_old()
        self.preset()
        server = ThreadingHTTPServer(("127.0.0.1", PORT),
                                     partial(ThrottledHandler, directory=str(self.work / "www")))
        server.daemon_threads = True
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)

    def publish(self):
        files = self.work / "www/tavik/files"
        files.mkdir(parents=True)
        self.new = {}
        lines = ["[General]", f"BaseURL=http://127.0.0.1:{PORT}/tavik/files/", "[Groups]",
                 "(default)=1", "[Group (default)]"]
        for key, native, _, size in FILES:
            data = random.randbytes(size)
            name = Path(native).name
            (files / name).write_bytes(data)
            self.new[native] = digest(data)
            lines.append(f"{key}={size};2;{name}")
        manifest = self.work / "www/tavik/beta/tavikversions.ini"
        manifest.parent.mkdir(parents=True)
        manifest.write_bytes("".join(line + "\r\n" for line in lines).encode())

    def install_old(self):
        """The old release as an installer left it, made once and put back before a run."""
        if not hasattr(self, "old_bytes"):
            self.old_bytes = {native: random.randbytes(size) for _, native, size, _ in FILES if size}
            self.old = {native: digest(data) for native, data in self.old_bytes.items()}
        for _, native, _, _ in FILES:
            path = self.package / native
            path.parent.mkdir(parents=True, exist_ok=True)
            path.unlink(missing_ok=True)
            if native in self.old_bytes:
                path.write_bytes(self.old_bytes[native])

    def leftovers(self):
        """Bodies a killed run was receiving: they have no name until complete, so none is left."""
        return [p.name for p in self.package.rglob("*") if ".part-" in p.name]

    def preset(self):
        """Auto scan, Auto Update and Close on update: the run needs nobody."""
        self.config = self.work / "config"
        hive = self.config / "TavikPatch" / "HKEY_CURRENT_USER.reg"
        hive.parent.mkdir(parents=True)
        lines = ["Windows Registry Editor Version 5.00", "", f"[{HIVE_KEY}]", '"AutoScan"="1"',
                 '"AutoUpdate"="1"', '"AutoClose"="1"', ""]
        hive.write_bytes("".join(line + "\r\n" for line in lines).encode())

    def start(self):
        env = dict(os.environ, XDG_CONFIG_HOME=str(self.config), XDG_CACHE_HOME=str(self.config / "cache"),
                   QT_QPA_PLATFORM="offscreen")
        env.pop("DISPLAY", None)
        process = subprocess.Popen([self.package / "TavikPatch"], cwd=self.work, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        return process

    def states(self):
        """Each package file: "old", "new" or "missing"; anything else fails the test."""
        result = {}
        for _, native, _, _ in FILES:
            path = self.package / native
            if not path.exists():
                self.assertNotIn(native, self.old, f"{native} was lost")
                result[native] = "missing"
                continue
            found = digest(path.read_bytes())
            self.assertIn(found, (self.old.get(native), self.new[native]),
                          f"{native} is partial ({path.stat().st_size} bytes)")
            result[native] = "old" if found == self.old.get(native) else "new"
        return result

    def test_killed_updates_leave_old_or_new_files_and_a_full_run_repairs_them(self):
        mixed = 0
        for run in range(KILLS):
            # The first half starts each run from the old release; the second half lets each run
            # carry on from what the killed one before it left.
            if run < KILLS // 2:
                self.install_old()
            process = self.start()
            time.sleep(random.uniform(0.0, 1.4))
            process.send_signal(signal.SIGKILL)
            process.wait()
            with self.subTest(run=run):
                states = set(self.states().values())
                mixed += len(states) > 1
                self.assertEqual(self.leftovers(), [])
        # Proof that the kills landed inside the update, not only before or after it.
        self.assertGreaterEqual(mixed, 5)

        process = self.start()
        self.assertEqual(process.wait(60), 0)
        self.assertEqual(set(self.states().values()), {"new"})
        self.assertTrue((self.package / "update.log").read_bytes().endswith(b"Done.\r\n"))


if __name__ == "__main__":
    unittest.main()
