// DownloadToFile for the signed mode, where a cut transfer goes on later from where it stopped.
#pragma once

#include "net/DownloadCheck.h"
#include "net/Http.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/FileTimes.h"

namespace tavik {

class TKeptPart;

// GETs url into fileName as DownloadToFile does, but what arrives is kept in partName (a hidden file beside
// fileName, platform/KeptPart.h) with the answer's validator in partName + "-info", so that the next
// download of the same entry, in this run or a later one, asks only for the rest: "Range: bytes=N-" and
// "If-Range:" with the first answer's ETag, or its Last-Modified when it has none (a validator with a
// control character is none). A 206 whose Content-Range is "bytes N-<size-1>/<size>" is appended; a 200
// starts again from byte 0; a 416 or another Content-Range starts again with the plain request; a 206 to
// the plain request fails. newCheck gives a fresh check of the whole body, which sees the kept bytes first,
// read back through the part's own handle. A complete body the check accepts is renamed over fileName (its
// time from "Last-Modified"); a refused one, a body longer than size, or a part changed by another program
// goes. When no part can be kept beside fileName, it downloads as DownloadToFile does. Throws as
// DownloadToFile does; a cut transfer keeps the part.
void ResumableDownloadToFile(TIdHTTP& http, const std::string& url, const std::string& fileName,
                             uint64_t size, const std::string& partName,
                             const std::function<std::unique_ptr<TDownloadCheck>()>& newCheck);

// The steps of ResumableDownloadToFile without the waiting, for a caller that runs several at once: each
// request is Prepare()d, sent with Headers() into Sink(), and Conclude()d, and the complete body Land()ed;
// the notices count Kept() bytes as received.
class TResumableDownload {
public:
    using TNewCheck = std::function<std::unique_ptr<TDownloadCheck>()>;
    // Opens the part; throws EFCreateError as ResumableDownloadToFile does before any request.
    TResumableDownload(std::string fileName, uint64_t size, std::string partName, TNewCheck newCheck);
    ~TResumableDownload();
    TResumableDownload(const TResumableDownload&) = delete;
    TResumableDownload& operator=(const TResumableDownload&) = delete;

    // False when no part can be kept beside the file: DownloadToFile is the way then.
    bool HasPart() const { return FPart != nullptr; }
    void Prepare();
    const std::string& Headers() const { return FHeaders; }
    THttpSink& Sink();
    uint64_t Kept() const;
    // The request ended; failure is null when it succeeded, with lastModified from its answer. True once
    // the whole body is in the part and checked (Land puts it in place), false when another request must
    // go (Prepare again); throws when the download failed, keeping what can be gone on from.
    bool Conclude(std::exception_ptr failure, int status, TLocalDateTime lastModified);
    // Renames the complete part over the file; throws EFCreateError naming the file, the part gone then.
    void Land();
    // Stopped from outside before it landed: what arrived and was checked stays for the next try, unless
    // keep is false (the disk is needed for other things).
    void Abandon(bool keep = true);
    // The download failed because its part could not be written (a full disk, among others).
    bool WriteFailed() const { return FWriteFailed; }

private:
    class TPartSink;
    void Drop();

    std::string FFileName, FPartName;
    uint64_t FSize;
    TNewCheck FNewCheck;
    std::unique_ptr<TKeptPart> FPart;
    std::unique_ptr<TDownloadCheck> FCheck;
    std::unique_ptr<TPartSink> FSink;
    std::string FHeaders;
    uint64_t FKeptAtStart = 0;
    TLocalDateTime FLastModified;
    bool FRanged = true;
    bool FComplete = false;
    bool FInfoMayExist = true; // something may be at the validator's name
    bool FWriteFailed = false;
};

// Removes a part and its validator; never throws.
void DropDownloadPart(const std::string& partName);

} // namespace tavik
