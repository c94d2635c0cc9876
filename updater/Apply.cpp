// Applying updates: download what the scan found pending, remove withdrawn files, record versions.
#include "updater/AutoUpdater.h"

#include "ini/MemIniFile.h"
#include "net/DownloadBatch.h"
#include "net/ResumableDownload.h"
#include "platform/Errors.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"
#include "signing/BuiltInKeys.h"
#include "signing/HashRecord.h"
#include "signing/ManifestFields.h"
#include "signing/ManifestGuard.h"
#include "updater/UpdateUtils.h"

namespace tavik {

void TfrmUpdater::btnUpdateClick(TObject*) {
    // A scan whose manifest transfer failed leaves the button as an earlier scan set it.
    if (!FManifest || !FInstalled || !FGroups)
        throw EUpdateError(
            "The manifest of the last scan could not be loaded. Please scan again before updating");
    SetPrimaryPosition(0);
    FPrimaryShift = BarShift(FUpdateSize);
    SetPrimaryMax(static_cast<int32_t>(std::max<int64_t>(FUpdateSize >> FPrimaryShift, INT32_MIN)));
    const std::unique_ptr<TDownloadBatch> batch = NewBatch();
    struct TClearBatch {
        TfrmUpdater& Form;
        ~TClearBatch() {
            Form.FBatch = nullptr;
            Form.http.SetMaxBytesPerSecond(0);
        }
    } clearBatch{*this};
    FBatch = batch.get();
    // A file that goes alone (built from chunks, a path that clashes, no part beside it) keeps the cap too.
    if (!BuiltInManifestKeys().empty())
        http.SetMaxBytesPerSecond(FMaxBytesPerSecond);
    FStopped = false;
    for (const std::string& group : *FGroups) {
        if (!IsGroupSelected(group))
            continue;
        std::string newFiles;
        UpdateGroup(group, newFiles);
        FDownloaded += newFiles;
        FDownloadedPaths.merge(FNewPaths);
    }
    AddTranscriptLine("Done.", true);
    if (FHashRecord)
        FHashRecord->Save();
    for (const std::string& part : FPendingParts)
        DropDownloadPart(part); // every pending download is complete: no part outlives the update
    WriteInstalledList();
    btnUpdate->SetEnabled(false);
    if (ChainPresses && chkAutoClose->Checked())
        PressClose();
}

void TfrmUpdater::UpdateGroup(const std::string& Group, std::string& NewFiles) {
    if (FBatch)
        return UpdateGroupSideBySide(Group, NewFiles);
    NewFiles.clear();
    FNewPaths.clear();
    const std::string section = "Group " + Group;
    std::vector<TMemIniFile::TNamedValue> entries; // each key with the value of its last line
    FManifest->ReadSectionNamedValues(section, entries);
    const std::string directory = ExecutableDirectory();
    const TDirectoryHandle package(directory);
    for (const auto& [name, value] : entries) {
        const std::string key(name);
        if (!IsPackageKey(key))
            continue;
        const std::string entry(value);
        if (entry.empty()) {
            const std::string path = directory + key;
            if (FileExists(path) && !FFetchedPaths.contains(path)) {
                AddTranscriptLine("Removing " + key + "...", true);
                DeleteFile(path);
            }
            continue;
        }
        if (IsCurrent(package, directory, Group, section, key, entry))
            continue;
        DownloadEntry(directory, Group, key, entry, NewFiles);
    }
}

void TfrmUpdater::DownloadEntry(const std::string& Directory, const std::string& Group,
                                const std::string& Key, const std::string& Entry, std::string& NewFiles) {
    AddTranscriptLine("Downloading " + Key + "...", true);
    const std::string path = Directory + Key;
    if (OnDownloadBegin)
        OnDownloadBegin(Key, CountedBytes(path, Entry));
    CreateDirectoryPath(ExtractFilePath(path));
    if (DownloadChunks(Directory, Group, Key, Entry))
        return;
    const std::string location = EntryLocation(Entry);
    const bool compressed = IsCompressedLocation(location);
    const auto trust = PackageDownloadCheck(*FManifest, Group, Key, Entry); // none without built-in keys
    const std::string url = ResolveFileURL(Group, location), target = compressed ? path + ".gz" : path;
    const std::string part = trust ? PartFileName(Group, Key, Entry) : std::string();
    bool built = false;
    Transfer([&] {
        try {
            if (part.empty())
                tavik::DownloadToFile(http, url, target, std::numeric_limits<uint64_t>::max(), trust.get());
            else
                ResumableDownloadToFile(http, url, target, *DeclaredSize(Entry), part,
                                        [&] { return PackageDownloadCheck(*FManifest, Group, Key, Entry); });
        } catch (const EIdHTTPProtocolException&) {
            // An upload of chunks only holds no whole file: the chunks build it, or the 404 stands.
            if (!WholeMissing(Group, Key, std::current_exception()) ||
                !(built = DownloadChunks(Directory, Group, Key, Entry, true)))
                throw;
        }
    });
    if (built)
        return;
    FPendingParts.erase(part); // landed: no part left to drop at the end
    DropChunkBuild(Group, Key, path);
    FFetchedPaths.insert(target);
    FileSetDateByName(path, DateTimeToFileDate(http.ResponseDate()));
    if (!compressed)
        RecordDownloadedContent(Directory, Group, Key);
    if (compressed) {
        const std::string quoted = "\"" + path + ".gz\"";
        if (!IsListed(quoted, &NewFiles)) {
            NewFiles += " " + quoted;
            FNewPaths.insert(quoted);
        }
    }
    FInstalled->WriteString("Group " + Group, Key, EntryVersion(Entry));
}

} // namespace tavik
