// bench_download URL FILE: fetches URL into FILE with the program's client and DownloadToFile, with
// notice handlers that do what the dialog's cost most of (a little arithmetic per notice). Prints
// "seconds bytes notices peak_kib" on one line.
// bench_download URL FILE PART SIZE: the same through ResumableDownloadToFile, going on from the kept
// PART (with its PART.info) of a body of SIZE bytes.
#include "BenchMemory.h"

#include "platform/Errors.h"
#include "net/Http.h"
#include "net/ResumableDownload.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <exception>

namespace {

// The resumed download needs a check of the whole body; here only its length is known.
class TSizeOnly : public tavik::TDownloadCheck {
public:
    void Write(const char*, std::size_t) override {}
    void Finish() override {}
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: bench_download URL FILE [PART SIZE]\n");
        return 2;
    }
    tavik::TIdHTTP http;
    int64_t notices = 0, max = 0, position = 0;
    http.OnWorkBegin = [&](tavik::TWorkMode, int64_t count) { ++notices, max = count, position = 0; };
    http.OnWork = [&](tavik::TWorkMode, int64_t count) { ++notices, position = count; };
    const auto start = std::chrono::steady_clock::now();
    try {
        if (argc == 3)
            tavik::DownloadToFile(http, argv[1], argv[2]);
        else
            tavik::ResumableDownloadToFile(http, argv[1], argv[2], std::stoull(argv[4]), argv[3],
                                           [] { return std::make_unique<TSizeOnly>(); });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_download: %s\n", error.what());
        return 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    struct stat info {};
    stat(argv[2], &info);
    std::printf("%.6f %lld %lld %lld\n", elapsed.count(), static_cast<long long>(info.st_size),
                static_cast<long long>(notices), static_cast<long long>(tavik::bench::PeakResidentKiB()));
    return position == max || max == 0 ? 0 : 1;
}
