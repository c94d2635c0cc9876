"""End to end for the publisher's tool: releases made by TavikPublish make --out, served by nginx as
they are, read by the real program, and checked live by TavikPublish verify --url. Run by CTest
(tests/e2e/CMakeLists.txt); the helpers are those of e2e_test."""

import os
import random
import shutil
import socketserver
import subprocess
import threading
import unittest

import e2e_test as e2e

PUBLISH = os.environ["TAVIK_PUBLISH"]
def location(root, key):
    """key's location below the files' base URL in root's live manifest."""
    text = (root / "tavik/beta/tavikversions.ini").read_text()
    return next(line.split(";", 2)[2] for line in text.splitlines() if line.startswith(key))


BIG = b"the big data file of the package\n" * 2000  # compresses well: offered as big.dat.gz


class Releases(e2e.Case):
    def release(self, name, files, previous=None, extra=()):
        """The tree with files (key -> bytes) made into the upload folder name, uploaded over the document
        root; returns the root."""
        tree = self.work / f"tree-{name}"
        for key, data in files.items():
            (tree / "files" / key).parent.mkdir(parents=True, exist_ok=True)
            (tree / "files" / key).write_bytes(data)
        out = self.work / name
        args = [PUBLISH, "make", "--quiet", "--group", "(default)=files", "--base-url",
                f"http://{e2e.HOST}/tavik/", "--patch-command", "TavikUnpack", "--gzip",
                "--default-version", name, "--out", out, tree]
        if previous:
            args += ["--previous", previous / "tavik/beta/tavikversions.ini"]
        subprocess.run(args[:-1] + list(extra) + args[-1:], check=True)
        # An upload holds only what the server lacks: the document root is every upload, one over another.
        shutil.copytree(out, self.work / "www", dirs_exist_ok=True)
        return self.work / "www"

    def verify(self, *extra):
        return subprocess.run([PUBLISH, "verify", "--url",
                               f"http://{e2e.HOST}/tavik/beta/tavikversions.ini", *extra],
                              capture_output=True, text=True)

    def test_a_file_withdrawn_then_offered_again_compressed_reaches_a_fresh_package(self):
        first = self.release("1", {"a.txt": b"a\n", "big.dat": BIG})
        second = self.release("2", {"a.txt": b"a\n"}, previous=first)
        third = self.release("3", {"a.txt": b"a\n", "big.dat": BIG}, previous=second)
        manifest = (third / "tavik/beta/tavikversions.ini").read_text()
        self.assertIn("big.dat=", manifest)
        self.assertNotIn("big.dat.gz=", manifest)
        self.server.start(third)
        self.run_unattended()
        self.assertEqual(self.read("big.dat"), BIG, "downloaded as its copy and unpacked")
        self.assertIn(b"Unpacked big.dat", self.read("unpack.log"))
        self.assertEqual(self.read("a.txt"), b"a\n")

    def test_verify_url_passes_a_complete_release_and_names_the_file_of_an_incomplete_one(self):
        release = self.release("1", {"a.txt": b"a\n", "sub dir/big.dat": BIG, "c.txt": b"c\n"})
        self.server.start(release)
        for extra in [], ["--deep"]:
            complete = self.verify(*extra)
            self.assertEqual(complete.returncode, 0, complete.stdout + complete.stderr)
            self.assertIn("verify: 3/3 locations checked", complete.stderr)
        e2e.obj(release / "tavik/files/sub dir/big.dat.gz").unlink()
        e2e.obj(release / "tavik/files/c.txt").write_bytes(b"changed\n")
        incomplete = self.verify()
        self.assertEqual(incomplete.returncode, 1, incomplete.stdout)
        url = f"http://{e2e.HOST}/tavik/"
        self.assertIn(f"PROBLEM: sub dir\\big.dat (group \"(default)\") {url}{location(release, 'sub dir')}: "
                      "HTTP/1.1 404 Not Found", incomplete.stdout)
        self.assertIn(f"PROBLEM: c.txt (group \"(default)\") {url}{location(release, 'c.txt')}: 8 bytes on the "
                      "server, 2 in the manifest", incomplete.stdout)
        self.assertNotIn("a.txt", incomplete.stdout.split("PROBLEM", 1)[1])

    def test_versions_kept_by_make_previous_reach_a_keyless_player(self):
        files = {"same.txt": b"same\n", "changed.txt": b"old\n", "big.dat": BIG, "back.txt": b"back\n"}
        first = self.release("1", files)
        self.server.start(first)
        self.run_unattended()
        # Release 2 withdraws back.txt, release 3 offers it again with new and changed files: only those get
        # the new version.
        second = self.release("2", {k: v for k, v in files.items() if k != "back.txt"}, previous=first)
        files.update({"changed.txt": b"new bytes\n", "new.txt": b"new\n"})
        third = self.release("3", files, previous=second)
        manifest = (third / "tavik/beta/tavikversions.ini").read_text()
        for line in ["back.txt=5;3;", "big.dat=258;1;", "changed.txt=10;3;", "new.txt=4;3;", "same.txt=5;1;"]:
            self.assertIn("\n" + line, manifest)
        for release in second, third:
            self.server.stop()
            self.server.start(release)
            self.run_unattended()
        # The keyless program forgets FILES.LST at every start, so it still fetches every file without a
        # version resource; the versions it records are the kept ones.
        self.assertEqual(sorted(r["request"] for r in self.server.requests()), [
            "GET /tavik/beta/tavikversions.ini HTTP/1.1", "GET /tavik/files/back.txt HTTP/1.1",
            "GET /tavik/files/big.dat.gz HTTP/1.1", "GET /tavik/files/changed.txt HTTP/1.1",
            "GET /tavik/files/new.txt HTTP/1.1", "GET /tavik/files/same.txt HTTP/1.1"])
        for key, data in files.items():
            self.assertEqual(self.read(key), data, key)
        self.assertIn("[Group (default)]\r\nback.txt=3\r\nbig.dat=1\r\nchanged.txt=3\r\nnew.txt=3\r\n"
                      "same.txt=1\r\n", self.read("FILES.LST").decode())

    def test_a_release_with_chunks_reaches_a_keyless_player_as_whole_files(self):
        # A signed release's large files are also offered as chunks; a program without keys never reads
        # their section and fetches the whole files as before.
        big = random.Random(31).randbytes(3 << 20)
        files = {"a.txt": b"a\n", "data/big.dat": big}
        release = self.release("1", files, extra=["--manifest-url", f"http://{e2e.HOST}/tavik/beta/tavikversions.ini"])
        manifest = (release / "tavik/beta/tavikversions.ini").read_text()
        self.assertIn("[Chunks Group (default)]\ndata\\big.dat=", manifest.replace("\r\n", "\n"))
        self.assertTrue(any((release / "tavik/chunks").rglob("*.z")))
        self.server.start(release)
        self.run_unattended()
        self.assertEqual(sorted(r["request"] for r in self.server.requests()), [
            "GET /tavik/beta/tavikversions.ini HTTP/1.1", "GET /tavik/files/a.txt HTTP/1.1",
            "GET /tavik/files/data/big.dat HTTP/1.1"])
        for key, data in files.items():
            self.assertEqual(self.read(key), data, key)


class HostileHandler(socketserver.StreamRequestHandler):
    """Answers each request by its path: a manifest behind a redirect whose body never ends, and files
    whose bodies never end or never begin."""

    def handle(self):
        while True:
            line = self.rfile.readline()
            if not line:
                return
            path = line.split()[1].decode()
            while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                pass
            try:
                self.answer(path)
            except OSError:
                return  # the client went away: what a hostile answer waits for

    def endless(self, head):
        self.wfile.write(head + b"Transfer-Encoding: chunked\r\n\r\n")
        piece = b"40000\r\n" + b"e" * 0x40000 + b"\r\n"
        while True:
            self.wfile.write(piece)

    def answer(self, path):
        base = f"http://127.0.0.1:{self.server.server_address[1]}"
        if path == "/start.ini":
            self.endless(f"HTTP/1.1 302 Found\r\nLocation: {base}/m.ini\r\n".encode())
        elif path == "/m.ini":
            body = (f"[General]\r\nBaseURL={base}/files/\r\n[Groups]\r\n(default)=1\r\n[Group (default)]\r\n"
                    "endless.dat=5;1;endless.dat\r\nsilent.dat=3;1;silent.dat\r\nmoved.dat=2;1;moved.dat\r\n"
                    "ok.dat=2;1;ok.dat\r\n").encode()
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
        elif path == "/files/endless.dat":
            self.endless(b"HTTP/1.1 200 OK\r\n")
        elif path == "/files/silent.dat":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\n")
            self.rfile.read(1)  # until the client closes
            raise OSError
        elif path == "/files/moved.dat":
            self.endless(f"HTTP/1.1 302 Found\r\nLocation: {base}/files/ok.dat\r\n".encode())
        else:
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")


class HostileServer(unittest.TestCase):
    def test_verify_url_ends_against_bodies_that_never_end_or_never_begin(self):
        server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), HostileHandler)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        base = f"http://127.0.0.1:{server.server_address[1]}"
        # A check that reads on would run for ever: the harness's clock ends it as a failure.
        verify = subprocess.run([PUBLISH, "verify", "--url", f"{base}/start.ini"], capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(verify.returncode, 1, verify.stdout + verify.stderr)
        self.assertIn(f"Redirected: {base}/start.ini -> {base}/m.ini\n", verify.stdout)
        problems = [line for line in verify.stdout.splitlines() if line.startswith("PROBLEM")]
        self.assertEqual(problems, [
            f'PROBLEM: endless.dat (group "(default)") {base}/files/endless.dat: Answer body larger than the '
            "limit of 5 bytes",
            f'PROBLEM: silent.dat (group "(default)") {base}/files/silent.dat: 1000000000000000 bytes on the '
            "server, 3 in the manifest"])
        self.assertIn("verify: 4/4 locations checked", verify.stderr)


if __name__ == "__main__":
    unittest.main()
