/*
 * Replaces package files with the content of their compressed copies. UnpackOfferedCopies reads
 * the manifest, then handles the copies one by one through UnpackOffered, which retries, turns
 * exceptions into outcomes and removes the copy. UnpackCopy does a single attempt: content streams
 * into a replacement file while it is hashed and counted, and the replacement is committed only
 * after the gzip and manifest checks have passed. All copies draw on the same retry budget, so
 * once it is spent each later one gets a single try.
 */
#include "unpack/Unpacker.h"

#include "ini/MemIniFile.h"
#include "platform/FileInUse.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"
#include "platform/InputFile.h"
#include "platform/ReplacementFile.h"
#include "signing/Sha256.h"
#include "unpack/GzipStream.h"
#include "unpack/OfferedCopies.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace tavik::unpack {
namespace {

// With known contents the largest size is the limit, so each listed content fits; CheckContent
// then demands an exact match. Without them a 2 MiB copy may grow to 128 MiB, while a 10 KiB copy
// gets the 64 MiB minimum rather than 640 KiB.
uint64_t UnpackLimit(uint64_t copySize, const std::vector<TPlainContent>& contents) {
    if (!contents.empty())
        return std::max_element(contents.begin(), contents.end(),
                                [](const auto& a, const auto& b) { return a.Size < b.Size; })
            ->Size;
    // Dividing first detects a product that would overflow, which then becomes the largest value
    // instead of wrapping to a small limit.
    const uint64_t ratio = copySize > std::numeric_limits<uint64_t>::max() / UnpackRatioLimit
                               ? std::numeric_limits<uint64_t>::max()
                               : copySize * UnpackRatioLimit;
    return std::max(ratio, MinimumUnpackLimit);
}

void CheckContent(uint64_t size, const TSha256Digest& digest, const std::vector<TPlainContent>& contents) {
    if (contents.empty())
        return;
    bool sizeSeen = false;
    // Size and digest must match within the same entry. sizeSeen only selects the message: a size
    // that no entry has is reported as such, otherwise the digest is blamed.
    for (const TPlainContent& plain : contents) {
        if (plain.Size == size && plain.Sha256 == digest)
            return;
        sizeSeen = sizeSeen || plain.Size == size;
    }
    if (!sizeSeen)
        throw EDamagedCopy("unpacks to " + std::to_string(size) + " bytes, not the " +
                           std::to_string(contents.front().Size) + " the manifest gives");
    throw EDamagedCopy("unpacks to content whose SHA-256 is not the manifest's");
}

// One copy, tried again while another program holds it or its file and the budget lasts.
TOutcome UnpackOffered(const std::string& directory, const TOfferedCopy& copy, const TRetryBudget& budget) {
    const std::string path = directory + copy.Key;
    TOutcome outcome{copy.Key, {}, {}};
    for (;;) {
        try {
            UnpackCopy(path, copy.Contents);
            break;
        } catch (const EDamagedCopy& error) {
            outcome.Failure = error.what();
            return outcome;
        } catch (const std::exception& error) {
            // Whether a file is held is asked only after a failure, and WaitAgain is called only
            // if one is, so other errors cost no waiting time. A retry starts UnpackCopy from the
            // beginning.
            if ((FileIsInUse(path) || FileIsInUse(path + ".gz")) && budget.WaitAgain())
                continue;
            outcome.Failure = error.what();
            return outcome;
        }
    }
    // The file is in place; a copy left behind is only unpacked again by the next run.
    while (!DeleteFile(path + ".gz"))
        if (!FileIsInUse(path + ".gz") || !budget.WaitAgain()) {
            outcome.Note = "its copy " + copy.Key + ".gz could not be removed";
            break;
        }
    return outcome;
}

} // namespace

void UnpackCopy(const std::string& path, const std::vector<TPlainContent>& contents) {
    TInputFile input(path + ".gz");
    const TDosDateTime copyTime = FileAge(path + ".gz");
    TReplacementFile target(path);
    TSha256 hash;
    uint64_t size = 0;
    const auto read = [&input](char* data, std::size_t count) { return input.Read(data, count); };
    InflateGzip(read, UnpackLimit(input.Size(), contents), [&](const char* data, std::size_t count) {
        target.Write(data, count);
        hash.Update(data, count);
        size += count;
    });
    CheckContent(size, hash.Final(), contents);
    // The date is set before the commit, so the file never appears under its own name with another
    // time.
    target.SetDate(copyTime);
    target.Commit();
}

std::vector<TOutcome> UnpackOfferedCopies(const std::string& directory, const TRetryBudget& budget) {
    std::vector<TOutcome> outcomes;
    std::vector<TOfferedCopy> copies;
    // An unpacker started outside the package (a PatchCommand naming a subfolder) finds nothing to do,
    // which must not pass as done.
    if (!FileExists(directory + "MANIFEST.LST")) {
        outcomes.push_back({"MANIFEST.LST",
                            "there is none in " + directory +
                                " (TavikUnpack works in its own folder: put it "
                                "beside TavikPatch)",
                            {}});
        return outcomes;
    }
    try {
        TMemIniFile manifest(directory + "MANIFEST.LST");
        std::unique_ptr<TMemIniFile> installed;
        if (FileExists(directory + "FILES.LST"))
            installed = std::make_unique<TMemIniFile>(directory + "FILES.LST");
        copies = OfferedCopies(manifest, installed.get());
    } catch (const std::exception& error) {
        outcomes.push_back({"MANIFEST.LST", error.what(), {}});
        return outcomes;
    }
    // An offered copy that is not there yields no outcome, so a run can end with an empty list,
    // which counts as success.
    for (const TOfferedCopy& copy : copies)
        if (FileExists(directory + copy.Key + ".gz"))
            outcomes.push_back(UnpackOffered(directory, copy, budget));
    return outcomes;
}

} // namespace tavik::unpack
