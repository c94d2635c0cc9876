// TavikUnpack's work: every compressed copy MANIFEST.LST offers becomes its package file.
#pragma once

#include "signing/ManifestFields.h"
#include "unpack/RetryBudget.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavik::unpack {

// Without the plain size in the manifest a copy may unpack to at most the larger of 64 times its own size
// and this many bytes, so a hostile copy cannot fill the disk.
constexpr uint64_t MinimumUnpackLimit = 64ull << 20;
constexpr uint64_t UnpackRatioLimit = 64;

struct TOutcome {
    std::string Key;
    std::string Failure; // empty: unpacked
    std::string Note;    // for an unpacked file: what went wrong afterwards (its copy could not be removed)
};

// Unpacks every copy that MANIFEST.LST in directory (with its trailing separator) offers in the groups the
// player selected (FILES.LST, see OfferedCopies) and that is there, one after another, in the manifest's
// order. A copy becomes the plain file Key atomically, with the copy's modification time and the old
// file's permission bits, and is removed then; whatever fails leaves the file and its copy as they were,
// and nothing else behind. Files other programs hold are tried again while
// the budget lasts. Never throws: a manifest that is missing or cannot be read is an outcome (a failure) for
// "MANIFEST.LST".
std::vector<TOutcome> UnpackOfferedCopies(const std::string& directory, const TRetryBudget& budget);

// Unpacks the copy path + ".gz" into path. contents: what it must unpack to (any of them); empty: unknown,
// then the size limit above applies. Throws EDamagedCopy for a copy that must not become the file, other
// Exceptions for files that cannot be read or replaced.
void UnpackCopy(const std::string& path, const std::vector<TPlainContent>& contents);

} // namespace tavik::unpack
