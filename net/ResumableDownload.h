// DownloadToFile for the signed mode, where a cut transfer goes on later from where it stopped.
#pragma once

#include "net/DownloadCheck.h"
#include "net/Http.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavik {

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

// Removes a part and its validator; never throws.
void DropDownloadPart(const std::string& partName);

} // namespace tavik
