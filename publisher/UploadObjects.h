// make --out: every whole file and gzip copy at a URL of its content, FOLDER/PATH/<SHA-256>/NAME, so that
// the bytes at a URL never change once published (caches may keep them for ever) while an unchanged file
// keeps its URL from release to release; the last segment stays the file's name (NAME.gz for a copy), as
// clients without keys find a copy by it. What the server holds already is left out of the upload.
#pragma once

#include "ini/IniFile.h"
#include "platform/FileStamp.h"
#include "publisher/Offer.h"
#include "publisher/UploadFolder.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace tavik::publish {

// What an upload folder costs against what the server holds already, in objects and bytes.
struct TUploadCost {
    std::size_t NewObjects = 0, HeldObjects = 0;
    uint64_t NewBytes = 0, HeldBytes = 0;
    void Add(bool held, uint64_t bytes) {
        ++(held ? HeldObjects : NewObjects);
        (held ? HeldBytes : NewBytes) += bytes;
    }
    TUploadCost& operator+=(const TUploadCost& other) {
        NewObjects += other.NewObjects;
        HeldObjects += other.HeldObjects;
        NewBytes += other.NewBytes;
        HeldBytes += other.HeldBytes;
        return *this;
    }
};

// relative ("/" between parts) with the folder named by digest's hex before its last part.
std::string ContentPath(const std::string& relative, const TSha256Digest& digest);

class TUploadObjects {
public:
    // stores: folders holding what the server holds, laid out as the upload folder; previous: the manifest
    // of the release the server serves (its objects are there), or nullptr.
    TUploadObjects(TUploadFolder& upload, std::vector<std::string> stores, TCustomIniFile* previous);

    // Where a copy is compressed to before its hash, and so its place, is known.
    std::string StagingPath();
    // Publishes offer of the file at baseUrl + relative (a copy at the staging path when compressed, else
    // the file source, stamped hashed before its bytes were read) and returns its location below baseUrl,
    // URL-encoded. cut: the file is cut into chunks as well (counted for what --chunks-only saves).
    std::string Place(const std::string& baseUrl, const std::string& relative, const TOffer& offer,
                      const std::string& source, const std::optional<TFileStamp>& hashed, bool cut);

    const TUploadCost& Cost() const { return FCost; }
    // Bytes of new whole files and copies of files that are also cut into chunks.
    uint64_t WholeOfCut() const { return FWholeOfCut; }

private:
    bool Held(const std::string& baseUrl, const std::string& path, const TOffer& offer) const;
    void LearnPrevious(TCustomIniFile& previous);

    TUploadFolder& FUpload;
    std::vector<std::string> FStores;
    std::map<std::string, std::pair<uint64_t, TSha256Digest>> FPrevious; // URL -> size and hash
    std::set<std::string> FPlaced;                                       // document paths, this run
    std::string FStaging;
    TUploadCost FCost;
    uint64_t FWholeOfCut = 0;
};

} // namespace tavik::publish
