// bench_verify MANIFEST: what a client with built-in keys adds to a scan: the manifest check run over the
// manifest's bytes as they arrive (kept in memory, then the signature over all of them, the URL, serial and
// expiry read, the serial kept in the user's record). MANIFEST is given a URL and a serial and signed with a
// fresh key first (not timed). Prints "seconds bytes" of one check, after one untimed check that warms the
// caches. The record is under $XDG_CONFIG_HOME, which run.sh points at a scratch directory.
#include "platform/Files.h"
#include "signing/BuiltInKeys.h"
#include "signing/ManifestGuard.h"
#include "signing/SignatureLine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The manifest in the pieces a transfer hands over (the client's read buffer size).
const char* const Url = "http://127.0.0.1/tavik/beta/tavikversions.ini";

void Check(const std::string& body) {
    constexpr std::size_t Piece = 64 * 1024;
    const auto check = tavik::ManifestDownloadCheck(Url);
    for (std::size_t at = 0; at < body.size(); at += Piece)
        check->Write(body.data() + at, std::min(Piece, body.size() - at));
    check->Finish();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_verify MANIFEST\n");
        return 2;
    }
    try {
        std::ifstream file(argv[1], std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        const tavik::TKeyPair key = tavik::GenerateKeyPair();
        // The scan fixture has no serial; a section of its own at the end gives it one, and its URL.
        const std::string body = tavik::SignText(
            bytes.str() + "\r\n[General]\r\nSerial=1\r\nManifestURL=" + std::string(Url) + "\r\n", key);
        tavik::SetBuiltInManifestKeysForTesting({key.Public});
        tavik::SetExecutableLocationForTesting("/tmp/", "TavikPatch");
        Check(body);
        const auto start = std::chrono::steady_clock::now();
        Check(body);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.6f %zu\n", seconds, body.size());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_verify: %s\n", error.what());
        return 1;
    }
    return 0;
}
