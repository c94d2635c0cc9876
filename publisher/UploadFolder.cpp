/*
 * Lays files out in a folder by the path of their URL. PathFor decodes the base URL, refuses ".."
 * parts and creates the folders; Place does the same and also claims the path for one file; Link
 * then puts the bytes there and checks that the source did not change. The object owns the
 * folder's contents until Done is called: destroyed before that, it deletes them. DocumentPath
 * applies the same mapping without touching the disk.
 */
#include "publisher/UploadFolder.h"

#include "net/HttpUrl.h"
#include "platform/Errors.h"
#include "platform/FsPaths.h"
#include "platform/HexDigits.h"
#include "publisher/ManifestNames.h"

namespace tavik::publish {
namespace {

namespace fs = std::filesystem;

// The path as the web server maps it to a file: "%XX" decoded.
std::string Decoded(const std::string& path) {
    std::string result;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // A "%" without two hex digits behind it stays as it is, also at the end of the text,
        // where the index test keeps the reads in range.
        if (path[i] == '%' && i + 2 < path.size() && HexDigitValue(path[i + 1]) >= 0 &&
            HexDigitValue(path[i + 2]) >= 0) {
            // "%20" gives 2 * 16 + 0 = 32, a space. Decoding is done once: "%2520" becomes "%20"
            // and is not decoded again.
            result += static_cast<char>(HexDigitValue(path[i + 1]) * 16 + HexDigitValue(path[i + 2]));
            i += 2;
        } else
            result += path[i];
    }
    return result;
}

// Compares whole parts: "a/../b" is refused, while a name such as "a..b" passes.
void CheckInside(const std::string& path) {
    for (std::size_t start = 0; start != std::string::npos;) {
        const std::size_t end = path.find('/', start);
        if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            throw Exception("--out: " + path + " leaves the folder");
        start = end == std::string::npos ? end : end + 1;
    }
}

} // namespace

std::string DocumentPath(const std::string& baseUrl, const std::string& relative) {
    // Only the base is decoded, as relative is plain text: the base path /my%20game/ with a%20b
    // gives my game/a%20b. The check comes after decoding and joining, so a ".." written as %2e%2e
    // is caught too.
    const std::string path = Decoded(SplitWebUrl(baseUrl).Path) + relative;
    CheckInside(path);
    const std::size_t start = path.find_first_not_of('/');
    return start == std::string::npos ? std::string() : path.substr(start);
}

TUploadFolder::TUploadFolder(const std::string& folder) : FFolder(FsPath(folder)) {
    std::error_code error;
    if (fs::exists(FFolder, error)) {
        // An exception from a constructor means the destructor does not run, so a folder refused
        // here keeps its files.
        if (!fs::is_directory(FFolder, error) || !fs::is_empty(FFolder, error))
            throw Exception("--out \"" + folder + "\" exists and is not an empty folder");
    } else {
        fs::create_directories(FFolder, error);
        if (error)
            throw Exception("--out: cannot create folder \"" + folder + "\": " + error.message());
        // Tells the destructor whether the folder itself is to go or only what is in it.
        FCreated = true;
    }
    FPrefix = Utf8Path(FFolder / "");
}

TUploadFolder::~TUploadFolder() {
    // Cleaning up passes an error code and ignores it, because a destructor must not throw. A
    // folder that was there before, and was empty, is emptied again but kept.
    if (FDone)
        return;
    std::error_code error;
    if (FCreated)
        fs::remove_all(FFolder, error);
    else
        for (fs::directory_iterator it(FFolder, error), end; !error && it != end; it.increment(error))
            fs::remove_all(it->path(), error);
}

std::string TUploadFolder::Place(const std::string& baseUrl, const std::string& relative) {
    const std::string target = PathFor(baseUrl, relative);
    // Compared without letter case: A.txt and a.txt would be one file on a file system that does
    // not tell them apart.
    if (!FPlaced.insert(FoldCase(target)).second)
        throw Exception("--out: two files would be published at " + target);
    return target;
}

std::string TUploadFolder::PathFor(const std::string& baseUrl, const std::string& relative) {
    auto base = FBasePaths.find(baseUrl);
    // The decoded path is kept per base URL, so files sharing a base split and decode it once.
    if (base == FBasePaths.end())
        base = FBasePaths.emplace(baseUrl, Decoded(SplitWebUrl(baseUrl).Path)).first;
    const std::string path = base->second + relative;
    CheckInside(path);
    // Plain text, no path objects: this runs once per file.
    const std::size_t start = path.find_first_not_of('/');
    const std::string target = FPrefix + (start == std::string::npos ? std::string() : path.substr(start));
    const std::size_t slash = target.rfind('/');
    // A slash inside the prefix means the file lies at the top and needs no folder. With the
    // prefix "out/" of 4 characters, out/b.z has its last slash at 3 and is passed over, while
    // out/a/b.z has it at 5 and needs out/a.
    if (slash != std::string::npos && slash >= FPrefix.size() && target.compare(0, slash, FLastFolder) != 0) {
        FLastFolder = target.substr(0, slash);
        // The set catches a folder that comes up again after another one; FLastFolder spares even
        // that lookup for files in a row.
        if (FFolders.insert(FLastFolder).second) {
            std::error_code error;
            fs::create_directories(FsPath(FLastFolder), error);
            if (error)
                throw Exception("--out: cannot create folder \"" + FLastFolder + "\": " + error.message());
        }
    }
    return target;
}

void TUploadFolder::Link(const std::string& source, const std::string& target,
                         const std::optional<TFileStamp>& hashed) {
    // A hard link is the hashed file itself when it has its identity; a copy was taken from it when the
    // source still has it. Size and time tell that it was not written to since.
    const bool linked = FLinker.Link(source, target);
    if (!linked) {
        std::error_code error;
        fs::copy_file(FsPath(source), FsPath(target), error);
        if (error)
            throw EFCreateError("Cannot create file \"" + target + "\". " + error.message());
    }
    // Looks at the target after a link and at the source after a copy, since a copy is a new file
    // with an identity of its own.
    const std::optional<TFileStamp> now = StampRegularFile(linked ? target : source);
    // A missing stamp on either side counts as a change: without one, nothing shows that the hash
    // belongs to these bytes.
    if (!hashed || !now || now->Size != hashed->Size || now->WriteTime != hashed->WriteTime ||
        now->Volume != hashed->Volume || now->Index != hashed->Index)
        throw Exception("\"" + source + "\" changed while make read it: run make again");
}

} // namespace tavik::publish
