#include "net/ResumableDownload.h"

#include "net/HttpTransfer.h"
#include "platform/Errors.h"
#include "platform/KeptPart.h"

#include <vector>

namespace tavik {
namespace {

constexpr std::size_t BlockSize = 256 * 1024;

// The answer to a range request does not continue the kept bytes: ask again for the whole.
struct TStartAgain {};
// A 206 to a request that asked for no range: this try fails and keeps nothing.
struct TUnaskedRange {};

std::string InfoName(const std::string& partName) {
    return partName + "-info";
}

// A validator goes back to the server in a header line: one with a control character is no validator.
bool IsSendable(const std::string& validator) {
    for (const char c : validator)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return !validator.empty();
}

std::string ReadValidator(const std::string& partName) {
    const std::string validator = ReadKeptLine(InfoName(partName));
    return IsSendable(validator) ? validator : std::string();
}

// "bytes <first>-<last>/<size>" naming exactly the rest of a file of size bytes from first on.
bool IsRestOf(const std::string& range, uint64_t first, uint64_t size) {
    const std::string prefix =
        "bytes " + std::to_string(first) + "-" + std::to_string(size - 1) + "/" + std::to_string(size);
    return first < size && range == prefix;
}

// Shows the kept bytes, read through the part's own handle, to a fresh check; false when there are none
// worth going on from.
bool ResumeFrom(TKeptPart& part, uint64_t size, TDownloadCheck& check) {
    uint64_t kept = part.Size();
    if (kept == size && size > 1) {
        // Complete but never put in place (the program ended while it waited for its turn): the last
        // byte is asked for again, so the answer still proves the server's file is the one kept.
        part.KeepFirst(size - 1);
        kept = part.Size();
    }
    if (kept == 0 || kept >= size)
        return false;
    std::vector<char> block(BlockSize);
    uint64_t done = 0;
    try {
        while (done < kept) {
            const std::size_t n =
                part.ReadAt(done, block.data(), std::min<uint64_t>(block.size(), kept - done));
            if (n == 0)
                return false;
            check.Write(block.data(), n);
            done += n;
        }
    } catch (const std::exception&) {
        return false; // more than the manifest's size, or unreadable
    }
    return true;
}

} // namespace

// Keeps the body in the part as it arrives, shown to the check first: the part holds only bytes the
// check has seen, written through the handle the rename later moves. The answer's validator is written
// beside the part before the first bytes that could outlive the transfer (a body cut, or one larger than
// a block): a small body that arrives whole, the most common kind, never needs one.
class TResumableDownload::TPartSink : public THttpSink {
public:
    TPartSink(TKeptPart& part, const std::string& partName, uint64_t kept, uint64_t size,
              const std::function<std::unique_ptr<TDownloadCheck>()>& newCheck,
              std::unique_ptr<TDownloadCheck>& check, bool& infoMayExist)
        : FPart(part), FPartName(partName), FKept(kept), FSize(size), FNewCheck(newCheck), FCheck(check),
          FInfoMayExist(infoMayExist) {
        FBuffer.reserve(BlockSize);
    }

    uint64_t Kept() const { return FKept; }
    // The body was refused (by the check, or longer than promised): none of it may stay.
    bool Refused() const { return FRefused; }
    // Writing to the part failed (a full disk, among others).
    bool WriteFailed() const { return FWriteFailed; }

    void Start(const THttpAnswer& answer) override {
        if (answer.Status == 206 && FKept == 0)
            throw TUnaskedRange{};
        if (FKept > 0 && answer.Status == 206 && !IsRestOf(answer.ContentRange, FKept, FSize))
            throw TStartAgain{};
        if (answer.Status != 206 || FKept == 0) {
            // An empty part and a check that saw nothing (no kept bytes) are as fresh as new ones.
            if (FKept > 0 || FPart.Size() > 0) {
                FCheck = FNewCheck();
                FPart.Clear();
            }
            FKept = 0;
        }
        // Without a validator nothing can be resumed: the part is kept only for this transfer.
        const std::string validator = !answer.ETag.empty() ? answer.ETag : answer.LastModifiedText;
        FValidator = IsSendable(validator) ? validator : std::string();
        if (FInfoMayExist)
            KeepValidator(); // an earlier one must not stay with these bytes
        FStarted = true;
    }

    void Write(const char* data, std::size_t size) override {
        FRefused = true; // until the check and the promise let the bytes pass
        if (FCheck)
            FCheck->Write(data, size);
        if (FKept + FReceived + size > FSize)
            throw EIdSocketError("Invalid HTTP answer: a body longer than the file");
        FRefused = false;
        FReceived += size;
        if (FBuffer.size() + size > BlockSize)
            Flush();
        // A piece as large as a block goes to the part as it is: copying it first gains nothing.
        if (size >= BlockSize)
            Append(data, size);
        else
            FBuffer.insert(FBuffer.end(), data, data + size);
    }

    // Flushes the last bytes of a body that arrived whole and checked.
    void FlushWhole() {
        FWhole = true;
        Flush();
    }

    void Flush() {
        if (!FStarted || FBuffer.empty())
            return;
        // The block is kept for the next bytes: a fresh one per flush cost an allocation per 256 KiB.
        try {
            Append(FBuffer.data(), FBuffer.size());
        } catch (...) {
            FBuffer.clear();
            throw;
        }
        FBuffer.clear();
    }

private:
    void KeepValidator() {
        FValidatorKept = true;
        if (!FValidator.empty()) {
            FInfoMayExist = true; // also when writing it failed half-way
            if (WriteKeptLine(InfoName(FPartName), FValidator))
                return;
        }
        if (FInfoMayExist)
            RemoveKeptFile(InfoName(FPartName));
    }

    void Append(const char* data, std::size_t size) {
        if (!FValidatorKept && !FWhole)
            KeepValidator();
        try {
            FPart.Append(data, size);
        } catch (...) {
            FWriteFailed = true;
            throw;
        }
    }

    TKeptPart& FPart;
    const std::string& FPartName;
    uint64_t FKept;
    uint64_t FSize;
    uint64_t FReceived = 0;
    const std::function<std::unique_ptr<TDownloadCheck>()>& FNewCheck;
    std::unique_ptr<TDownloadCheck>& FCheck;
    bool& FInfoMayExist; // the download's: a validator may be beside the part
    std::string FValidator;
    std::vector<char> FBuffer;
    bool FValidatorKept = false;
    bool FWhole = false;
    bool FStarted = false;
    bool FRefused = false;
    bool FWriteFailed = false;
};

void DropDownloadPart(const std::string& partName) {
    RemoveKeptFile(partName);
    RemoveKeptFile(InfoName(partName));
}

TResumableDownload::TResumableDownload(std::string fileName, uint64_t size, std::string partName,
                                       TNewCheck newCheck)
    : FFileName(std::move(fileName)), FPartName(std::move(partName)), FSize(size),
      FNewCheck(std::move(newCheck)), FPart(TKeptPart::Open(FPartName, FFileName)),
      FInfoMayExist(!FPart || !FPart->Fresh()) {}

TResumableDownload::~TResumableDownload() = default;

THttpSink& TResumableDownload::Sink() {
    return *FSink;
}

uint64_t TResumableDownload::Kept() const {
    return FSink ? FSink->Kept() : 0;
}

void TResumableDownload::Drop() {
    FSink.reset();
    FPart.reset(); // closed first: Windows removes no file still open
    DropDownloadPart(FPartName);
}

void TResumableDownload::Prepare() {
    FSink.reset();
    FCheck = FNewCheck();
    // A fresh part kept nothing, so there is no validator to read.
    const std::string validator = FRanged && FInfoMayExist ? ReadValidator(FPartName) : std::string();
    uint64_t kept = 0;
    if (!validator.empty() && ResumeFrom(*FPart, FSize, *FCheck))
        kept = FPart->Size();
    else if (!validator.empty())
        FCheck = FNewCheck(); // it saw kept bytes that are not gone on from
    FKeptAtStart = kept;
    FSink = std::make_unique<TPartSink>(*FPart, FPartName, kept, FSize, FNewCheck, FCheck, FInfoMayExist);
    FHeaders = kept > 0 ? "Range: bytes=" + std::to_string(kept) + "-\r\nIf-Range: " + validator + "\r\n"
                        : std::string();
}

bool TResumableDownload::Conclude(std::exception_ptr failure, int status, TLocalDateTime lastModified) {
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const TStartAgain&) {
            FRanged = false;
            return false;
        } catch (const TUnaskedRange&) {
            Drop();
            throw EIdSocketError("Invalid HTTP answer: a range that was not asked for");
        } catch (const EIdHTTPProtocolException&) {
            if (FKeptAtStart > 0 && status == 416) {
                FRanged = false;
                return false;
            }
            if (FPart->Size() == 0)
                Drop(); // an answer without a body (a 404) leaves nothing to go on from
            throw;
        } catch (...) {
            Abandon();
            throw;
        }
    }
    try {
        FSink->FlushWhole();
    } catch (...) {
        Abandon();
        throw;
    }
    try {
        FCheck->Finish();
    } catch (...) {
        Drop();
        throw;
    }
    // Only the part's handle is held until it lands: the block buffer and the check go now.
    FSink.reset();
    FCheck.reset();
    FLastModified = lastModified;
    FComplete = true;
    return true;
}

void TResumableDownload::Land() {
    try {
        FPart->CommitAs(FSize, DateTimeToFileDate(FLastModified));
    } catch (...) {
        Drop();
        throw;
    }
    FPart.reset();
    FComplete = false;
    if (FInfoMayExist)
        RemoveKeptFile(InfoName(FPartName));
}

void TResumableDownload::Abandon(bool keep) {
    if (FComplete) {
        if (!keep)
            Drop();
        return;
    }
    if (!FPart || !FSink)
        return;
    FWriteFailed |= FSink->WriteFailed();
    if (!keep) {
        Drop();
        return;
    }
    if (!FSink->Refused() && !FSink->WriteFailed() && !FPart->Changed()) {
        try {
            FSink->Flush(); // what arrived, checked, stays for the next try
        } catch (...) {
        }
    }
    // A part the disk could not take goes too: its space is what the list and the log need.
    if (FSink->Refused() || FSink->WriteFailed() || FPart->Changed() || FPart->Size() == 0)
        Drop();
    else
        FSink.reset();
}

void ResumableDownloadToFile(TIdHTTP& http, const std::string& url, const std::string& fileName,
                             uint64_t size, const std::string& partName,
                             const std::function<std::unique_ptr<TDownloadCheck>()>& newCheck) {
    // Refuses an uncreatable target before any request.
    TResumableDownload download(fileName, size, partName, newCheck);
    if (!download.HasPart()) {
        const std::unique_ptr<TDownloadCheck> check = newCheck();
        DownloadToFile(http, url, fileName, std::numeric_limits<uint64_t>::max(), check.get());
        return;
    }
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
    // The bars read as for a whole download: the kept bytes count as received.
    http.OnWorkBegin = [&](TWorkMode mode, int64_t length) {
        if (onWorkBegin)
            onWorkBegin(mode, length + static_cast<int64_t>(download.Kept()));
    };
    http.OnWork = [&](TWorkMode mode, int64_t count) {
        if (onWork)
            onWork(mode, count + static_cast<int64_t>(download.Kept()));
    };
    for (bool done = false; !done;) {
        download.Prepare();
        std::exception_ptr failure;
        try {
            http.Get(url, download.Sink(), std::numeric_limits<uint64_t>::max(), download.Headers());
        } catch (...) {
            failure = std::current_exception();
        }
        done = download.Conclude(failure, http.Status(), http.LastModified());
    }
    download.Land();
}

} // namespace tavik
