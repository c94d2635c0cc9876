// Deltas in the signed mode: a pending file whose manifest entry has a chunk index is built from the old
// file at its path, a kept part of an earlier try and the chunks it lacks; anything that goes wrong there
// leaves the file as it was and the whole download follows. The scan already fetches the index and
// searches the old file, so the total before "Update" is what will travel; the update goes on from there.
#include "updater/AutoUpdater.h"

#include "delta/ChunkAssembler.h"
#include "delta/ChunkFetch.h"
#include "delta/ChunkFetchAhead.h"
#include "delta/ChunkManifest.h"
#include "delta/ChunkPlan.h"
#include "ini/MemIniFile.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/KeptPart.h"
#include "signing/BuiltInKeys.h"
#include "signing/HashRecord.h"
#include "signing/ManifestFields.h"
#include "updater/UpdateUtils.h"

#include <map>

namespace tavik {

// What the scan found for a file with chunks, by its path.
struct TfrmUpdater::TChunkPlans {
    struct TFound {
        delta::TChunkIndex Index;
        delta::TChunkPlan Plan;
        std::optional<TFileStamp> Seed; // the old file the plan was made from, as it was then
        std::optional<TFileStamp> Kept; // and the kept build of an earlier try
        bool Pays = false;              // the chunks cost less than the whole download
    };
    std::map<std::string, TFound> ByPath;
};

namespace {

// What the built file must be: the plain content, also when the location is its gzip copy.
std::optional<TPlainContent> PlainTarget(TCustomIniFile& manifest, const std::string& Group,
                                         const std::string& Key, const std::string& Entry) {
    if (IsCompressedLocation(EntryLocation(Entry)))
        return ReadPlainContent(manifest, Group, Key);
    const std::optional<TSha256Digest> digest = ReadFileHash(manifest, Group, Key);
    const std::optional<uint64_t> size = DeclaredSize(Entry);
    if (!digest || !size)
        return std::nullopt;
    return TPlainContent{*size, *digest};
}

// The client's progress notices as they were, put back when the chunks are done.
class TNoticesKept {
public:
    explicit TNoticesKept(TIdHTTP& http) : FHttp(http), FBegin(http.OnWorkBegin), FWork(http.OnWork) {}
    ~TNoticesKept() {
        FHttp.OnWorkBegin = FBegin;
        FHttp.OnWork = FWork;
    }
    void Begin(int64_t count) const {
        if (FBegin)
            FBegin(TWorkMode::wmRead, count);
    }
    void Work(int64_t count) const {
        if (FWork)
            FWork(TWorkMode::wmRead, count);
    }

private:
    TIdHTTP& FHttp;
    std::function<void(TWorkMode, int64_t)> FBegin, FWork;
};

} // namespace

std::string TfrmUpdater::ChunkPartName(const std::string& Path) {
    return ExtractFilePath(Path) + "." + ExtractFileName(Path) + std::string(ChunkPartEnding);
}

std::string TfrmUpdater::ChunkBuildName(const std::string& Group, const std::string& Key,
                                        const std::string& Path) {
    if (BuiltInManifestKeys().empty() || !delta::ReadChunkIndexRef(*FManifest, Group, Key))
        return {};
    return ChunkPartName(Path);
}

void TfrmUpdater::DropChunkBuild(const std::string& Group, const std::string& Key, const std::string& Path) {
    if (const std::string build = ChunkBuildName(Group, Key, Path); !build.empty()) {
        FPendingParts.erase(build);
        RemoveKeptFile(build);
    }
}

int64_t TfrmUpdater::CountedBytes(const std::string& Path, const std::string& Entry) const {
    const auto counted = FCountedBytes.find(Path);
    return counted != FCountedBytes.end() ? counted->second : EntrySize(Entry);
}

bool TfrmUpdater::WholeMissing(const std::string& Group, const std::string& Key, std::exception_ptr failure) {
    if (BuiltInManifestKeys().empty() || !failure || !delta::ReadChunkIndexRef(*FManifest, Group, Key))
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const EIdHTTPProtocolException& error) {
        return error.ErrorCode() == 404 || error.ErrorCode() == 410;
    } catch (...) {
        return false;
    }
}

int64_t TfrmUpdater::PendingBytes(const std::string& Directory, const std::string& Group,
                                  const std::string& Key, const std::string& Entry) {
    const int64_t whole = EntrySize(Entry);
    if (BuiltInManifestKeys().empty())
        return whole;
    const std::optional<delta::TChunkIndexRef> ref = delta::ReadChunkIndexRef(*FManifest, Group, Key);
    const std::optional<TPlainContent> target = PlainTarget(*FManifest, Group, Key, Entry);
    const std::string path = Directory + Key, part = ChunkPartName(path);
    const std::string nativePath = NativePath(path);
    const std::optional<TFileStamp> seed = StampRegularFile(nativePath);
    const std::optional<TFileStamp> kept = StampRegularFile(NativePath(part));
    // A first install takes the gzip copy, one stream, without asking for the index: chunks compressed
    // one by one and their requests cost more (bench/RESULTS.md, Deltas). Where the whole file is plain
    // (not compressible, or left off the server), the index decides.
    const bool first = !seed && !kept;
    if (!ref || !target || (first && IsCompressedLocation(EntryLocation(Entry))))
        return whole;
    try {
        // The scan's bars count groups: the index's transfer does not move them.
        const TNoticesKept notices(http);
        http.OnWorkBegin = nullptr;
        http.OnWork = nullptr;
        delta::TChunkIndex index =
            delta::FetchChunkIndex(http, ResolveFileURL(Group, ref->Location), ref->Size, ref->Sha256);
        if (index.FileSize != target->Size)
            return whole;
        // Only a plain file of its own is gone on from; opening it changes nothing there.
        const std::unique_ptr<TKeptPart> built = kept ? TKeptPart::Open(part, path) : nullptr;
        delta::TChunkPlan plan = delta::PlanChunks(index, {nativePath}, built.get());
        const bool pays = delta::ChunksPayOff(plan, DeclaredSize(Entry).value_or(0));
        const int64_t travel = static_cast<int64_t>(plan.TravelBytes);
        if (!FChunkPlans)
            FChunkPlans = std::make_shared<TChunkPlans>();
        FChunkPlans->ByPath.insert_or_assign(
            path, TChunkPlans::TFound{std::move(index), std::move(plan), seed, kept, pays});
        if (pays)
            FCountedBytes.insert_or_assign(path, travel);
        return pays ? travel : whole;
    } catch (const Exception&) {
        return whole; // the update tries again, and says what failed
    }
}

bool TfrmUpdater::BuildsFromChunks(const std::string& Group, const std::string& Key,
                                   const std::string& Path) {
    if (!delta::ReadChunkIndexRef(*FManifest, Group, Key))
        return false;
    if (FileExists(Path) || FileExists(ChunkPartName(Path)))
        return true;
    // A first install: as the scan found.
    if (!FChunkPlans)
        return false;
    const auto found = FChunkPlans->ByPath.find(Path);
    return found != FChunkPlans->ByPath.end() && found->second.Pays;
}

bool TfrmUpdater::DownloadChunks(const std::string& Directory, const std::string& Group,
                                 const std::string& Key, const std::string& Entry, bool WholeMissing) {
    if (BuiltInManifestKeys().empty())
        return false;
    const std::optional<delta::TChunkIndexRef> ref = delta::ReadChunkIndexRef(*FManifest, Group, Key);
    const std::optional<TPlainContent> target = PlainTarget(*FManifest, Group, Key, Entry);
    if (!ref || !target)
        return false;
    const std::string path = Directory + Key;
    const std::string part = ChunkPartName(path);
    const std::string nativePath = NativePath(path);
    // A first install takes the gzip copy without asking for the index, as PendingBytes counted it.
    if (!WholeMissing && IsCompressedLocation(EntryLocation(Entry)) && !StampRegularFile(nativePath) &&
        !StampRegularFile(NativePath(part)))
        return false;
    std::optional<TChunkPlans::TFound> found;
    if (FChunkPlans)
        if (const auto at = FChunkPlans->ByPath.find(path); at != FChunkPlans->ByPath.end()) {
            found = std::move(at->second);
            FChunkPlans->ByPath.erase(at);
        }
    try {
        const delta::TChunkIndex index =
            found
                ? std::move(found->Index)
                : delta::FetchChunkIndex(http, ResolveFileURL(Group, ref->Location), ref->Size, ref->Sha256);
        if (index.FileSize != target->Size)
            throw Exception("Damaged chunk index: not the file's size");
        // The scan's plan holds while the old file and the kept build are as they were then.
        const bool unchanged = found && found->Seed == StampRegularFile(nativePath) &&
                               found->Kept == StampRegularFile(NativePath(part));
        // Opened as a download's kept part: a link or another's file at its name is replaced, not followed.
        std::unique_ptr<TKeptPart> built = TKeptPart::Open(part, path);
        if (!built)
            return false;
        const delta::TChunkPlan plan = unchanged && built->Size() == (found->Kept ? found->Kept->Size : 0)
                                           ? std::move(found->Plan)
                                           : delta::PlanChunks(index, {nativePath}, built.get());
        if (!WholeMissing && !delta::ChunksPayOff(plan, DeclaredSize(Entry).value_or(0))) {
            built.reset();
            RemoveKeptFile(part);
            return false;
        }
        AddTranscriptLine("Building " + Key + " from " + std::to_string(plan.Missing.size()) +
                              " new chunks (" + std::to_string(plan.TravelBytes) + " bytes)...",
                          true);
        const std::string store = ResolveFileURL(Group, "");
        // The bars count the chunks' bytes as one transfer of plan.TravelBytes.
        const TNoticesKept notices(http);
        notices.Begin(static_cast<int64_t>(plan.TravelBytes));
        TLocalDateTime date = http.ResponseDate();
        if (FBatch) {
            // Side by side on the batch, under its cap; the file itself still comes in its turn.
            std::vector<delta::TChunk> missing;
            for (const std::size_t i : plan.Missing)
                missing.push_back(index.Chunks[i]);
            delta::TChunkFetchAhead ahead(*FBatch, store, std::move(missing),
                                          [&](uint64_t count) { notices.Work(static_cast<int64_t>(count)); });
            delta::AssembleChunks(index, plan, {nativePath}, *built, target->Sha256,
                                  [&](const delta::TChunk& chunk) { return ahead.Fetch(chunk); });
            if (ahead.ResponseDate() != TLocalDateTime{})
                date = ahead.ResponseDate();
        } else {
            uint64_t travelled = 0;
            http.OnWorkBegin = nullptr;
            http.OnWork = [&](TWorkMode, int64_t count) {
                notices.Work(static_cast<int64_t>(travelled) + count);
            };
            delta::AssembleChunks(index, plan, {nativePath}, *built, target->Sha256,
                                  [&](const delta::TChunk& chunk) {
                                      std::string bytes = delta::FetchChunk(http, store, chunk);
                                      travelled += bytes.size();
                                      return bytes;
                                  });
            date = http.ResponseDate();
        }
        built->CommitAs(target->Size, DateTimeToFileDate(date));
    } catch (const Exception& error) {
        // A cut connection keeps the chunks so far for the next try; anything else (a wrong answer among
        // them, such as one larger than its chunk) starts afresh.
        if (!dynamic_cast<const EIdSocketError*>(&error) || dynamic_cast<const EIdAnswerTooLarge*>(&error))
            RemoveKeptFile(part);
        AddTranscriptLine("Chunks of " + Key + " failed (" + error.what() + ")" +
                              (WholeMissing ? "" : ": downloading it whole"),
                          true);
        return false;
    }
    FFetchedPaths.insert(path);
    if (const std::optional<TFileStamp> stamp = StampRegularFile(nativePath))
        HashRecord().Put(Key, *stamp, target->Sha256);
    FInstalled->WriteString("Group " + Group, Key, EntryVersion(Entry));
    return true;
}

} // namespace tavik
