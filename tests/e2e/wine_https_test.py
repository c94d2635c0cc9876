"""A signed install over https under Wine: TavikPatch.exe built with the e2e key and an https manifest URL
on localhost (Wine matches no address in a certificate's names), run as a launcher runs it, against nginx
with a certificate of the test's own authority serving the signed demo publisher for localhost. The
authority goes into the prefix's Root store as an installer puts it there (TavikTrustCa) and comes out
again afterwards. Run by CTest in the Windows build when a TavikPublish that runs here was given
(TAVIK_HOST_PUBLISH), with TAVIK_E2E_SCHEME=https."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import e2e_test as e2e
from e2e_test import Server
import tls
from signed_test import KEY, PUBLISH, SCHEME, SignedPublisher, V1_FILES

SIGNED_EXE = Path(os.environ["TAVIK_E2E_SIGNED_EXE"])
TRUST_CA = os.environ["TAVIK_TRUST_CA"]
WINE_RUN = os.environ["TAVIK_WINE_RUN"]
HOST = f"localhost:{e2e.PORT}"
MANIFEST_REQUEST = "GET /tavik/beta/tavikversions.ini HTTP/1.1"
UNTRUSTED = f"Cannot connect securely to {HOST}: its certificate is not from an authority this computer trusts"


def wine(*arguments):
    return subprocess.run([WINE_RUN, *map(str, arguments)], capture_output=True, timeout=120)


class WineHttps(unittest.TestCase):
    def setUp(self):
        self.assertEqual(SCHEME, "https", "run with TAVIK_E2E_SCHEME=https (nginx then serves https)")
        self.work = Path(tempfile.mkdtemp(prefix="tavik-wine-https-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.server = Server(self.work / "nginx")
        self.addCleanup(self.server.stop)
        self.package = self.work / "package"
        self.package.mkdir()
        shutil.copy2(SIGNED_EXE, self.package / "TavikPatch.exe")
        shutil.copy2(e2e.UNPACK, self.package / "TavikUnpack.exe")
        # An authority of this run's own: one a run before left in the prefix's store proves nothing.
        material = tls.Material(self.work / "tls")
        served = {name: os.environ[name] for name in ("TAVIK_SERVE_TLS_CERT", "TAVIK_SERVE_TLS_KEY")}
        os.environ.update(TAVIK_SERVE_TLS_CERT=str(material.server[0]), TAVIK_SERVE_TLS_KEY=str(material.server[1]))
        self.addCleanup(os.environ.update, served)
        self.authority = self.work / "ca.der"
        subprocess.run(["openssl", "x509", "-in", material.ca, "-outform", "der", "-out", self.authority],
                       check=True)

    def publish(self):
        """The signed demo v1 for https://localhost, naming Windows' patch command, signed again."""
        publisher = SignedPublisher(self.work / "v1", "v1", host=HOST)
        text = publisher.manifest.read_bytes()
        self.assertIn(f"ManifestURL=https://{HOST}/".encode(), text)
        publisher.manifest.write_bytes(text.replace(b"PatchCommand=TavikUnpack\r\n",
                                                    b"PatchCommand=TavikUnpack.exe\r\n"))
        subprocess.run([PUBLISH, "sign", "--key", KEY, publisher.manifest], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return publisher

    def trust(self):
        self.assertEqual(wine(TRUST_CA, "add", self.authority).returncode, 0)
        self.addCleanup(wine, TRUST_CA, "remove", self.authority)

    def launch(self, *arguments):
        self.server.forget_requests()
        process = wine(self.package / "TavikPatch.exe", *arguments)
        lines = process.stdout.decode().splitlines()
        return process.returncode, [json.loads(line) for line in lines], process.stderr.decode()

    def requests(self):
        return [r["request"] for r in self.server.requests()]

    def read(self, name):
        path = self.package / name
        return path.read_bytes() if path.exists() else b""

    def test_installs_over_https_once_the_authority_is_in_the_prefixs_store_and_not_before(self):
        v1 = self.publish()
        self.server.start(v1.root)

        # The authority in no store: the handshake is refused before any request, nothing is written.
        code, objects, stderr = self.launch("--update", "--quiet")
        self.assertEqual((code, len(objects), objects[0]["result"]), (1, 1, "failed"), stderr)
        self.assertIn(UNTRUSTED, objects[0]["error"])
        self.assertIn(UNTRUSTED, self.read("update.log").decode())
        self.assertEqual(self.requests(), [])
        for key, _ in V1_FILES:
            self.assertFalse((self.package / e2e.native(key)).exists(), key)

        self.trust()
        code, objects, stderr = self.launch("--update")
        self.assertEqual((code, objects[-1]["result"]), (0, "updated"), stderr)
        self.assertEqual(self.requests()[0], MANIFEST_REQUEST)
        self.assertEqual(len(self.requests()), 1 + len(V1_FILES))
        e2e.wait_for(lambda: self.read("unpack.log").count(b"\r\n") >= 1, 45, "TavikUnpack")
        e2e.wait_for(lambda: not list(self.package.rglob("*.gz")), 45, "the copies unpacked")
        for key, _ in V1_FILES:
            self.assertEqual(self.read(e2e.native(key)), v1.plain(key), key)
        self.assertTrue(self.read("update.log").endswith(b"Patch succeeded.\r\n"))

        code, objects, stderr = self.launch("--check")
        self.assertEqual((code, objects[-1]["result"]), (0, "current"), stderr)
        self.assertEqual(self.requests(), [MANIFEST_REQUEST])


if __name__ == "__main__":
    unittest.main()
