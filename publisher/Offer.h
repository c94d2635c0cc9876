// What the manifest offers for one package file: the plain file, or its gzip copy when that is smaller.
#pragma once

#include "signing/BackgroundHash.h"
#include "signing/Sha256.h"

#include <cstdint>
#include <string>

namespace tavik::publish {

struct TOffer {
    uint64_t Size = 0;           // bytes at the download location
    TSha256Digest Digest{};      // SHA-256 of those bytes
    bool Compressed = false;     // the location is the copy, path + ".gz"
    bool MaybeImage = false;     // the plain file starts with "MZ", so it may carry a version resource
    uint64_t PlainSize = 0;      // bytes of the plain file
    TSha256Digest PlainDigest{}; // SHA-256 of the plain file
};

// Reads the file once. With gzip, a copy compressed by zlib (level 9, no name, time 0, so the same file
// always gives the same bytes) is written at copyPath, replacing an older one, when it is smaller than the
// file; otherwise no copy is written and an older one is left alone. Throws Exception (EFOpenError,
// EFCreateError) naming the file that cannot be read or written.
TOffer PrepareOffer(const std::string& nativePath, bool gzip, const std::string& copyPath);

// The offer of a plain file (no gzip copy) from its bytes as another reader goes through them, hashed on a
// second thread: the chunk writer's read serves both.
class TPlainOffer {
public:
    void Add(const uint8_t* data, std::size_t size);
    TOffer Finish();

private:
    TBackgroundHash FHash;
    TOffer FOffer;
};

} // namespace tavik::publish
