/*
 * Builds two lists that can be held against each other: the paths a manifest names and the object
 * files that lie below a root. Both hold document paths with "/" between parts and no leading
 * slash. NamedObjects resolves each entry's URL into a set, and AddChunks adds the entry's chunk
 * index and the chunks listed in it, so root must already hold the indexes. ObjectsOfRoot walks
 * the disk and keeps the files whose path has a shape IsObjectPath accepts; it looks at names only
 * and hashes nothing.
 */
#include "publisher/ReleaseObjects.h"

#include "delta/ChunkIndex.h"
#include "delta/ChunkManifest.h"
#include "platform/Errors.h"
#include "platform/FsPaths.h"
#include "publisher/ManifestEntries.h"
#include "publisher/TextFiles.h"
#include "publisher/UploadFolder.h"
#include "signing/ManifestFields.h"
#include "updater/UpdateUtils.h"

#include <algorithm>
#include <filesystem>

namespace tavik::publish {
namespace {

namespace fs = std::filesystem;

// Lower-case digits only: a name with "AB" in it is no hash here, even at the right length.
bool IsHex(const std::string& text, std::size_t length) {
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// make's forms: .../<64 hex>/NAME, and chunks/<2 hex>/<64 hex>.z or .idx.
bool IsObjectPath(const std::vector<std::string>& parts) {
    const std::size_t n = parts.size();
    // The folder alone decides: files/<64 hex>/a.exe has three parts, parts[1] is the hash, and
    // the file's own name may be anything.
    if (n >= 2 && IsHex(parts[n - 2], 64))
        return true;
    if (n < 3 || parts[n - 3] != "chunks" || !IsHex(parts[n - 2], 2))
        return false;
    const std::string& name = parts[n - 1];
    const std::size_t dot = name.rfind('.');
    // The file must lie in the folder of its own first two digits: a name starting with "ab12"
    // counts below chunks/ab but not below chunks/cd. The last dot splits the name, so exactly 64
    // digits must stand before the ending.
    return dot != std::string::npos && IsHex(name.substr(0, dot), 64) &&
           name.compare(0, 2, parts[n - 2]) == 0 && (name.substr(dot) == ".z" || name.substr(dot) == ".idx");
}

// A group's own base URL wins; an empty one counts the same as a missing one and gives way to the
// common BaseURL.
std::string GroupBase(TCustomIniFile& manifest, const std::string& group) {
    const std::string own = manifest.ReadString("General", group + "_BaseURL", "");
    return own.empty() ? manifest.ReadString("General", "BaseURL", "") : own;
}

void AddChunks(TCustomIniFile& manifest, const std::string& group, const std::string& key,
               const std::string& manifestName, const std::string& root, std::set<std::string>& named) {
    const std::optional<delta::TChunkIndexRef> ref = delta::ReadChunkIndexRef(manifest, group, key);
    if (!ref)
        return;
    const std::string base = GroupBase(manifest, group);
    const std::string index = DocumentPath(base, ref->Location);
    // The index is an object too, so it is named along with its chunks.
    named.insert(index);
    const std::string where = "the chunk index " + index + " of " + key + " (" + manifestName + ")";
    std::error_code error;
    // With the error code passed, a path that cannot be examined reads as no regular file and ends
    // in the same exception as a missing one.
    if (!fs::is_regular_file(FsPath(root) / FsPath(index), error))
        throw Exception(where + " is not in " + root + ": which chunks it needs cannot be told");
    const std::string bytes = ReadFileBytes(Utf8Path(FsPath(root) / FsPath(index)));
    // Checked before parsing, so the chunk list is only taken from the exact bytes the manifest
    // names.
    if (bytes.size() != ref->Size || Sha256(bytes) != ref->Sha256)
        throw Exception(where + " is not the one the manifest names: which chunks it needs cannot be told");
    for (const delta::TChunk& chunk : delta::ParseChunkIndex(bytes).Chunks)
        named.insert(DocumentPath(base, delta::ChunkLocation(chunk.Hash)));
}

} // namespace

std::set<std::string> NamedObjects(TCustomIniFile& manifest, const std::string& manifestName,
                                   const std::string& root) {
    std::set<std::string> named;
    const bool httpsToo = ReadManifestUrl(manifest).has_value();
    ForEachEntry(manifest, [&](const std::string& group, const std::string& key, const std::string& entry) {
        if (entry.empty())
            return;
        // The URL as the server maps it to a file, whatever its host: an upload folder holds every host's.
        const std::string url = ResolveManifestURL(manifest, group, EntryLocation(entry), httpsToo);
        // Only the path mapping is inside the try. AddChunks stays outside, so that a missing or
        // damaged index ends the whole call instead of giving a set that lacks its chunks.
        try {
            named.insert(DocumentPath(url, ""));
        } catch (const std::exception&) {
            // A URL no server maps into the root names nothing there.
        }
        AddChunks(manifest, group, key, manifestName, root, named);
    });
    return named;
}

std::vector<TRootObject> ObjectsOfRoot(const std::string& root) {
    std::vector<TRootObject> objects;
    std::error_code error;
    for (fs::recursive_directory_iterator it(FsPath(root), error), end; !error && it != end;
         it.increment(error)) {
        // is_regular_file follows symbolic links, hence the second test: a link to a file is left
        // out.
        if (!it->is_regular_file(error) || it->is_symlink(error))
            continue;
        const std::string path = Utf8Path(fs::relative(it->path(), FsPath(root), error));
        std::vector<std::string> parts;
        for (std::size_t start = 0; start <= path.size();) {
            // Either separator splits, and the end of the text closes the last part. For "a/b" the
            // parts are 0 to 1 and 2 to 3, then start becomes 4, past the size 3, and the loop
            // ends.
            const std::size_t slash = std::min(path.find_first_of("/\\", start), path.size());
            parts.push_back(path.substr(start, slash - start));
            start = slash + 1;
        }
        if (IsObjectPath(parts)) {
            std::string generic = path;
            // Brought to the form NamedObjects returns, so that the two can be compared as text.
            std::replace(generic.begin(), generic.end(), '\\', '/');
            objects.push_back({generic, static_cast<uint64_t>(it->file_size(error))});
        }
    }
    // A walk that stopped halfway must not pass for a shorter list of objects.
    if (error)
        throw Exception("Cannot read the folder \"" + root + "\": " + error.message());
    std::sort(objects.begin(), objects.end(),
              [](const TRootObject& a, const TRootObject& b) { return a.Path < b.Path; });
    return objects;
}

} // namespace tavik::publish
