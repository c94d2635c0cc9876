// DownloadToFile for the signed mode, where a cut transfer goes on later from where it stopped.
#pragma once

#include "net/DownloadCheck.h"
#include "net/Http.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavik {

// GETs url into fileName as DownloadToFile does, but what arrives is kept in partName (a file outside the
// package) with the answer's validator in partName + ".info", so that the next download of the same entry,
// in this run or a later one, asks only for the rest: "Range: bytes=N-" and "If-Range:" with the first
// answer's ETag, or its Last-Modified when it has none. A 206 whose Content-Range is "bytes N-<size-1>/
// <size>" is appended; a 200 starts again from byte 0; a 416 or another Content-Range starts again with
// the plain request. newCheck gives a fresh check of the whole body, which sees the kept bytes first. A
// complete body the check accepts replaces fileName (its time from "Last-Modified") and the part goes; a
// refused one goes too. Throws as DownloadToFile does; a failed transfer keeps the part.
void ResumableDownloadToFile(TIdHTTP& http, const std::string& url, const std::string& fileName,
                             uint64_t size, const std::string& partName,
                             const std::function<std::unique_ptr<TDownloadCheck>()>& newCheck);

// Removes a part and its validator; never throws.
void DropDownloadPart(const std::string& partName);

} // namespace tavik
