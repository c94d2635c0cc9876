#include "publisher/VersionKeeper.h"

#include "platform/Errors.h"
#include "platform/VersionResource.h"
#include "publisher/ManifestNames.h"
#include "publisher/ReleaseEntry.h"
#include "signing/ManifestFields.h"
#include "updater/UpdateUtils.h"

namespace tavik::publish {

std::string TVersionKeeper::VersionOf(const std::string& group, const TReleaseFile& file,
                                      const TOffer& offer) {
    const std::string fromImage = offer.MaybeImage ? ReadFileVersion(file.NativePath) : std::string();
    const auto given = FOptions.Versions.find(FoldCase(file.Key));
    if (given != FOptions.Versions.end())
        FUsedVersions.insert(given->first);
    std::string version;
    if (!fromImage.empty()) {
        if (given != FOptions.Versions.end() && given->second != fromImage && FLog)
            *FLog << "make: warning: " << file.Key << " carries version " << fromImage << ", which is used\n";
        version = fromImage;
    } else if (const std::optional<std::string> kept = UnchangedVersion(group, file.Key, offer)) {
        // A version tells when the file's bytes last changed: unchanged bytes keep theirs.
        if (given != FOptions.Versions.end() && given->second != *kept && FLog)
            *FLog << "make: warning: " << file.Key << " is unchanged: it keeps version " << *kept << ", not "
                  << given->second << "\n";
        version = *kept;
    } else if (given != FOptions.Versions.end()) {
        version = given->second;
    } else if (FOptions.DefaultVersion) {
        version = *FOptions.DefaultVersion;
    } else {
        throw Exception("Group \"" + group + "\": " + file.Key + " has no version resource: give --version " +
                        file.Key + "=VERSION or --default-version VERSION");
    }
    WarnSameVersion(group, file.Key, version, offer);
    return Counted(group, file.Key, version);
}

void TVersionKeeper::WarnUnused() const {
    if (!FLog)
        return;
    for (const auto& [key, version] : FOptions.Versions)
        if (!FUsedVersions.count(key))
            *FLog << "make: warning: --version names no file of the tree: " << key << "\n";
}

void TVersionKeeper::ReportCounts() const {
    if (!FLog || !FPrevious)
        return;
    if (FUnhashed)
        *FLog << "make: " << FUnhashed << " files (" << FFirstUnhashed
              << " the first) have no SHA-256 in the previous manifest: they get --version or "
                 "--default-version, changed or not\n";
    *FLog << "make: " << FRaised << " versions raised (new or changed files), " << FKept
          << " kept (unchanged files)\n";
}

// Whether key holds the plain content the previous manifest recorded for it (old is its entry there);
// std::nullopt when that manifest recorded no SHA-256 to compare with. A file newly offered as its
// copy (or no longer) is the same when its plain content is.
std::optional<bool> TVersionKeeper::SameAsPrevious(const std::string& group, const std::string& key,
                                                   const std::string& old, const TOffer& offer) const {
    const uint64_t size = offer.Compressed ? offer.PlainSize : offer.Size;
    const TSha256Digest& digest = offer.Compressed ? offer.PlainDigest : offer.Digest;
    if (EndsWithGz(EntryLocation(old))) {
        if (const std::optional<TPlainContent> content = ReadPlainContent(*FPrevious, group, key))
            return content->Size == size && content->Sha256 == digest;
        if (!offer.Compressed) // an older manifest: only the copies, made the same way, compare
            return std::nullopt;
        const std::optional<TSha256Digest> hash = ReadFileHash(*FPrevious, group, key);
        return hash ? std::optional<bool>(*hash == offer.Digest) : std::nullopt;
    }
    const std::optional<TSha256Digest> hash = ReadFileHash(*FPrevious, group, key);
    return hash ? std::optional<bool>(*hash == digest) : std::nullopt;
}

// The previous manifest's version of key when its bytes are the same; std::nullopt for a file that
// is new, back after a withdrawal, changed, or without a SHA-256 there (it is counted, and gets the
// version the options give as it always did).
std::optional<std::string> TVersionKeeper::UnchangedVersion(const std::string& group, const std::string& key,
                                                            const TOffer& offer) {
    if (!FPrevious)
        return std::nullopt;
    const std::string old = FPrevious->ReadString("Group " + group, key, "");
    if (old.empty())
        return std::nullopt;
    const std::optional<bool> same = SameAsPrevious(group, key, old, offer);
    if (!same) {
        if (FUnhashed++ == 0)
            FFirstUnhashed = key;
        return std::nullopt;
    }
    const std::string version = EntryVersion(old);
    if (!*same || version.empty())
        return std::nullopt;
    return version;
}

// Counts a version as kept (the previous manifest's) or raised (another, or a file it lacks).
std::string TVersionKeeper::Counted(const std::string& group, const std::string& key,
                                    const std::string& version) {
    if (FPrevious) {
        const std::string old = FPrevious->ReadString("Group " + group, key, "");
        ++(!old.empty() && EntryVersion(old) == version ? FKept : FRaised);
    }
    return version;
}

// Players without keys fetch a file only when its version rises: new bytes under the old version
// never reach them. The plain contents are compared, so a file newly offered as its copy (or no
// longer) counts as changed only when its content did.
void TVersionKeeper::WarnSameVersion(const std::string& group, const std::string& key,
                                     const std::string& version, const TOffer& offer) const {
    if (!FPrevious || !FLog)
        return;
    const std::string old = FPrevious->ReadString("Group " + group, key, "");
    if (old.empty() || EntryVersion(old) != version)
        return;
    const uint64_t size = offer.Compressed ? offer.PlainSize : offer.Size;
    std::optional<bool> changed;
    if (const std::optional<bool> same = SameAsPrevious(group, key, old, offer))
        changed = !*same;
    else if (!EndsWithGz(EntryLocation(old)))
        changed = DeclaredSize(old) != size;
    else if (offer.Compressed) // a copy before and now, without a hash of the old one
        changed = true;
    if (changed.value_or(false))
        *FLog << "make: warning: " << key << " (group \"" << group << "\") changed but kept version "
              << version << ": players without keys keep their old copy\n";
}

} // namespace tavik::publish
