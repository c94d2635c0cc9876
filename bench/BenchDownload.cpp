// bench_download URL FILE: fetches URL into FILE with the program's client and DownloadToFile, with
// notice handlers that do what the dialog's cost most of (a little arithmetic per notice). Prints
// "seconds bytes notices peak_kib written" on one line; written: the bytes the process caused to be
// written to storage (/proc/self/io write_bytes).
// bench_download URL FILE PART SIZE [SHA256]: the same through ResumableDownloadToFile, as a signed
// download does: kept in PART (with its validator PART-info), going on from what PART holds, the body
// hashed as it arrives (on a second thread) and, given the hex SHA256, refused unless it matches.
// bench_download --list CONFIG DIR: every url/output pair of a curl config (curl -K), each into DIR through
// one client, as curl fetches them on its kept-alive connection.
#include "BenchMemory.h"

#include "net/Http.h"
#include "net/ResumableDownload.h"
#include "platform/Errors.h"
#include "signing/BackgroundHash.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The check a signed download runs: SHA-256 of the whole body on a second thread, compared when the
// digest is known.
class TSha256Check : public tavik::TDownloadCheck {
public:
    explicit TSha256Check(std::string expected) : FExpected(std::move(expected)) {}
    void Write(const char* data, std::size_t size) override { FHash.Update(data, size); }
    void Finish() override {
        if (!FExpected.empty() && tavik::ToHex(FHash.Final()) != FExpected)
            throw tavik::Exception("SHA-256 differs");
    }

private:
    std::string FExpected;
    tavik::TBackgroundHash FHash;
};

// What this process caused to be written to storage so far; -1 where the system does not tell.
long long WrittenBytes() {
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);)
        if (line.starts_with("write_bytes: "))
            return std::stoll(line.substr(13));
    return -1;
}

// The quoted value of a curl config line 'name = "value"'.
std::string Quoted(const std::string& line) {
    const std::size_t open = line.find('"');
    return line.substr(open + 1, line.rfind('"') - open - 1);
}

int DownloadList(const char* config, const std::string& folder) {
    tavik::TIdHTTP http;
    std::ifstream list(config);
    std::string line, url;
    long long files = 0;
    const auto start = std::chrono::steady_clock::now();
    try {
        while (std::getline(list, line)) {
            if (line.rfind("url", 0) == 0) {
                url = Quoted(line);
                continue;
            }
            const std::string target = folder + "/" + Quoted(line);
            std::filesystem::create_directories(std::filesystem::path(target).parent_path());
            tavik::DownloadToFile(http, url, target);
            ++files;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_download: %s\n", error.what());
        return 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.6f %lld 0 %lld %lld\n", elapsed.count(), files,
                static_cast<long long>(tavik::bench::PeakResidentKiB()), WrittenBytes());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--list")
        return DownloadList(argv[2], argv[3]);
    if (argc != 3 && argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: bench_download URL FILE [PART SIZE [SHA256]]\n");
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
            tavik::ResumableDownloadToFile(http, argv[1], argv[2], std::stoull(argv[4]), argv[3], [&] {
                return std::make_unique<TSha256Check>(argc == 6 ? argv[5] : "");
            });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_download: %s\n", error.what());
        return 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    struct stat info {};
    stat(argv[2], &info);
    std::printf("%.6f %lld %lld %lld %lld\n", elapsed.count(), static_cast<long long>(info.st_size),
                static_cast<long long>(notices), static_cast<long long>(tavik::bench::PeakResidentKiB()),
                WrittenBytes());
    return position == max || max == 0 ? 0 : 1;
}
