/*
 * Puts a release's objects at paths that contain their own hash, and leaves out those the server
 * already has. The constructor remembers what the previous manifest names; Place builds the path,
 * asks whether this run has dealt with it, then whether Held finds it, and only then writes to the
 * upload folder. Compressed copies pass through one staging file, so each must be placed before
 * the next is written there.
 */
#include "publisher/UploadObjects.h"

#include "platform/Errors.h"
#include "platform/FsPaths.h"
#include "publisher/ManifestEntries.h"
#include "publisher/ManifestNames.h"
#include "signing/ManifestFields.h"
#include "updater/UpdateUtils.h"

#include <filesystem>

namespace tavik::publish {
namespace {

namespace fs = std::filesystem;

// The error is dropped: a staged file that is already gone is no failure.
void RemoveStaged(const std::string& path) {
    std::error_code error;
    fs::remove(FsPath(path), error);
}

} // namespace

// bin/x.dll becomes bin/<64 hex>/x.dll; a name without a folder becomes <64 hex>/x.dll. The file
// name survives, and new content gets a new path.
std::string ContentPath(const std::string& relative, const TSha256Digest& digest) {
    const std::size_t slash = relative.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    return relative.substr(0, name) + ToHex(digest) + "/" + relative.substr(name);
}

TUploadObjects::TUploadObjects(TUploadFolder& upload, std::vector<std::string> stores,
                               TCustomIniFile* previous)
    : FUpload(upload), FStores(std::move(stores)) {
    if (previous)
        LearnPrevious(*previous);
}

// The release the server serves: each object it names, at its size and hash, is there.
void TUploadObjects::LearnPrevious(TCustomIniFile& previous) {
    const bool httpsToo = ReadManifestUrl(previous).has_value();
    ForEachEntry(previous, [&](const std::string& group, const std::string& key, const std::string& entry) {
        const std::optional<uint64_t> size = DeclaredSize(entry);
        const std::optional<TSha256Digest> hash = ReadFileHash(previous, group, key);
        // An entry without a size or a hash is not remembered, so Held cannot take it for an
        // object the server has.
        if (!entry.empty() && size && hash)
            FPrevious[ResolveManifestURL(previous, group, EntryLocation(entry), httpsToo)] = {*size, *hash};
    });
}

std::string TUploadObjects::StagingPath() {
    // Only the path of this URL matters, not its host: the file lies at the top of the upload
    // folder, so moving it into place is a rename. Place moves or removes it each time, or it
    // would be published with the rest.
    if (FStaging.empty())
        FStaging = FUpload.PathFor("http://host/", ".tavik-copy.gz");
    return FStaging;
}

// A content-addressed path found at the offer's size holds its bytes: no object there ever changes.
bool TUploadObjects::Held(const std::string& baseUrl, const std::string& path, const TOffer& offer) const {
    // The keys are full URLs, so the path is encoded for this lookup; the stores below are folders
    // and need the decoded document path.
    if (const auto named = FPrevious.find(baseUrl + UrlPath(path));
        named != FPrevious.end() && named->second == std::pair(offer.Size, offer.Digest))
        return true;
    const std::string document = DocumentPath(baseUrl, path);
    for (const std::string& store : FStores) {
        std::error_code error;
        const fs::path candidate = FsPath(store) / FsPath(document);
        // The size is asked for only once the file is known to exist, and a failed query does not
        // count as a match.
        if (fs::is_regular_file(candidate, error) && fs::file_size(candidate, error) == offer.Size && !error)
            return true;
    }
    return false;
}

std::string TUploadObjects::Place(const std::string& baseUrl, const std::string& relative,
                                  const TOffer& offer, const std::string& source,
                                  const std::optional<TFileStamp>& hashed, bool cut) {
    // The ending is added before the hash folder is put in, so the compressed form of bin/x.dll is
    // bin/<64 hex>/x.dll.gz.
    const std::string path = ContentPath(relative + (offer.Compressed ? ".gz" : ""), offer.Digest);
    // Keyed by document path, not URL: two hosts that map to the same file share one object.
    const bool first = FPlaced.insert(FoldCase(DocumentPath(baseUrl, path))).second;
    // Asked only the first time, so an object shared by several entries enters the cost once.
    const bool held = first && Held(baseUrl, path, offer);
    if (!first || held) {
        // The caller has already written the compressed copy; left there, it would also be in the
        // way of a clean upload folder.
        if (offer.Compressed)
            RemoveStaged(StagingPath());
        if (held)
            FCost.Add(true, offer.Size);
        return UrlPath(path);
    }
    // PathFor is enough, as FPlaced has already sorted out repeats; TUploadFolder::Place would
    // throw on them.
    const std::string target = FUpload.PathFor(baseUrl, path);
    if (offer.Compressed) {
        std::error_code error;
        fs::rename(FsPath(StagingPath()), FsPath(target), error);
        if (error)
            throw EFCreateError("Cannot create file \"" + target + "\". " + error.message());
    } else {
        FUpload.Link(source, target, hashed);
    }
    FCost.Add(false, offer.Size);
    // Reached only for objects written in this run, so held and repeated ones add nothing to this
    // sum.
    if (cut)
        FWholeOfCut += offer.Size;
    return UrlPath(path);
}

} // namespace tavik::publish
