// DownloadToFile: the body is received completely before it replaces the file (platform/ReplacementFile),
// so a failed transfer leaves the old file as it was.
#include "net/DownloadCheck.h"
#include "net/Http.h"
#include "platform/ReplacementFile.h"

#include <vector>

namespace tavik {
namespace {

constexpr std::size_t WriteBufferSize = 256 * 1024;

// Collects the body in large blocks for the file; every write is checked there.
class TFileSink : public THttpSink {
public:
    explicit TFileSink(TReplacementFile& file) : FFile(file) { FBuffer.reserve(WriteBufferSize); }

    void Write(const char* data, std::size_t size) override {
        if (FBuffer.size() + size > WriteBufferSize)
            Flush();
        if (size >= WriteBufferSize)
            FFile.Write(data, size);
        else
            FBuffer.insert(FBuffer.end(), data, data + size);
    }

    void Flush() {
        FFile.Write(FBuffer.data(), FBuffer.size());
        FBuffer.clear();
    }

private:
    TReplacementFile& FFile;
    std::vector<char> FBuffer;
};

} // namespace

void DownloadToFile(TIdHTTP& http, const std::string& url, const std::string& fileName, uint64_t maxBodySize,
                    TDownloadCheck* check) {
    TReplacementFile file(fileName);
    TFileSink sink(file);
    TCheckedSink checked(sink, check);
    http.Get(url, checked, maxBodySize);
    sink.Flush();
    if (check)
        check->Finish();
    file.SetDate(DateTimeToFileDate(http.LastModified()));
    file.Commit();
}

} // namespace tavik
