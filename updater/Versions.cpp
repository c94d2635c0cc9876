// Version rules and download locations of the update engine.
#include "updater/AutoUpdater.h"

#include "ini/MemIniFile.h"
#include "platform/Files.h"
#include "platform/VersionResource.h"
#include "signing/BuiltInKeys.h"
#include "updater/UpdateUtils.h"
#include "updater/VersionRules.h"

namespace tavik {

std::string TfrmUpdater::ResolveFileURL(const std::string& Group, const std::string& Location) {
    // Only the signed mode's transport speaks https.
    return ResolveManifestURL(*FManifest, Group, Location, !BuiltInManifestKeys().empty());
}

bool TfrmUpdater::ParseVersion(const std::string& S, int32_t& A, int32_t& B, int32_t& C, int32_t& D) {
    return ParseFourPartVersion(S, A, B, C, D);
}

bool TfrmUpdater::NeedsUpdate(const std::string& Installed, const std::string& Offered) {
    return IsNewerVersion(Installed, Offered);
}

std::string TfrmUpdater::GetInstalledVersion(const std::string& Section, const std::string& FilePath,
                                             const std::string& Key) {
    std::string version = GetFileVersionString(FilePath);
    if (version.empty())
        version = FInstalled->ReadString(Section, Key, "");
    return version;
}

bool TfrmUpdater::FileIsPresent(const std::string& FilePath, const std::string& Location) {
    if (FileExists(FilePath))
        return true;
    const std::string copy = ExtractFilePath(FilePath) + ExtractFileName(Location);
    return IsListed("\"" + copy + "\"", nullptr) && FileExists(copy);
}

bool TfrmUpdater::IsListed(const std::string& Quoted, const std::string* NewFiles) const {
    // A quote inside the path could match across entries of the text: the text is searched then.
    if (Quoted.find('"', 1) + 1 != Quoted.size())
        return (FDownloaded + (NewFiles ? *NewFiles : std::string())).find(Quoted) != std::string::npos;
    return FDownloadedPaths.contains(Quoted) || (NewFiles && FNewPaths.contains(Quoted));
}

bool TfrmUpdater::IsCurrent(const TDirectoryHandle& Package, const std::string& Directory,
                            const std::string& Group, const std::string& Section, const std::string& Key,
                            const std::string& Entry) {
    // The usual case, a regular file at the key, answers both questions from one open. The key is
    // appended to the package directory, so leading separators do not make it absolute.
    std::string& relative = FRelativePath;
    relative.assign(Key);
    MakeNativePath(relative);
    relative.erase(0, relative.find_first_not_of('/'));
    if (const std::optional<bool> current =
            IsCurrentByContent(Package, relative, Directory, Group, Section, Key, Entry))
        return *current;
    const std::optional<std::string> version = Package.IsOpen()
                                                   ? ReadRegularFileVersionAt(Package, relative)
                                                   : ReadRegularFileVersion(NativePath(Directory + Key));
    if (version) {
        const std::string installed = version->empty() ? FInstalled->ReadString(Section, Key, "") : *version;
        return !NeedsUpdate(installed, EntryVersion(Entry));
    }
    const std::string path = Directory + Key;
    return FileIsPresent(path, EntryLocation(Entry)) &&
           !NeedsUpdate(GetInstalledVersion(Section, path, Key), EntryVersion(Entry));
}

} // namespace tavik
