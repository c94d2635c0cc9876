// Several resumed downloads (net/ResumableDownload.h) at once, driven from the calling thread, so that
// their notices arrive there. Only the signed mode's transport runs them; the plain one makes no batch.
#pragma once

#include "net/Http.h"
#include "net/ResumableDownload.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace tavik {

struct TBatchDownload {
    std::string Url, FileName, PartName;
    uint64_t Size = 0;
    TResumableDownload::TNewCheck NewCheck;
    // The declared length of a body that begins, and the bytes received so far; kept bytes count as
    // received, as for ResumableDownloadToFile.
    std::function<void(int64_t)> OnBegin, OnWork;

    // Set by the batch once the download is over: Failure is null when the body arrived whole and
    // checked. It then waits in Arrived, a complete part, until the caller lands it (Land) or lets it go
    // (Abandon), so that files take their places in the caller's order.
    bool Done = false;
    std::exception_ptr Failure;
    std::unique_ptr<TResumableDownload> Arrived;
    bool WriteFailed = false; // the failure is the disk's: what others keep may be needed back
    TLocalDateTime ResponseDate;
};

// A GET of a small body (a chunk) into memory beside the batch's downloads, under the same cap.
struct TBatchFetch {
    std::string Url;
    uint64_t MaxBodySize = 0;
    // The bytes received so far, on the calling thread.
    std::function<void(int64_t)> OnWork;

    // Set by the batch once the fetch is over: Body holds the answer when Failure is null.
    bool Done = false;
    std::exception_ptr Failure;
    TStringSink Body;
    TLocalDateTime ResponseDate;
};

class TDownloadBatch {
public:
    // Stops the downloads under way; what they received and checked stays for the next try.
    virtual ~TDownloadBatch() = default;
    // How many more downloads may start now.
    virtual std::size_t Room() const = 0;
    // Starts download (which must outlive it here); false when no part can be kept for it, so it must
    // go alone (ResumableDownloadToFile). A file that cannot be created makes a download done at once,
    // with that failure.
    virtual bool Start(TBatchDownload& download) = 0;
    // Runs the transfers until a download is done (at once when one became done since the last call);
    // false when none was started. A download may be destroyed once it is done.
    virtual bool Wait() = 0;
    // Stops a started download that is not done; its part stays for the next try when keep.
    virtual void Stop(TBatchDownload& download, bool keep) = 0;
    // Starts fetch (which must outlive it here) in a free slot: call only when Room() is not 0. Wait
    // returns when it is done too.
    virtual void Start(TBatchFetch& fetch) = 0;
    // Stops a started fetch that is not done.
    virtual void Stop(TBatchFetch& fetch) = 0;
};

// A batch of at most transfers downloads at once and, unless bytesPerSecond is 0, that many bytes per
// second over all of them; nullptr from a transport that runs one transfer at a time.
std::unique_ptr<TDownloadBatch> NewDownloadBatch(std::size_t transfers, uint64_t bytesPerSecond);

} // namespace tavik
