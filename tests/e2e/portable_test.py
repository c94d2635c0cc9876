"""The deliverables of one command, and the players' Linux archive where none of the build's libraries are.

ReleaseWithNewKey runs scripts/build-release.sh --linux --new-key into OUT/portable/release (for the
loopback publisher, in this build's type, so the compiler cache serves it): the key pair is made, never
replaced, and its secret stays out of the archives and the output. It also makes the minimal Debian root
(debootstrap --variant=minbase, from this machine's apt sources), once per build tree.
PortableArchive unpacks that players' archive in the root, checks that every library beyond the C
library and the C++ runtime resolves inside the archive, and installs the signed demo there: the dialog
(offscreen) a first release, then the launcher mode (--update) the next one, served by nginx on the host
(the root shares the host's network). Both need root (debootstrap, chroot): skipped otherwise."""

import json
import os
import shutil
import subprocess
import tarfile
import unittest
from pathlib import Path

import e2e_test as e2e

PORTABLE = e2e.OUT / "portable"
ROOT = PORTABLE / "minbase-root"
RELEASE = PORTABLE / "release"
KEYS = PORTABLE / "keys"
BUILD_TYPE = os.environ.get("TAVIK_BUILD_TYPE", "RelWithDebInfo")
# What the root must not have: the libraries the archive brings.
BROUGHT = ["libQt6Core.so.6", "libQt6Widgets.so.6", "libcurl.so.4", "libpugixml.so.1", "libxcb.so.1"]
# What the archive leaves to the system (cmake/BundleLibraries.cmake): the C library and the C++ runtime.
SYSTEM = ("linux-vdso", "ld-linux", "libc.so", "libm.so", "libdl.so", "libpthread.so", "librt.so", "libresolv.so",
          "libutil.so", "libstdc++.so", "libgcc_s.so")


def needs_root():
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root (debootstrap, chroot)")
    for tool in ("debootstrap", "patchelf", "unshare"):
        if shutil.which(tool) is None:
            raise unittest.SkipTest(f"needs {tool} (scripts/install-deps.sh)")


def build_release(keys, *more):
    return subprocess.run(
        ["bash", e2e.SOURCE / "scripts/build-release.sh", "--linux", "--skip-deps", "--new-key", keys,
         "--build-dir", RELEASE, f"-DTAVIKPATCH_PUBLISHER_HOST={e2e.HOST}", f"-DCMAKE_BUILD_TYPE={BUILD_TYPE}",
         *more], cwd=e2e.SOURCE, capture_output=True)


def archive(kind):
    found = sorted(RELEASE.glob(f"{kind}-*-Linux.tar.gz"))
    assert len(found) == 1, found
    return found[0]


class ReleaseWithNewKey(unittest.TestCase):
    def setUp(self):
        needs_root()

    def test_one_command_makes_the_key_and_the_signed_archives(self):
        subprocess.run(["bash", e2e.SOURCE / "tests/e2e/make-minbase-root.sh", ROOT], check=True)
        shutil.rmtree(KEYS, ignore_errors=True)
        for old in RELEASE.glob("Tavik*-Linux.tar.gz"):
            old.unlink()
        run = build_release(KEYS)
        self.assertEqual(run.returncode, 0, run.stderr.decode()[-3000:])
        secret = (KEYS / "publisher.key").read_bytes()
        self.assertEqual((KEYS / "publisher.key").stat().st_mode & 0o777, 0o600)
        secret_text = secret.split(b":", 1)[1].strip()
        self.assertNotIn(secret_text, run.stdout + run.stderr)
        public = (KEYS / "publisher.key.pub").read_text().strip()
        cache = (RELEASE / "CMakeCache.txt").read_text()
        self.assertIn(f"TAVIKPATCH_MANIFEST_PUBLIC_KEYS:STRING={public}\n", cache)
        for kind in ("TavikPatch", "TavikPublish"):
            with tarfile.open(archive(kind)) as tar:
                names = tar.getnames()
                self.assertFalse([n for n in names if "publisher.key" in n], kind)
                for member in tar.getmembers():
                    if member.isfile():
                        self.assertNotIn(secret_text, tar.extractfile(member).read(), member.name)
        print(f"players' archive: {archive('TavikPatch').stat().st_size} bytes")

        # A key already there is never replaced: refused before anything is built.
        before = (KEYS / "publisher.key").read_bytes(), (KEYS / "publisher.key.pub").read_bytes()
        again = build_release(KEYS)
        self.assertEqual(again.returncode, 2)
        self.assertIn(b"exists already; a key is never replaced", again.stderr)
        self.assertEqual(((KEYS / "publisher.key").read_bytes(), (KEYS / "publisher.key.pub").read_bytes()),
                         before)


class PortableArchive(e2e.Case):
    def setUp(self):
        needs_root()
        if not (ROOT / ".tavik-minbase-complete").exists() or not list(RELEASE.glob("TavikPatch-*.tar.gz")):
            self.skipTest("needs ReleaseWithNewKey's archives and root first")
        super().setUp()
        # The package inside the root, where the player's program runs.
        self.inside = Path("/tmp") / self.work.name
        self.package = ROOT / self.inside.relative_to("/") / "package"
        self.package.mkdir(parents=True)
        self.addCleanup(shutil.rmtree, ROOT / self.inside.relative_to("/"), ignore_errors=True)
        with tarfile.open(archive("TavikPatch")) as tar:
            tar.extractall(self.package)
        with tarfile.open(archive("TavikPublish")) as tar:
            tar.extractall(self.work / "publish")

    def in_root(self, *command, **env):
        """Runs command inside the root with only env (and a home there); /proc is mounted in a mount
        namespace of its own, so it goes with the process."""
        home = self.inside / "config"
        env = dict(PATH="/usr/bin:/bin", HOME=str(home), XDG_CONFIG_HOME=str(home),
                   XDG_CACHE_HOME=str(home / "cache"), **env)
        script = 'mount -t proc proc "$0/proc" && exec chroot "$0" /usr/bin/env -i "$@"'
        return subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, ROOT,
                               *[f"{k}={v}" for k, v in env.items()], *command],
                              capture_output=True, timeout=120)

    def publisher(self, variant):
        root = self.work / variant
        subprocess.run(["bash", e2e.DEMO / "make-publisher.sh", root, variant, e2e.HOST, KEYS / "publisher.key"],
                       check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, TAVIK_PUBLISH=str(self.work / "publish/TavikPublish")))
        return root

    def test_a_signed_update_in_a_minimal_root(self):
        for library in BROUGHT:
            self.assertFalse(list(ROOT.glob(f"usr/lib/*/{library}")), f"the root has {library}")
        program = self.inside / "package/TavikPatch"
        for binary in (program, self.inside / "package/TavikUnpack",
                       self.inside / "package/TavikPatch-libs/platforms/libqxcb.so",
                       self.inside / "package/TavikPatch-libs/platforms/libqoffscreen.so"):
            ldd = self.in_root("ldd", binary)
            self.assertEqual(ldd.returncode, 0, ldd.stderr)
            for line in ldd.stdout.decode().splitlines():
                name = os.path.basename(line.split()[0])
                if not name.startswith(SYSTEM):
                    self.assertIn(" => ", line, binary)
                    found = os.path.normpath(line.split(" => ", 1)[1].split(" (", 1)[0])
                    self.assertEqual(found, f"{self.inside}/package/TavikPatch-libs/{name}", binary)

        # The first release through the dialog, offscreen, with Auto Update and Close on update.
        self.server.start(self.publisher("v1"))
        self.config = ROOT / self.inside.relative_to("/") / "config"
        self.preset(1, 1)
        dialog = self.in_root(program, QT_QPA_PLATFORM="offscreen")
        self.assertEqual(dialog.returncode, 0, dialog.stderr)
        e2e.wait_for(lambda: b"Unpacked client.exe" in self.read("unpack.log"), 40, "TavikUnpack")
        self.assertIn(b"1.2.0.5", self.read("FILES.LST"))
        self.assertTrue((self.package / "engine.dll").exists())

        # The next release through the launcher mode: installed and unpacked when it exits.
        self.server.stop()
        self.server.start(self.publisher("v2"))
        update = self.in_root(program, "--update", "--quiet")
        self.assertEqual(update.returncode, 0, update.stderr)
        result = json.loads(update.stdout.decode().splitlines()[-1])
        self.assertEqual((result["result"], result["exitCode"], result["patch"]["exitCode"]), ("updated", 0, 0))
        self.assertIn(b"1.2.0.6", self.read("FILES.LST"))
        self.assertFalse((self.package / "engine.dll").exists())
        self.assertEqual(self.read("unpack.log").count(b"Unpacked client.exe"), 2)

if __name__ == "__main__":
    unittest.main()
