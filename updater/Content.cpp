// The signed mode's content check: a present file is current exactly when its content has the size and
// SHA-256 the signed manifest gives for it, whatever its version says. The hash record spares reading
// files whose stamp has not changed since they were last read.
#include "updater/AutoUpdater.h"

#include "ini/MemIniFile.h"
#include "platform/Files.h"
#include "signing/BuiltInKeys.h"
#include "signing/HashRecord.h"
#include "signing/ManifestFields.h"
#include "updater/UpdateUtils.h"

namespace tavik {
namespace {

// Files from this size on move the secondary bar while they are read.
constexpr uint64_t ShownReadSize = 1 << 20;

// The size and SHA-256 of what Key is once installed: for a compressed copy the contents section, else
// the entry's size with the hash of the download itself.
std::optional<TPlainContent> OfferedContent(TCustomIniFile& manifest, const std::string& Group,
                                            const std::string& Key, const std::string& Entry,
                                            bool compressed) {
    if (compressed)
        return ReadPlainContent(manifest, Group, Key);
    const std::optional<uint64_t> size = DeclaredSize(Entry);
    const std::optional<TSha256Digest> digest = size ? ReadFileHash(manifest, Group, Key) : std::nullopt;
    if (!digest)
        return std::nullopt;
    return TPlainContent{*size, *digest};
}

} // namespace

THashRecord& TfrmUpdater::HashRecord() {
    if (!FHashRecord) {
        FStateFolderNote = THashRecord::StateFolderNote();
        FHashRecord = std::make_unique<THashRecord>(THashRecord::FileNameFor(ExecutableDirectory()));
    }
    return *FHashRecord;
}

std::optional<bool> TfrmUpdater::IsCurrentByContent(const TDirectoryHandle& Package,
                                                    const std::string& Relative, const std::string& Directory,
                                                    const std::string& Group, const std::string& Section,
                                                    const std::string& Key, const std::string& Entry) {
    if (BuiltInManifestKeys().empty())
        return std::nullopt;
    const bool compressed = IsCompressedLocation(EntryLocation(Entry));
    // A copy fetched in this run has not been unpacked yet: the version recorded for it speaks.
    if (compressed && IsListed("\"" + Directory + Key + ".gz\"", nullptr))
        return std::nullopt;
    const std::optional<TPlainContent> offered = OfferedContent(*FManifest, Group, Key, Entry, compressed);
    if (!offered)
        return std::nullopt;
    const std::optional<TFileStamp> stamp =
        StampRegularFileAt(Package, Package.IsOpen() ? Relative : NativePath(Directory + Key));
    if (!stamp)
        return std::nullopt;
    if (stamp->Size != offered->Size)
        return false;
    const std::optional<TSha256Digest> digest = ContentDigest(Directory + Key, Key, *stamp);
    if (!digest || *digest != offered->Sha256)
        return false;
    // FILES.LST then reads, by the version rules, as what the file is: the version offered.
    const std::string version = EntryVersion(Entry);
    if (FInstalled->ReadString(Section, Key, "") != version || !FInstalled->ValueExists(Section, Key)) {
        if (FHoldInstalled)
            FHeldVersion = version;
        else
            FInstalled->WriteString(Section, Key, version);
    }
    return true;
}

std::optional<TSha256Digest> TfrmUpdater::ContentDigest(const std::string& Path, const std::string& Key,
                                                        const TFileStamp& Stamp) {
    if (const std::optional<TSha256Digest> recorded = HashRecord().Find(Key, Stamp, FVerifyFiles))
        return recorded;
    // The secondary bar shows a large file being read, as it shows a download, then the groups again;
    // a small one is read in less time than moving the bar takes.
    const bool shown = Stamp.Size >= ShownReadSize;
    const int32_t max = shown ? GetSecondaryMax() : 0, position = shown ? GetSecondaryPosition() : 0;
    const int shift = BarShift(static_cast<int64_t>(Stamp.Size));
    if (shown) {
        SetSecondaryPosition(0);
        SetSecondaryMax(static_cast<int32_t>(Stamp.Size >> shift));
    }
    std::optional<TSha256Digest> digest;
    try {
        std::function<void(uint64_t)> progress;
        if (shown)
            progress = [&](uint64_t done) {
                SetSecondaryPosition(static_cast<int32_t>(std::min(done, Stamp.Size) >> shift));
            };
        digest = Sha256OfFile(NativePath(Path), nullptr, progress);
    } catch (const std::exception&) {
        // Unreadable: not the content offered, so it is fetched again.
    }
    if (shown) {
        SetSecondaryMax(max);
        SetSecondaryPosition(position);
    }
    // A file that changed while it was read is read again next time.
    if (digest && StampRegularFile(NativePath(Path)) == Stamp)
        HashRecord().Put(Key, Stamp, *digest);
    return digest;
}

void TfrmUpdater::RecordDownloadedContent(const std::string& Directory, const std::string& Group,
                                          const std::string& Key) {
    if (BuiltInManifestKeys().empty())
        return;
    const std::optional<TSha256Digest> digest = ReadFileHash(*FManifest, Group, Key);
    if (const std::optional<TFileStamp> stamp = StampRegularFile(NativePath(Directory + Key));
        stamp && digest)
        HashRecord().Put(Key, *stamp, *digest);
}

} // namespace tavik
