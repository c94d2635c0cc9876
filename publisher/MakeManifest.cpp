#include "publisher/MakeManifest.h"

#include "delta/ChunkManifest.h"
#include "ini/MemIniFile.h"
#include "net/HttpUrl.h"
#include "platform/Errors.h"
#include "platform/FileStamp.h"
#include "platform/Files.h"
#include "platform/FsPaths.h"
#include "platform/VersionResource.h"
#include "publisher/ChunkWriter.h"
#include "publisher/Exclusions.h"
#include "publisher/ManifestNames.h"
#include "publisher/ManifestText.h"
#include "publisher/Notes.h"
#include "publisher/Offer.h"
#include "publisher/ReleaseChecks.h"
#include "publisher/TextFiles.h"
#include "publisher/UploadFolder.h"
#include "publisher/UrlOffers.h"
#include "publisher/Withdrawals.h"
#include "signing/ManifestFields.h"
#include "updater/UpdateUtils.h"

#include <algorithm>
#include <filesystem>

namespace tavik::publish {
namespace {

// One line of a group section: a file of the tree, or a withdrawn file of the previous manifest.
struct TEntry {
    std::string Key;
    std::string Value;    // "size;version;location", empty when withdrawn
    std::string Hash;     // hex, empty when withdrawn
    std::string Contents; // "size;hash" of the plain file when the location is its gzip copy
    std::vector<std::string> Notes;
    bool Compressed = false;
    std::string Chunks; // the chunk index's reference, for a file cut into chunks
};

struct TGroupResult {
    std::string Name;
    std::vector<TEntry> Entries;
};

void Check(const std::string& problem) {
    if (!problem.empty())
        throw Exception(problem);
}

constexpr uint64_t MaxSerial = 9999999999999999999u; // 19 digits, the most a client reads

bool EndsWithGz(const std::string& text) {
    return text.size() >= 3 && text.compare(text.size() - 3, 3, ".gz") == 0;
}

// A key of an old manifest that names a file inside the package directory.
bool IsWithdrawable(const std::string& key) {
    if (!NameProblem(key, "key").empty())
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = key.find_first_of("\\/", start);
        if (key.substr(start, end - start) == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

class TMaker {
public:
    TMaker(const TMakeOptions& options, std::ostream* log, TUploadFolder* upload)
        : FOptions(options), FLog(log), FUpload(upload), FExclusions(options.Excludes) {}

    std::string Run() {
        std::vector<TReleaseGroup> groups = ReadGroups();
        OpenPrevious();
        StartChunks();
        const uint64_t serial = Serial();
        std::size_t total = 0;
        for (const TReleaseGroup& group : groups)
            total += group.Files.size();
        std::vector<TGroupResult> results;
        for (const TReleaseGroup& group : groups)
            results.push_back(MakeGroup(group, total));
        // Withdrawals once every group's offers are known: none may name a file another group offers.
        for (TGroupResult& result : results) {
            AddWithdrawn(result);
            std::sort(result.Entries.begin(), result.Entries.end(),
                      [](const TEntry& a, const TEntry& b) { return a.Key < b.Key; });
        }
        WarnUnusedVersions();
        WarnExpiry();
        if (FChunks && FLog)
            FChunks->Report(*FLog);
        if (FLog)
            *FLog << "make: " << FDone << " files in " << groups.size() << " groups, " << FWithdrawn
                  << " withdrawn\n";
        if (FLog && FPrevious) {
            if (FUnhashed)
                *FLog << "make: " << FUnhashed << " files (" << FFirstUnhashed
                      << " the first) have no SHA-256 in the previous manifest: they get --version or "
                         "--default-version, changed or not\n";
            *FLog << "make: " << FRaised << " versions raised (new or changed files), " << FKept
                  << " kept (unchanged files)\n";
        }
        return Write(groups, results, serial);
    }

private:
    std::vector<TReleaseGroup> ReadGroups() {
        const std::vector<TGroupSource> sources =
            FOptions.Groups.empty() ? GroupsOfTree(FOptions.Tree) : FOptions.Groups;
        std::set<std::string> folded;
        std::vector<TReleaseGroup> groups;
        for (const TGroupSource& source : sources) {
            Check(NameProblem(source.Name, "group name"));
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
        if (!FileExists(FOptions.Previous))
            throw Exception("The previous manifest \"" + FOptions.Previous + "\" does not exist");
        FPrevious = std::make_unique<TMemIniFile>(FOptions.Previous);
    }

    // Chunks go where the files go, so only into an upload folder, and only players with keys read them.
    void StartChunks() {
        const bool wanted = FOptions.Chunking == TChunking::Only ||
                            (FOptions.Chunking == TChunking::Auto && !ManifestUrl().empty());
        if (!wanted || !FUpload)
            return;
        FChunks = std::make_unique<TChunkWriter>(*FUpload, FOptions.ChunkStores,
                                                 delta::CutterParamsFor(FOptions.ChunkAverage));
        if (FPrevious)
            FChunks->LearnPrevious(*FPrevious);
    }

    bool Chunked(const std::string& nativePath) const {
        std::error_code error;
        return FChunks && std::filesystem::file_size(FsPath(nativePath), error) >= ChunkedFileSize && !error;
    }

    TGroupResult MakeGroup(const TReleaseGroup& group, std::size_t total) {
        TGroupResult result{group.Source.Name, {}};
        for (const TReleaseFile& file : group.Files) {
            const auto [other, added] = FGroupOf.emplace(FoldCase(file.Key), group.Source.Name);
            if (!added)
                throw Exception(file.Key + " is in group \"" + other->second + "\" and in group \"" +
                                group.Source.Name + "\": a player's disk holds one file of that name");
            result.Entries.push_back(MakeEntry(group, file));
            FOffered.Add(group.Source.Name, file.Key, EntryLocation(result.Entries.back().Value));
            if (FLog && ++FDone % 10000 == 0)
                *FLog << "make: " << FDone << "/" << total << " files\n";
        }
        return result;
    }

    TEntry MakeEntry(const TReleaseGroup& group, const TReleaseFile& file) {
        const auto ownBase = FOptions.GroupBaseUrls.find(group.Source.Name);
        const bool own = ownBase != FOptions.GroupBaseUrls.end();
        const std::string relative = own ? file.Path : group.Source.Folder + "/" + file.Path;
        const std::string& base = own ? ownBase->second : FOptions.BaseUrl;
        // With an upload folder the copy goes there, and the release tree stays as it is.
        const bool chunked = Chunked(file.NativePath);
        const bool whole = !chunked || FOptions.Chunking != TChunking::Only;
        const bool gzip = FOptions.Gzip && whole;
        const std::string copy = FUpload && gzip ? FUpload->PathFor(base, relative + ".gz") : "";
        const std::optional<TFileStamp> hashed =
            FUpload ? StampRegularFile(file.NativePath) : std::optional<TFileStamp>();
        // Without a gzip copy the chunks' read gives the file's hash too.
        const bool oneRead = chunked && !gzip;
        std::optional<TPlainOffer> plain;
        if (oneRead)
            plain.emplace();
        const TOffer early = oneRead ? TOffer() : PrepareOffer(file.NativePath, gzip, copy);
        delta::TOnRead onRead;
        if (oneRead)
            onRead = [&](const uint8_t* data, std::size_t size) { plain->Add(data, size); };
        const std::string chunks =
            chunked ? delta::FormatChunkIndexRef(FChunks->Write(base, file.NativePath, onRead))
                    : std::string();
        const TOffer offer = oneRead ? plain->Finish() : early;
        // What was hashed and what is linked must be the same bytes.
        if (const std::optional<TFileStamp> now = chunked ? StampRegularFile(file.NativePath) : hashed;
            chunked && (!hashed || !now || now->Size != hashed->Size || now->WriteTime != hashed->WriteTime))
            throw Exception("\"" + file.NativePath + "\" changed while make read it: run make again");
        if (FUpload && whole) {
            const std::string placed = FUpload->Place(base, relative + (offer.Compressed ? ".gz" : ""));
            if (!offer.Compressed)
                FUpload->Link(file.NativePath, placed, hashed);
        }
        const std::string location = UrlPath(relative) + (offer.Compressed ? ".gz" : "");
        Check(FUrlOffers.Add(group.Source.Name, file.Key, base + location, offer.Size, offer.Digest));
        const std::string version = VersionOf(group, file, offer);
        WarnSameVersion(group.Source.Name, file.Key, version, offer);
        TEntry entry{file.Key,
                     std::to_string(offer.Size) + ";" + version + ";" + location,
                     ToHex(offer.Digest),
                     offer.Compressed ? std::to_string(offer.PlainSize) + ";" + ToHex(offer.PlainDigest) : "",
                     {},
                     offer.Compressed,
                     chunks};
        if (!FOptions.NotesDir.empty())
            entry.Notes = ReadNotes(Utf8Path(FsPath(FOptions.NotesDir) / FsPath(group.Source.Folder) /
                                             FsPath(file.Path + ".txt")));
        return entry;
    }

    std::string VersionOf(const TReleaseGroup& group, const TReleaseFile& file, const TOffer& offer) {
        const std::string fromImage = offer.MaybeImage ? ReadFileVersion(file.NativePath) : std::string();
        const auto given = FOptions.Versions.find(FoldCase(file.Key));
        if (given != FOptions.Versions.end())
            FUsedVersions.insert(given->first);
        if (!fromImage.empty()) {
            if (given != FOptions.Versions.end() && given->second != fromImage && FLog)
                *FLog << "make: warning: " << file.Key << " carries version " << fromImage
                      << ", which is used\n";
            return Counted(group.Source.Name, file.Key, fromImage);
        }
        // A version tells when the file's bytes last changed: unchanged bytes keep theirs.
        if (const std::optional<std::string> kept = UnchangedVersion(group.Source.Name, file.Key, offer)) {
            if (given != FOptions.Versions.end() && given->second != *kept && FLog)
                *FLog << "make: warning: " << file.Key << " is unchanged: it keeps version " << *kept
                      << ", not " << given->second << "\n";
            return Counted(group.Source.Name, file.Key, *kept);
        }
        if (given != FOptions.Versions.end())
            return Counted(group.Source.Name, file.Key, given->second);
        if (FOptions.DefaultVersion)
            return Counted(group.Source.Name, file.Key, *FOptions.DefaultVersion);
        throw Exception("Group \"" + group.Source.Name + "\": " + file.Key +
                        " has no version resource: give --version " + file.Key +
                        "=VERSION or --default-version VERSION");
    }

    // Files of the previous manifest that are gone. A copy the client saved (K.gz, for a location that
    // ended in ".gz") is withdrawn too once K is no longer offered compressed, so a patch command that
    // unpacks every copy it finds cannot bring back an old file. Nothing this manifest offers, nor the
    // copy an offer saves, is ever withdrawn: the client would delete what it just downloaded.
    void AddWithdrawn(TGroupResult& result) {
        if (!FPrevious)
            return;
        std::set<std::string> keys;
        for (const TEntry& entry : result.Entries)
            keys.insert(FoldCase(entry.Key));
        TStrings previous;
        const std::string section = "Group " + result.Name;
        FPrevious->ReadSection(section, previous);
        for (const std::string& key : previous) {
            Withdraw(key, keys, result.Entries);
            if (EndsWithGz(EntryLocation(FPrevious->ReadString(section, key, ""))))
                Withdraw(key + ".gz", keys, result.Entries);
        }
    }

    void Withdraw(const std::string& key, std::set<std::string>& keys, std::vector<TEntry>& entries) {
        if (key.empty() || !FOffered.Conflict(key).empty() || !keys.insert(FoldCase(key)).second)
            return;
        if (!IsWithdrawable(key)) {
            if (FLog)
                *FLog << "make: warning: the previous key \"" << key << "\" is left out\n";
            return;
        }
        entries.push_back({key, "", "", "", {}, false, ""});
        ++FWithdrawn;
    }

    // Whether key holds the plain content the previous manifest recorded for it (old is its entry there);
    // std::nullopt when that manifest recorded no SHA-256 to compare with. A file newly offered as its
    // copy (or no longer) is the same when its plain content is.
    std::optional<bool> SameAsPrevious(const std::string& group, const std::string& key,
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
    std::optional<std::string> UnchangedVersion(const std::string& group, const std::string& key,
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
    std::string Counted(const std::string& group, const std::string& key, const std::string& version) {
        if (FPrevious) {
            const std::string old = FPrevious->ReadString("Group " + group, key, "");
            ++(!old.empty() && EntryVersion(old) == version ? FKept : FRaised);
        }
        return version;
    }

    // Players without keys fetch a file only when its version rises: new bytes under the old version
    // never reach them. The plain contents are compared, so a file newly offered as its copy (or no
    // longer) counts as changed only when its content did.
    void WarnSameVersion(const std::string& group, const std::string& key, const std::string& version,
                         const TOffer& offer) {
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

    void WarnExpiry() const {
        if (!FLog)
            return;
        if (!FOptions.Expires)
            *FLog << "make: warning: no --expires: clients with keys accept this manifest for ever, also a "
                     "stale copy of it\n";
        else if (ParseUtcTime(*FOptions.Expires).value_or(0) <= FOptions.Now)
            *FLog << "make: warning: --expires " << *FOptions.Expires
                  << " has passed: clients with keys refuse this manifest\n";
    }

    void WarnUnusedVersions() {
        if (FLog)
            for (const auto& [key, version] : FOptions.Versions)
                if (!FUsedVersions.count(key))
                    *FLog << "make: warning: --version names no file of the tree: " << key << "\n";
    }

    // The release goes where the one it follows went, unless told otherwise.
    std::string ManifestUrl() const {
        if (!FOptions.ManifestUrl.empty() || !FPrevious)
            return FOptions.ManifestUrl;
        return ReadManifestUrl(*FPrevious).value_or("");
    }

    // Above the previous manifest's, which clients with keys have accepted; without one, the time of
    // the release, so serials still rise from release to release.
    uint64_t Serial() const {
        const std::optional<uint64_t> previous = FPrevious ? ReadSerial(*FPrevious) : std::nullopt;
        if (FOptions.Serial) {
            if (previous && *FOptions.Serial <= *previous)
                throw Exception("--serial " + std::to_string(*FOptions.Serial) +
                                " is not above the previous manifest's serial " + std::to_string(*previous) +
                                ": clients with keys would refuse it");
            return *FOptions.Serial;
        }
        if (previous) {
            if (*previous >= MaxSerial)
                throw Exception("--previous: the serial " + std::to_string(*previous) +
                                " has no successor of at most 19 digits");
            return *previous + 1;
        }
        std::string digits = FormatUtcTime(FOptions.Now);
        std::erase_if(digits, [](char c) { return c < '0' || c > '9'; });
        if (FLog)
            *FLog << "make: serial " << digits << ", the time now (UTC); give --previous or --serial\n";
        return std::stoull(digits);
    }

    std::string Write(const std::vector<TReleaseGroup>& groups, const std::vector<TGroupResult>& results,
                      uint64_t serial) const {
        TManifestText text;
        text.Section("General");
        if (!FOptions.BaseUrl.empty())
            text.Line("BaseURL=" + FOptions.BaseUrl);
        for (const TReleaseGroup& group : groups)
            if (const auto url = FOptions.GroupBaseUrls.find(group.Source.Name);
                url != FOptions.GroupBaseUrls.end())
                text.Line(group.Source.Name + "_BaseURL=" + url->second);
        if (!FOptions.PatchCommand.empty())
            text.Line("PatchCommand=" + FOptions.PatchCommand);
        text.Line("Serial=" + std::to_string(serial));
        if (FOptions.Expires)
            text.Line("Expires=" + *FOptions.Expires);
        if (const std::string url = ManifestUrl(); !url.empty())
            text.Line("ManifestURL=" + url);
        text.Section("Groups");
        for (const TReleaseGroup& group : groups)
            text.Line(group.Source.Name + "=" + (IsSelected(group.Source.Name) ? "1" : "0"));
        for (const TGroupResult& result : results)
            WriteGroup(text, result);
        return text.Text();
    }

    static void WriteGroup(TManifestText& text, const TGroupResult& result) {
        text.Section("Group " + result.Name);
        for (const TEntry& entry : result.Entries)
            text.Line(entry.Key + "=" + entry.Value);
        text.Section(HashSectionName(result.Name));
        for (const TEntry& entry : result.Entries)
            if (!entry.Hash.empty())
                text.Line(entry.Key + "=" + entry.Hash);
        // What a copy unpacks to, so the patch command can check its result; only where there are copies.
        if (std::any_of(result.Entries.begin(), result.Entries.end(),
                        [](const TEntry& entry) { return entry.Compressed; })) {
            text.Section(ContentsSectionName(result.Name));
            for (const TEntry& entry : result.Entries)
                if (entry.Compressed)
                    text.Line(entry.Key + "=" + entry.Contents);
        }
        // Where players with keys find each large file's chunks; no client without keys reads it.
        if (std::any_of(result.Entries.begin(), result.Entries.end(),
                        [](const TEntry& entry) { return !entry.Chunks.empty(); })) {
            text.Section(delta::ChunksSectionName(result.Name));
            for (const TEntry& entry : result.Entries)
                if (!entry.Chunks.empty())
                    text.Line(entry.Key + "=" + entry.Chunks);
        }
        for (const TEntry& entry : result.Entries) {
            if (entry.Notes.empty())
                continue;
            text.Section("Update " + result.Name + " " + entry.Key);
            for (const std::string& line : entry.Notes)
                text.Line(line);
        }
    }

    bool IsSelected(const std::string& group) const {
        if (FOptions.Selected.empty())
            return group == "(default)";
        for (const std::string& name : FOptions.Selected)
            if (FoldCase(name) == FoldCase(group))
                return true;
        return false;
    }

    const TMakeOptions& FOptions;
    std::ostream* FLog;
    TUploadFolder* FUpload;
    TExclusions FExclusions;
    std::unique_ptr<TMemIniFile> FPrevious;
    std::unique_ptr<TChunkWriter> FChunks;
    TOfferedFiles FOffered;
    TUrlOffers FUrlOffers;
    std::map<std::string, std::string> FGroupOf; // folded key -> the group offering it
    std::set<std::string> FUsedVersions;
    std::size_t FDone = 0;
    std::size_t FWithdrawn = 0;
    std::size_t FRaised = 0;
    std::size_t FKept = 0;
    std::size_t FUnhashed = 0; // files of the previous manifest without a SHA-256 there
    std::string FFirstUnhashed;
};

// The client compares it with the URL it fetched, so it must be one the client can fetch. A manifest URL
// makes the release a signed one, which may use https throughout.
void CheckManifestUrl(const std::string& url) {
    if (url.empty())
        return;
    Check(ValueProblem(url, "The manifest URL"));
    Check(ManifestUrlProblem(url, true));
}

void CheckOptions(const TMakeOptions& options) {
    const bool signedRelease = !options.ManifestUrl.empty();
    Check(ValueProblem(options.BaseUrl, "The base URL"));
    if (!options.BaseUrl.empty())
        Check(BaseUrlProblem(options.BaseUrl, "--base-url", signedRelease));
    for (const auto& [group, url] : options.GroupBaseUrls)
        Check(BaseUrlProblem(url, "--group-base-url " + group, signedRelease));
    Check(ValueProblem(options.PatchCommand, "The patch command"));
    for (const auto& [group, url] : options.GroupBaseUrls)
        Check(ValueProblem(url, "The base URL of group " + group));
    for (const auto& [key, version] : options.Versions)
        if (version.find(';') != std::string::npos || !ValueProblem(version, "").empty())
            throw Exception("The version of " + key + " cannot be \"" + version + "\"");
    if (options.DefaultVersion && (options.DefaultVersion->find(';') != std::string::npos ||
                                   !ValueProblem(*options.DefaultVersion, "").empty()))
        throw Exception("The default version cannot be \"" + *options.DefaultVersion + "\"");
    CheckManifestUrl(options.ManifestUrl);
    if (options.Chunking == TChunking::Only && options.Out.empty())
        throw Exception("--chunks-only needs --out: chunks are written into the upload folder");
    if (const std::string problem = delta::CutterParamsProblem(delta::CutterParamsFor(options.ChunkAverage));
        !problem.empty() || options.ChunkAverage > (1u << 20))
        throw Exception("--chunk-size: a power of two from 1024 to 1048576");
    if (options.Expires && !ParseUtcTime(*options.Expires))
        throw Exception("The expiry time must read YYYY-MM-DDTHH:MM:SSZ (UTC): " + *options.Expires);
}

} // namespace

const char* const ManifestUrlPath = "tavik/beta/tavikversions.ini";

std::string MakeManifest(const TMakeOptions& options, std::ostream* log) {
    CheckOptions(options);
    if (options.Out.empty())
        return TMaker(options, log, nullptr).Run();
    TUploadFolder upload(options.Out);
    const std::string manifest = TMaker(options, log, &upload).Run();
    ReplaceFileBytes(upload.Place("http://host/", ManifestUrlPath), manifest);
    upload.Done();
    if (log)
        *log << "make: the folder " << options.Out
             << " holds the release as the server must: copy it to the "
                "server's document root\n";
    return manifest;
}

} // namespace tavik::publish
