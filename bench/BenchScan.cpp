// bench_scan scan PACKAGE URL: the dialog's scan (fetch the manifest at URL, check every entry against
// the package directory PACKAGE) in-process and offscreen, as the dialog tests run it.
// bench_scan signed PACKAGE URL KEY_FILE: the same scan by a program that trusts the public key in
// KEY_FILE (as "TavikPublish keygen" writes it); the hash record stays in $XDG_CACHE_HOME between runs.
// bench_scan baseline LIST URL PACKAGE: the least any scan must do: fetch the manifest bytes, then open
// every file named in LIST (one path relative to PACKAGE per line) and read its first 4 KiB.
// Both print "seconds peak_kib" and a detail on one line.
#include "BenchMemory.h"

#include "forms/Dialogs.h"
#include "forms/Testing.h"
#include "net/Http.h"
#include "platform/Files.h"
#include "signing/BuiltInKeys.h"
#include "updater/AutoUpdater.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int Scan(const std::string& package, const std::string& url, const std::string& keyFile = "") {
    if (!keyFile.empty()) {
        std::ifstream file(keyFile);
        std::string key;
        std::getline(file, key);
        tavik::RegisterBuiltInManifestKeys({key.c_str()});
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char config[] = "/tmp/tavik-bench-config-XXXXXX";
    if (mkdtemp(config) == nullptr)
        return 1;
    setenv("XDG_CONFIG_HOME", config, 1);
    tavik::testing::EnsureApplication();
    tavik::SetExecutableLocationForTesting(package, "TavikPatch");
    // An error box would wait for a user nobody is.
    tavik::SetMessageDlgHandlerForTesting([](const tavik::TMessageRequest& request) {
        std::fprintf(stderr, "bench_scan: message: %s\n", request.Text.c_str());
        return tavik::mrOk;
    });
    int result = 0;
    {
        tavik::TfrmUpdater dialog;
        for (const char* box : {"chkAutoScan", "chkAutoUpdate", "chkAutoClose"})
            dialog.Find<tavik::TCheckBox>(box)->SetChecked(false);
        dialog.SetManifestURL(url);
        dialog.Show();
        const Clock::time_point start = Clock::now();
        try {
            dialog.PressScan();
            std::printf("%.6f %lld pending=%lld transcript=%zu\n", SecondsSince(start),
                        static_cast<long long>(tavik::bench::PeakResidentKiB()),
                        static_cast<long long>(dialog.UpdateSize()), dialog.Transcript().size());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "bench_scan: %s\n", error.what());
            result = 1;
        }
    }
    std::system(("rm -rf '" + std::string(config) + "'").c_str());
    return result;
}

int Baseline(const std::string& list, const std::string& url, const std::string& package) {
    const Clock::time_point start = Clock::now();
    tavik::TIdHTTP http;
    tavik::TStringSink manifest;
    http.Get(url, manifest);
    std::ifstream paths(list);
    std::string path;
    char buffer[4096];
    long long files = 0, bytes = 0;
    const std::string directory = package + "/";
    while (std::getline(paths, path)) {
        const int fd = open((directory + path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 1;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        close(fd);
        bytes += n > 0 ? n : 0;
        ++files;
    }
    std::printf("%.6f %lld files=%lld manifest=%zu read=%lld\n", SecondsSince(start),
                static_cast<long long>(tavik::bench::PeakResidentKiB()), files, manifest.Text.size(), bytes);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "scan" && argc == 4)
        return Scan(argv[2], argv[3]);
    if (mode == "signed" && argc == 5)
        return Scan(argv[2], argv[3], argv[4]);
    if (mode == "baseline" && argc == 5)
        return Baseline(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: bench_scan scan PACKAGE URL | bench_scan signed PACKAGE URL KEY_FILE | "
                         "bench_scan baseline LIST URL PACKAGE\n");
    return 2;
}
