#include "net/ResumableDownload.h"

#include "net/HttpTransfer.h"
#include "platform/Errors.h"
#include "platform/FsPaths.h"
#include "platform/ReplacementFile.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace tavik {
namespace {

constexpr std::size_t BlockSize = 256 * 1024;

// The answer to a range request does not continue the kept bytes: ask again for the whole.
struct TStartAgain {};

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

uint64_t FileSize(const std::string& name) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(FsPath(name), error);
    return error ? 0 : size;
}

std::string ReadValidator(const std::string& infoName) {
    const TFilePtr info(OpenCFile(infoName, "rb"));
    std::string line;
    for (int c; info && (c = std::getc(info.get())) != EOF && c != '\n';)
        line.push_back(static_cast<char>(c));
    return line;
}

// "bytes <first>-<last>/<size>" naming exactly the rest of a file of size bytes from first on.
bool IsRestOf(const std::string& range, uint64_t first, uint64_t size) {
    const std::string prefix = "bytes " + std::to_string(first) + "-" + std::to_string(size - 1) + "/" +
                               std::to_string(size);
    return first < size && range == prefix;
}

// Keeps the body in the part as it arrives, shown to the check first.
class TPartSink : public THttpSink {
public:
    TPartSink(const std::string& partName, uint64_t kept, uint64_t size,
              const std::function<std::unique_ptr<TDownloadCheck>()>& newCheck,
              std::unique_ptr<TDownloadCheck>& check)
        : FPartName(partName), FKept(kept), FSize(size), FNewCheck(newCheck), FCheck(check) {
        FBuffer.reserve(BlockSize);
    }

    uint64_t Kept() const { return FKept; }

    void Start(const THttpAnswer& answer) override {
        if (FKept > 0 && answer.Status == 206 && !IsRestOf(answer.ContentRange, FKept, FSize))
            throw TStartAgain{};
        if (answer.Status != 206 || FKept == 0) {
            FKept = 0;
            FCheck = FNewCheck();
        }
        // Without a validator nothing can be resumed: the part is kept only for this transfer.
        const std::string validator = !answer.ETag.empty() ? answer.ETag : answer.LastModifiedText;
        if (const TFilePtr info{OpenCFile(FPartName + ".info", "wb")})
            std::fputs((validator + '\n').c_str(), info.get());
        FFile.reset(OpenCFile(FPartName, FKept > 0 ? "ab" : "wb"));
        if (!FFile)
            throw EFCreateError("Cannot create file \"" + FPartName + "\".");
    }

    void Write(const char* data, std::size_t size) override {
        if (FCheck)
            FCheck->Write(data, size);
        if (FBuffer.size() + size > BlockSize)
            Flush();
        FBuffer.insert(FBuffer.end(), data, data + size);
    }

    void Flush() {
        if (!FFile || FBuffer.empty())
            return;
        const bool written = std::fwrite(FBuffer.data(), 1, FBuffer.size(), FFile.get()) == FBuffer.size() &&
                             std::fflush(FFile.get()) == 0;
        FBuffer.clear();
        if (!written)
            throw Exception("Cannot write file \"" + FPartName + "\".");
    }

    void Close() {
        Flush();
        FFile.reset();
    }

private:
    const std::string& FPartName;
    uint64_t FKept;
    uint64_t FSize;
    const std::function<std::unique_ptr<TDownloadCheck>()>& FNewCheck;
    std::unique_ptr<TDownloadCheck>& FCheck;
    TFilePtr FFile;
    std::vector<char> FBuffer;
};

// Shows the kept bytes to a fresh check; false when there are none worth going on from.
bool ResumeFrom(const std::string& partName, uint64_t kept, uint64_t size, TDownloadCheck& check) {
    if (kept == 0 || kept >= size || ReadValidator(partName + ".info").empty())
        return false;
    const TFilePtr file(OpenCFile(partName, "rb"));
    if (!file)
        return false;
    std::vector<char> block(BlockSize);
    uint64_t done = 0;
    try {
        while (done < kept) {
            const std::size_t n = std::fread(block.data(), 1, block.size(), file.get());
            if (n == 0)
                return false;
            check.Write(block.data(), n);
            done += n;
        }
    } catch (const std::exception&) {
        return false; // more than the manifest's size
    }
    return done == kept;
}

// Copies the complete part into the replacement of the target.
void CopyInto(const std::string& partName, TReplacementFile& file) {
    const TFilePtr part(OpenCFile(partName, "rb"));
    if (!part)
        throw EFOpenError("Cannot open file \"" + partName + "\".");
    std::vector<char> block(BlockSize);
    while (const std::size_t n = std::fread(block.data(), 1, block.size(), part.get()))
        file.Write(block.data(), n);
    if (std::ferror(part.get()))
        throw Exception("Cannot read file \"" + partName + "\".");
}

} // namespace

void DropDownloadPart(const std::string& partName) {
    std::error_code error;
    std::filesystem::remove(FsPath(partName), error);
    std::filesystem::remove(FsPath(partName + ".info"), error);
}

void ResumableDownloadToFile(TIdHTTP& http, const std::string& url, const std::string& fileName,
                             uint64_t size, const std::string& partName,
                             const std::function<std::unique_ptr<TDownloadCheck>()>& newCheck) {
    TReplacementFile file(fileName); // refuses an uncreatable target before any request
    const auto onWorkBegin = http.OnWorkBegin;
    const auto onWork = http.OnWork;
    struct TRestoreNotices {
        TIdHTTP& Http;
        const std::function<void(TWorkMode, int64_t)>& Begin;
        const std::function<void(TWorkMode, int64_t)>& Work;
        ~TRestoreNotices() {
            Http.OnWorkBegin = Begin;
            Http.OnWork = Work;
        }
    } restore{http, onWorkBegin, onWork};
    std::unique_ptr<TDownloadCheck> check = newCheck();
    for (bool ranged = true;; ranged = false) {
        uint64_t kept = ranged ? FileSize(partName) : 0;
        if (kept > 0 && !ResumeFrom(partName, kept, size, *check)) {
            kept = 0;
            check = newCheck();
        }
        if (kept == 0)
            DropDownloadPart(partName);
        TPartSink sink(partName, kept, size, newCheck, check);
        // The bars read as for a whole download: the kept bytes count as received.
        http.OnWorkBegin = [&](TWorkMode mode, int64_t length) {
            if (onWorkBegin)
                onWorkBegin(mode, length + static_cast<int64_t>(sink.Kept()));
        };
        http.OnWork = [&](TWorkMode mode, int64_t count) {
            if (onWork)
                onWork(mode, count + static_cast<int64_t>(sink.Kept()));
        };
        const std::string headers =
            kept > 0 ? "Range: bytes=" + std::to_string(kept) + "-\r\nIf-Range: " +
                           ReadValidator(partName + ".info") + "\r\n"
                     : std::string();
        try {
            http.Get(url, sink, std::numeric_limits<uint64_t>::max(), headers);
            sink.Close();
        } catch (const TStartAgain&) {
            sink.Close();
            if (kept == 0)
                throw EIdSocketError("Invalid HTTP answer: a range that was not asked for");
            continue;
        } catch (const EIdHTTPProtocolException&) {
            sink.Close();
            if (kept > 0 && http.Status() == 416)
                continue;
            throw;
        } catch (...) {
            sink.Close(); // what arrived stays for the next try
            throw;
        }
        try {
            check->Finish();
        } catch (...) {
            DropDownloadPart(partName);
            throw;
        }
        break;
    }
    CopyInto(partName, file);
    file.SetDate(DateTimeToFileDate(http.LastModified()));
    file.Commit();
    DropDownloadPart(partName);
}

} // namespace tavik
