/*
 * Builds a release manifest from a folder tree and, when an output folder is given, fills that
 * folder with what the server must hold. MakeManifest checks the options and runs one TMaker,
 * which reads the groups, opens the previous manifest, makes an entry for each file and then adds
 * the withdrawals. Offered names, URLs and counts gather in the maker across all groups, so
 * clashes between groups are found and the withdrawals see everything offered. The manifest itself
 * is written into the folder last, after the files it names.
 */
#include "publisher/MakeManifest.h"

#include "delta/ChunkManifest.h"
#include "ini/MemIniFile.h"
#include "platform/Errors.h"
#include "platform/FileStamp.h"
#include "platform/Files.h"
#include "platform/FsPaths.h"
#include "publisher/ChunkWriter.h"
#include "publisher/Exclusions.h"
#include "publisher/MakeOptions.h"
#include "publisher/ManifestNames.h"
#include "publisher/ManifestWriter.h"
#include "publisher/Notes.h"
#include "publisher/Offer.h"
#include "publisher/ReleaseHead.h"
#include "publisher/TextFiles.h"
#include "publisher/UploadFolder.h"
#include "publisher/UploadObjects.h"
#include "publisher/UrlOffers.h"
#include "publisher/VersionKeeper.h"
#include "publisher/Withdrawals.h"
#include "signing/ManifestFields.h"
#include "updater/UpdateUtils.h"

#include <algorithm>
#include <filesystem>

namespace tavik::publish {
namespace {

// Turns the problem texts that the checking functions return into exceptions; an empty text means
// no problem.
void Check(const std::string& problem) {
    if (!problem.empty())
        throw Exception(problem);
}

// Where one file of a group is published: its base URL and its path below it.
struct TFilePlace {
    std::string Base;
    std::string Relative; // "/" between parts, not yet URL-encoded
};

// Good for one Run: the offered keys stay in FGroupOf, so a second Run would find its first file
// already taken. Serial and ReportUpload are of use only after Run.
class TMaker {
public:
    TMaker(const TMakeOptions& options, std::ostream* log, TUploadFolder* upload)
        : FOptions(options), FLog(log), FUpload(upload), FExclusions(options.Excludes) {}

    // The order matters: the previous manifest must be open before StartUpload and the head use
    // it, and StartUpload creates FVersions, FObjects and FChunks, on which MakeGroup relies.
    std::string Run() {
        std::vector<TReleaseGroup> groups = ReadGroups();
        OpenPrevious();
        StartUpload();
        FHead.Serial = ReleaseSerial(FOptions, FPrevious.get(), FLog);
        FHead.ManifestUrl = ReleaseManifestUrl(FOptions, FPrevious.get());
        // Counted up front, so the progress lines can show how much is still to come.
        std::size_t total = 0;
        for (const TReleaseGroup& group : groups)
            total += group.Files.size();
        std::vector<TGroupResult> results;
        for (const TReleaseGroup& group : groups)
            results.push_back(MakeGroup(group, total));
        // Withdrawals once every group's offers are known: none may name a file another group offers.
        for (TGroupResult& result : results) {
            if (FPrevious)
                FWithdrawn += AddWithdrawn(*FPrevious, FOffered, result, FLog);
            // Sorted after the withdrawals are added, so withdrawn keys stand among the offered
            // ones and the order does not depend on how either was collected.
            std::sort(result.Entries.begin(), result.Entries.end(),
                      [](const TEntry& a, const TEntry& b) { return a.Key < b.Key; });
        }
        Report(groups.size());
        return WriteManifest(FOptions, FHead, groups, results);
    }

    uint64_t Serial() const { return FHead.Serial; }

    // What the upload folder costs against what the server holds; manifestBytes: each manifest copy's size.
    void ReportUpload(std::size_t manifestBytes) const {
        // Without an upload folder FObjects is null and there is no cost to tell.
        if (!FLog || !FObjects)
            return;
        TUploadCost cost = FObjects->Cost();
        if (FChunks)
            cost += FChunks->Cost();
        cost.Add(false, manifestBytes); // the live manifest
        cost.Add(false, manifestBytes); // and the one kept for good
        *FLog << "make: the upload: " << cost.NewObjects << " objects, " << cost.NewBytes
              << " bytes; the server "
              << "holds " << cost.HeldObjects << " more objects of this release already (" << cost.HeldBytes
              << " bytes)\n";
        *FLog << "make: the release takes " << cost.NewObjects + cost.HeldObjects << " objects, "
              << cost.NewBytes + cost.HeldBytes << " bytes on the server\n";
        // Under --chunks-only those bytes are left out already, so the hint is given only for the
        // automatic choice.
        if (FObjects->WholeOfCut() > 0 && FOptions.Chunking == TChunking::Auto)
            *FLog << "make: --chunks-only would leave " << FObjects->WholeOfCut()
                  << " bytes of whole files and copies of files cut into chunks out of the upload (only "
                     "players with keys could then install them)\n";
    }

private:
    // Takes the groups from --group, or from the tree itself when none is given. Each group's name
    // and base URL are checked before its files are read, so a wrong option shows up without
    // waiting for that group's folder.
    std::vector<TReleaseGroup> ReadGroups() {
        const std::vector<TGroupSource> sources =
            FOptions.Groups.empty() ? GroupsOfTree(FOptions.Tree) : FOptions.Groups;
        std::set<std::string> folded;
        std::vector<TReleaseGroup> groups;
        for (const TGroupSource& source : sources) {
            Check(NameProblem(source.Name, "group name"));
            // The set holds folded names: "Core" and "core" are one group to it, and the second
            // one throws.
            if (!folded.insert(FoldCase(source.Name)).second)
                throw Exception("Group \"" + source.Name + "\" is given twice (letter case does not count)");
            if (FOptions.BaseUrl.empty() && !FOptions.GroupBaseUrls.count(source.Name))
                throw Exception("Group \"" + source.Name +
                                "\" has no base URL: give --base-url or --group-base-url " + source.Name +
                                "=URL");
            groups.push_back(ReadGroup(FOptions.Tree, source, [this](const std::string& path) {
                return FExclusions.Excludes(path, FLog);
            }));
        }
        // Names left over from the options stop the run, since a misspelt group would otherwise
        // have no effect and nobody would notice. This can be checked only once all groups are
        // known.
        for (const auto& [name, url] : FOptions.GroupBaseUrls)
            if (!folded.count(FoldCase(name)))
                throw Exception("--group-base-url names no group of the tree: " + name);
        for (const std::string& name : FOptions.Selected)
            if (!folded.count(FoldCase(name)))
                throw Exception("--select names no group of the tree: " + name);
        return groups;
    }

    void OpenPrevious() {
        if (FOptions.Previous.empty())
            return;
        // A null FPrevious stands for a release without a predecessor and yields no withdrawals. A
        // mistyped path must not pass for that, so it throws.
        if (!FileExists(FOptions.Previous))
            throw Exception("The previous manifest \"" + FOptions.Previous + "\" does not exist");
        FPrevious = std::make_unique<TMemIniFile>(FOptions.Previous);
    }

    // Objects and chunks go only into an upload folder, and only players with keys read chunks.
    void StartUpload() {
        // Made before the early return below: MakeEntry asks it for versions with or without an
        // upload folder.
        FVersions = std::make_unique<TVersionKeeper>(FOptions, FPrevious.get(), FLog);
        if (!FUpload)
            return;
        FObjects = std::make_unique<TUploadObjects>(*FUpload, FOptions.ChunkStores, FPrevious.get());
        // Asks ReleaseManifestUrl itself, because Run fills FHead only after this method. In
        // automatic mode chunks are made only if the manifest will name its URL, as clients with
        // keys refuse it otherwise.
        const bool chunks =
            FOptions.Chunking == TChunking::Only ||
            (FOptions.Chunking == TChunking::Auto && !ReleaseManifestUrl(FOptions, FPrevious.get()).empty());
        if (!chunks)
            return;
        FChunks = std::make_unique<TChunkWriter>(*FUpload, FOptions.ChunkStores,
                                                 delta::CutterParamsFor(FOptions.ChunkAverage));
        // Done before the first file is written, so every Write can draw on what the previous
        // release is known to hold.
        if (FPrevious)
            FChunks->LearnPrevious(*FPrevious);
    }

    bool Chunked(const std::string& nativePath) const {
        std::error_code error;
        // On failure file_size returns the largest possible number, which would pass the
        // comparison; the error code, read after the call, rules that out. A file of exactly
        // ChunkedFileSize counts as chunked.
        return FChunks && std::filesystem::file_size(FsPath(nativePath), error) >= ChunkedFileSize && !error;
    }

    TGroupResult MakeGroup(const TReleaseGroup& group, std::size_t total) {
        TGroupResult result{group.Source.Name, {}};
        for (const TReleaseFile& file : group.Files) {
            // FGroupOf spans all groups. emplace leaves an existing entry alone, so other->second
            // names the group that offered the key first. Folding makes "a.pak" and "A.PAK" clash,
            // within one group too.
            const auto [other, added] = FGroupOf.emplace(FoldCase(file.Key), group.Source.Name);
            if (!added)
                throw Exception(file.Key + " is in group \"" + other->second + "\" and in group \"" +
                                group.Source.Name + "\": a player's disk holds one file of that name");
            result.Entries.push_back(MakeEntry(group, file));
            // Recorded with the location as the manifest will carry it; AddWithdrawn later looks
            // here before it withdraws anything.
            FOffered.Add(group.Source.Name, file.Key, EntryLocation(result.Entries.back().Value));
            // FDone moves only when there is a log, which is enough because just the log lines
            // read it.
            if (FLog && ++FDone % 10000 == 0)
                *FLog << "make: " << FDone << "/" << total << " files\n";
        }
        return result;
    }

    TFilePlace PlaceOf(const TReleaseGroup& group, const TReleaseFile& file) const {
        // A group's own base URL already points at its folder, so the path below it is used as it
        // is. Under the common base URL the folder comes first: "a.pak" of a group in "data"
        // becomes "data/a.pak".
        const auto own = FOptions.GroupBaseUrls.find(group.Source.Name);
        if (own != FOptions.GroupBaseUrls.end())
            return {own->second, file.Path};
        return {FOptions.BaseUrl, group.Source.Folder + "/" + file.Path};
    }

    TEntry MakeEntry(const TReleaseGroup& group, const TReleaseFile& file) {
        const TFilePlace place = PlaceOf(group, file);
        const bool chunked = Chunked(file.NativePath);
        // False only for a chunked file under --chunks-only. Smaller files go up whole even then,
        // since they have no chunks to be put together from.
        const bool whole = !chunked || FOptions.Chunking != TChunking::Only;
        // Taken before the file is read, so that a change during the reading shows against the
        // second stamp.
        const std::optional<TFileStamp> hashed =
            FUpload ? StampRegularFile(file.NativePath) : std::optional<TFileStamp>();
        std::string chunks;
        const TOffer offer = ReadOffer(place, file, chunked, FOptions.Gzip && whole, chunks);
        // What was hashed and what is linked must be the same bytes.
        if (const std::optional<TFileStamp> now = chunked ? StampRegularFile(file.NativePath) : hashed;
            chunked && (!hashed || !now || now->Size != hashed->Size || now->WriteTime != hashed->WriteTime))
            throw Exception("\"" + file.NativePath + "\" changed while make read it: run make again");
        // A file left out whole (--chunks-only) is still named at the URL of its content.
        const std::string location =
            !FObjects ? UrlPath(place.Relative)
            : whole   ? FObjects->Place(place.Base, place.Relative, offer, file.NativePath, hashed, chunked)
                      : UrlPath(ContentPath(place.Relative, offer.Digest));
        // FUrlOffers lives as long as the maker, so this also compares offers of different groups;
        // a problem it returns ends the run.
        Check(FUrlOffers.Add(group.Source.Name, file.Key, place.Base + location, offer.Size, offer.Digest));
        const std::string version = FVersions->VersionOf(group.Source.Name, file, offer);
        // The value reads "size;version;location": 1200 bytes of version 7 at "data/a.pak" give
        // "1200;7;data/a.pak". A compressed offer also carries the size and hash of the plain file
        // in a field of its own, which stays empty otherwise.
        TEntry entry{file.Key,
                     std::to_string(offer.Size) + ";" + version + ";" + location,
                     ToHex(offer.Digest),
                     offer.Compressed ? std::to_string(offer.PlainSize) + ";" + ToHex(offer.PlainDigest) : "",
                     {},
                     offer.Compressed,
                     chunks};
        // ".txt" is added to the full file name, not put in place of its extension: the notes for
        // "a.pak" in the folder "data" are "data/a.pak.txt" below NotesDir.
        if (!FOptions.NotesDir.empty())
            entry.Notes = ReadNotes(Utf8Path(FsPath(FOptions.NotesDir) / FsPath(group.Source.Folder) /
                                             FsPath(file.Path + ".txt")));
        return entry;
    }

    // Reads the file once where it can: without a gzip copy the chunks' read gives the file's hash too.
    // A copy goes to the upload folder's staging path until its hash names its place.
    TOffer ReadOffer(const TFilePlace& place, const TReleaseFile& file, bool chunked, bool gzip,
                     std::string& chunks) {
        // With a gzip copy the file is read twice, by PrepareOffer and again by the chunk writer;
        // an unchunked file is read by PrepareOffer alone.
        const bool oneRead = chunked && !gzip;
        std::optional<TPlainOffer> plain;
        if (oneRead)
            plain.emplace();
        // The staging path is asked for only with gzip, so FObjects may be null for plain files.
        const TOffer early =
            oneRead ? TOffer() : PrepareOffer(file.NativePath, gzip, gzip ? FObjects->StagingPath() : "");
        delta::TOnRead onRead;
        // Left empty when PrepareOffer has done the hashing. The lambda holds plain by reference,
        // which is fine because it is used only within the Write call below.
        if (oneRead)
            onRead = [&](const uint8_t* data, std::size_t size) { plain->Add(data, size); };
        if (chunked)
            chunks = delta::FormatChunkIndexRef(FChunks->Write(place.Base, file.NativePath, onRead));
        // Finish may be called only now, after Write has passed all bytes through onRead. chunks
        // stays empty for an unchunked file.
        return oneRead ? plain->Finish() : early;
    }

    void Report(std::size_t groups) const {
        // Comes after all entries are made, since only then is it known which versions no file has
        // asked for.
        FVersions->WarnUnused();
        WarnExpiry(FOptions, FLog);
        if (FChunks && FLog)
            FChunks->Report(*FLog);
        if (FLog)
            *FLog << "make: " << FDone << " files in " << groups << " groups, " << FWithdrawn
                  << " withdrawn\n";
        FVersions->ReportCounts();
    }

    // A reference: the options must outlive the maker.
    const TMakeOptions& FOptions;
    std::ostream* FLog;
    TUploadFolder* FUpload;
    TExclusions FExclusions;
    std::unique_ptr<TMemIniFile> FPrevious;
    std::unique_ptr<TVersionKeeper> FVersions;
    // Null without an upload folder. FChunks is null in that case too, and also when no chunks are
    // made.
    std::unique_ptr<TUploadObjects> FObjects;
    std::unique_ptr<TChunkWriter> FChunks;
    TManifestHead FHead;
    TOfferedFiles FOffered;
    TUrlOffers FUrlOffers;
    std::map<std::string, std::string> FGroupOf; // folded key -> the group offering it
    std::size_t FDone = 0;
    std::size_t FWithdrawn = 0;
};

} // namespace

const char* const ManifestUrlPath = "tavik/beta/tavikversions.ini";

// Serial 17 gives "tavik/beta/releases/17.ini", beside the live manifest. SignKeptCopy looks for
// the copy in this place, so the two must change together.
std::string ReleaseManifestPath(uint64_t serial) {
    return "tavik/beta/releases/" + std::to_string(serial) + ".ini";
}

// Without an output folder the manifest text is only returned and nothing is uploaded or linked.
// With one, the text returned is the same as that of the two copies in the folder.
std::string MakeManifest(const TMakeOptions& options, std::ostream* log) {
    CheckMakeOptions(options);
    if (options.Out.empty())
        return TMaker(options, log, nullptr).Run();
    TUploadFolder upload(options.Out);
    // Declared after upload and so destroyed before it, as the maker keeps a pointer to it.
    TMaker maker(options, log, &upload);
    const std::string manifest = maker.Run();
    // Both copies get the same bytes, which RunSign needs to recognise the kept one. The second
    // path takes its serial from the maker, which knows it only after Run.
    ReplaceFileBytes(upload.Place("http://host/", ManifestUrlPath), manifest);
    ReplaceFileBytes(upload.Place("http://host/", ReleaseManifestPath(maker.Serial())), manifest);
    maker.ReportUpload(manifest.size());
    // Comes last, so an exception anywhere above skips it.
    upload.Done();
    if (log)
        *log << "make: the folder " << options.Out
             << " holds the release as the server must: copy it to the server's document root\n";
    return manifest;
}

} // namespace tavik::publish
