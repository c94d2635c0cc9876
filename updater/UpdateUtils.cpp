#include "updater/UpdateUtils.h"

#include "ini/IniFile.h"
#include "platform/Files.h"
#include "platform/PackagePaths.h"
#include "platform/VersionResource.h"

namespace tavik {
namespace {

// The system refuses longer paths (ENAMETOOLONG); trying them would only cost time.
constexpr std::size_t LongestPath = 4095;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Entry with everything up to and including its first ";" removed (unchanged without ";").
std::string AfterFirstSemicolon(const std::string& Entry) {
    const std::size_t semicolon = Entry.find(';');
    return semicolon == std::string::npos ? Entry : Entry.substr(semicolon + 1);
}

} // namespace

int LastPos(const std::string& Sub, const std::string& S) {
    if (Sub.empty() || S.empty())
        return 0;
    const std::size_t position = S.rfind(Sub);
    return position == std::string::npos ? 0 : static_cast<int>(position) + 1;
}

bool CreateDirectoryPath(const std::string& Path) {
    // Usually the directory is there already: one look instead of a creation per part.
    if (DirectoryExists(Path))
        return false;
    // Every prefix that ends before a separator, shortest first, then Path itself. A loop rather than
    // recursion: the path comes from the manifest, and a long run of separators must not exhaust the stack.
    for (std::size_t i = 0; i < Path.size() && i <= LongestPath; ++i)
        if (IsSeparator(Path[i]))
            CreateDir(Path.substr(0, i));
    return CreateDir(Path);
}

std::string GetFileVersionString(const std::string& FileName) {
    return ReadFileVersion(NativePath(FileName));
}

int64_t EntrySize(const std::string& Entry) {
    const std::size_t semicolon = Entry.find(';');
    if (semicolon == std::string::npos)
        return 0;
    // Package files pass 2 GiB: a decimal size is read in the 64-bit range.
    int64_t size = 0;
    return TryStrToInt64(Entry.substr(0, semicolon), size) ? size : 0;
}

std::string EntryVersion(const std::string& Entry) {
    // Cut out in place: a scan asks this of every entry.
    const std::size_t semicolon = Entry.find(';');
    const std::size_t start = semicolon == std::string::npos ? 0 : semicolon + 1;
    const std::size_t end = Entry.find(';', start);
    return Entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string EntryLocation(const std::string& Entry) {
    return AfterFirstSemicolon(AfterFirstSemicolon(Entry));
}

bool IsCompressedLocation(const std::string& Location) {
    return Location.size() >= 3 && Location.compare(Location.size() - 3, 3, ".gz") == 0;
}

bool IsPackageKey(const std::string& Key) {
    // The empty key would name the executable's directory itself, which is no package file.
    return !Key.empty() && StaysInsideDirectory(Key);
}

std::string ResolveManifestURL(TCustomIniFile& Manifest, const std::string& Group,
                               const std::string& Location, bool httpsToo) {
    if (Location.find("http://") != std::string::npos ||
        (httpsToo && Location.find("https://") != std::string::npos))
        return Location;
    std::string prefix = Manifest.ReadString("General", Group + "_BaseURL", "");
    if (prefix.empty())
        prefix = Manifest.ReadString("General", "BaseURL", "");
    return prefix + Location;
}

} // namespace tavik
