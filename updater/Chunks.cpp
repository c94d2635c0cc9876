// Deltas in the signed mode: a pending file whose manifest entry has a chunk index is built from the old
// file at its path, a kept part of an earlier try and the chunks it lacks; anything that goes wrong there
// leaves the file as it was and the whole download follows.
#include "updater/AutoUpdater.h"

#include "delta/ChunkAssembler.h"
#include "delta/ChunkFetch.h"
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

namespace tavik {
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

} // namespace

bool TfrmUpdater::DownloadChunks(const std::string& Directory, const std::string& Group,
                                 const std::string& Key, const std::string& Entry) {
    if (BuiltInManifestKeys().empty())
        return false;
    const std::optional<delta::TChunkIndexRef> ref = delta::ReadChunkIndexRef(*FManifest, Group, Key);
    const std::optional<TPlainContent> target = PlainTarget(*FManifest, Group, Key, Entry);
    if (!ref || !target)
        return false;
    const std::string path = Directory + Key;
    const std::string part = ExtractFilePath(path) + "." + ExtractFileName(path) + ".tavikchunks";
    const std::string nativePath = NativePath(path);
    try {
        const delta::TChunkIndex index =
            delta::FetchChunkIndex(http, ResolveFileURL(Group, ref->Location), ref->Size, ref->Sha256);
        if (index.FileSize != target->Size)
            throw Exception("Damaged chunk index: not the file's size");
        // Opened as a download's kept part: a link or another's file at its name is replaced, not followed.
        std::unique_ptr<TKeptPart> built = TKeptPart::Open(part, path);
        if (!built)
            return false;
        const delta::TChunkPlan plan = delta::PlanChunks(index, {nativePath}, built.get());
        if (!delta::ChunksPayOff(plan, DeclaredSize(Entry).value_or(0))) {
            built.reset();
            RemoveKeptFile(part);
            return false;
        }
        AddTranscriptLine("Building " + Key + " from " + std::to_string(plan.Missing.size()) +
                              " new chunks (" + std::to_string(plan.TravelBytes) + " bytes)...",
                          true);
        const std::string store = ResolveFileURL(Group, "");
        delta::AssembleChunks(
            index, plan, {nativePath}, *built, target->Sha256,
            [&](const delta::TChunk& chunk) { return delta::FetchChunk(http, store, chunk); });
        built->CommitAs(target->Size, DateTimeToFileDate(http.ResponseDate()));
    } catch (const Exception& error) {
        // A cut connection keeps the chunks so far for the next try; anything else starts afresh.
        if (!dynamic_cast<const EIdSocketError*>(&error))
            RemoveKeptFile(part);
        AddTranscriptLine("Chunks of " + Key + " failed (" + error.what() + "): downloading it whole", true);
        return false;
    }
    FFetchedPaths.insert(path);
    if (const std::optional<TFileStamp> stamp = StampRegularFile(nativePath))
        HashRecord().Put(Key, *stamp, target->Sha256);
    FInstalled->WriteString("Group " + Group, Key, EntryVersion(Entry));
    return true;
}

} // namespace tavik
