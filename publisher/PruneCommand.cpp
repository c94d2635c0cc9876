// prune: the objects of a document root that no release kept names any more.
#include "ini/MemIniFile.h"
#include "platform/Errors.h"
#include "platform/FsPaths.h"
#include "publisher/CommandLine.h"
#include "publisher/MakeManifest.h"
#include "publisher/Publisher.h"
#include "publisher/ReleaseObjects.h"
#include "signing/ManifestFields.h"

#include <algorithm>
#include <filesystem>

namespace tavik::publish {
namespace {

namespace fs = std::filesystem;

struct TKeptManifest {
    uint64_t Serial = 0;
    std::string Path;
};

// The manifests make --out kept for good below root, by serial, highest first.
std::vector<TKeptManifest> ReleaseManifests(const std::string& root) {
    // Serials are compared as numbers when sorting below: as text "9" would rank above "10", and
    // the wrong releases would count as the last ones.
    std::vector<TKeptManifest> manifests;
    const fs::path folder = FsPath(root) / FsPath(ReleaseManifestPath(0)).parent_path();
    std::error_code error;
    // A folder that is missing or cannot be opened sets error before the first step, so the result
    // is an empty list and no exception; KeptManifests decides whether that is fatal.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = Utf8Path(it->path().filename());
        // "12.ini" gives serial 12. A file called just ".ini" fails the length test, and a name
        // whose front part is no serial is passed over.
        const std::optional<uint64_t> serial = name.size() > 4 && name.ends_with(".ini")
                                                   ? ParseSerial(name.substr(0, name.size() - 4))
                                                   : std::nullopt;
        if (serial && it->is_regular_file(error))
            manifests.push_back({*serial, Utf8Path(it->path())});
    }
    std::sort(manifests.begin(), manifests.end(),
              [](const TKeptManifest& a, const TKeptManifest& b) { return a.Serial > b.Serial; });
    return manifests;
}

// The manifests whose objects stay: the live one, the last keep releases' and those given.
std::vector<std::string> KeptManifests(const TArguments& arguments, const std::string& root) {
    std::vector<std::string> kept = arguments.Values("--manifest");
    // Manifests given with --manifest switch off the default of 2 releases, but an explicit --keep
    // adds to them. With serials 9, 10 and 12 in the folder and neither option given, 12 and 10
    // are kept.
    std::size_t keep = kept.empty() ? 2 : 0;
    if (const std::optional<std::string> text = arguments.Value("--keep")) {
        const std::optional<uint64_t> count = ParseSerial(*text);
        if (!count || *count == 0 || *count > 1000000)
            throw EUsageError("--keep takes a number of releases from 1, not \"" + *text + "\"");
        keep = static_cast<std::size_t>(*count);
    }
    const std::vector<TKeptManifest> releases = ReleaseManifests(root);
    for (std::size_t i = 0; i < releases.size() && i < keep; ++i)
        kept.push_back(releases[i].Path);
    std::error_code error;
    if (const fs::path live = FsPath(root) / FsPath(ManifestUrlPath); fs::is_regular_file(live, error))
        kept.push_back(Utf8Path(live));
    // An empty list must stop here: with nothing named, RunPrune would take every object it finds
    // for unused, and --delete would remove them all.
    if (kept.empty())
        throw Exception("no manifest to keep: " + root + " holds none at " + ManifestUrlPath + " nor below " +
                        FsPath(ReleaseManifestPath(0)).parent_path().generic_string());
    return kept;
}

// Removes path and then each folder above it that it leaves empty, up to root.
void Delete(const std::string& root, const std::string& path) {
    fs::path file = FsPath(root) / FsPath(path);
    std::error_code error;
    if (!fs::remove(file, error) || error)
        throw Exception("Cannot delete \"" + Utf8Path(file) + "\": " + error.message());
    // The climb ends at the first folder that still holds something. An error ends it quietly,
    // since the object itself is already gone by then.
    for (fs::path folder = file.parent_path();
         folder != FsPath(root) && fs::is_empty(folder, error) && !error; folder = folder.parent_path())
        fs::remove(folder, error);
}

} // namespace

int RunPrune(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const TArguments arguments(args, {"--keep", "--manifest"}, {"--delete"});
    const std::string root = arguments.Positional(1, "one ROOT (a copy of the server's document root)")[0];
    std::error_code error;
    if (!fs::is_directory(FsPath(root), error))
        throw Exception("\"" + root + "\" is no folder");
    // The kept manifests are all read before the first object is looked at, so an exception on the
    // way leaves the root as it was. An object shared by several releases stays as long as one of
    // them names it.
    std::set<std::string> named;
    const std::vector<std::string> kept = KeptManifests(arguments, root);
    for (const std::string& path : kept) {
        TMemIniFile manifest(path);
        named.merge(NamedObjects(manifest, path, root));
        err << "prune: keeping what " << path << " names\n";
    }
    const bool remove = arguments.Flag("--delete");
    std::size_t count = 0, left = 0;
    uint64_t bytes = 0;
    for (const TRootObject& object : ObjectsOfRoot(root)) {
        if (named.count(object.Path)) {
            ++left;
            continue;
        }
        // Deletion comes before the line that reports it: if Delete throws, the run ends with that
        // object unreported and the earlier ones already gone.
        if (remove)
            Delete(root, object.Path);
        out << (remove ? "deleted " : "unused ") << object.Path << " (" << object.Size << " bytes)\n";
        ++count;
        bytes += object.Size;
    }
    err << "prune: " << count << " objects (" << bytes << " bytes) named by none of the " << kept.size()
        << " manifests kept" << (remove ? ": deleted" : ": a dry run, --delete deletes them") << "; " << left
        << " objects stay\n";
    return ExitOk;
}

} // namespace tavik::publish
