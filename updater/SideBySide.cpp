// The signed mode's downloads side by side. Entries are decided in the manifest's order and their
// downloads started ahead, up to MaxConnections at once; everything an entry records (its transcript
// line, a removal, FILES.LST, the hash record, the patch command's list) waits until the entries before
// it are recorded, so the records read as if the files had come one by one. A download's "Downloading"
// line is written when it comes first in that order: at once when the file already arrived, else while
// it still travels, as it would alone. The secondary bar follows that file, the primary one counts every
// byte. A file that arrives ahead of its turn waits as a complete part and lands (is renamed into place)
// in its turn. On a failure no download starts any more, those after it in the order stop (keeping their
// parts) and those before it finish, so the failure reported is the first in the manifest's order; files
// after it that arrived land unrecorded, for the next run, unless the failure is a full disk: then they
// and every part after it go, so the records find the room they had one by one. A whole file the server
// does not hold (404) while its chunks are there is no failure: its chunks build it in its turn.
#include "updater/AutoUpdater.h"

#include "ini/MemIniFile.h"
#include "net/DownloadBatch.h"
#include "net/ResumableDownload.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"
#include "signing/BuiltInKeys.h"
#include "signing/ManifestFields.h"
#include "signing/ManifestGuard.h"
#include "updater/UpdateUtils.h"

#include <stdexcept>
#include <unordered_set>

namespace tavik {
namespace {

// Each file that arrived ahead of its turn holds its part open; no more entries than this wait.
constexpr std::size_t MaxWaitingEntries = 256;

} // namespace

struct TfrmUpdater::TQueuedEntry {
    enum class TKind { Withdrawal, Current, Download } Kind = TKind::Current;
    std::string Group, Key, Entry;
    std::optional<std::string> Version; // FILES.LST's write held back by the content check
    std::string Path, Target;
    bool Compressed = false;
    std::unique_ptr<TBatchDownload> Download;
    bool Announced = false;
    int64_t Declared = 0, Counted = 0;
    bool FromChunks = false; // the whole file is not on the server: its chunks build it in its turn
};

std::unique_ptr<TDownloadBatch> TfrmUpdater::NewBatch() {
    if (BuiltInManifestKeys().empty() || (FMaxConnections == 1 && FMaxBytesPerSecond == 0))
        return nullptr;
    return NewDownloadBatch(static_cast<std::size_t>(FMaxConnections), FMaxBytesPerSecond);
}

void TfrmUpdater::UpdateGroupSideBySide(const std::string& Group, std::string& NewFiles) {
    NewFiles.clear();
    FNewPaths.clear();
    const std::string section = "Group " + Group;
    std::vector<TMemIniFile::TNamedValue> entries; // each key with the value of its last line
    FManifest->ReadSectionNamedValues(section, entries);
    const std::string directory = ExecutableDirectory();
    const TDirectoryHandle package(directory);
    std::deque<TQueuedEntry> queue;
    // However the group ends, no transfer outlives its entry and no arrived file is left half-settled.
    struct TSettle {
        TfrmUpdater& Form;
        std::deque<TQueuedEntry>& Queue;
        ~TSettle() {
            try {
                Form.SettleQueue(Queue);
            } catch (...) {
            }
        }
    } settle{*this, queue};
    // The files the waiting entries will write or remove: an entry that meets one waits for them.
    std::unordered_set<std::string> waiting;
    const auto drain = [&] {
        while (!queue.empty())
            AwaitDownload(queue), RecordReady(queue, directory, Group, NewFiles);
        waiting.clear();
    };
    for (const auto& [name, value] : entries) {
        if (FStopped)
            break;
        TQueuedEntry queued;
        queued.Group = Group;
        queued.Key = name;
        if (!IsPackageKey(queued.Key))
            continue;
        queued.Entry = value;
        queued.Path = directory + queued.Key;
        if (queued.Entry.empty()) {
            queued.Kind = TQueuedEntry::TKind::Withdrawal;
            waiting.insert(queued.Path);
        } else {
            FHoldInstalled = true;
            FHeldVersion.reset();
            bool current = false;
            try {
                current = IsCurrent(package, directory, Group, section, queued.Key, queued.Entry);
            } catch (...) {
                FHoldInstalled = false;
                throw;
            }
            FHoldInstalled = false;
            queued.Version = std::move(FHeldVersion);
            if (!current)
                queued.Kind = TQueuedEntry::TKind::Download;
        }
        if (queued.Kind != TQueuedEntry::TKind::Download) {
            queue.push_back(std::move(queued));
            RecordReady(queue, directory, Group, NewFiles);
            continue;
        }
        const std::string location = EntryLocation(queued.Entry);
        queued.Compressed = IsCompressedLocation(location);
        queued.Target = queued.Compressed ? queued.Path + ".gz" : queued.Path;
        const std::string part = PartFileName(Group, queued.Key, queued.Entry);
        // A file built from chunks goes alone, in its turn: its chunks take the batch side by side.
        const bool chunked = BuildsFromChunks(Group, queued.Key, queued.Path);
        if (part.empty() || chunked || waiting.contains(queued.Target) || waiting.contains(queued.Path)) {
            drain(); // alone, after everything before it
            if (FStopped)
                break;
            DownloadEntry(directory, Group, queued.Key, queued.Entry, NewFiles);
            continue;
        }
        while ((FBatch->Room() == 0 || queue.size() >= MaxWaitingEntries) && !FStopped)
            AwaitDownload(queue), RecordReady(queue, directory, Group, NewFiles);
        if (FStopped)
            break;
        auto download = std::make_unique<TBatchDownload>();
        download->Url = ResolveFileURL(Group, location);
        download->FileName = queued.Target;
        download->PartName = part;
        download->Size = *DeclaredSize(queued.Entry);
        download->NewCheck = [this, Group, key = queued.Key, entry = queued.Entry] {
            return PackageDownloadCheck(*FManifest, Group, key, entry);
        };
        try {
            CreateDirectoryPath(ExtractFilePath(queued.Path));
        } catch (...) {
            drain(); // the failure comes in its turn, with its line, as it would alone
            DownloadEntry(directory, Group, queued.Key, queued.Entry, NewFiles);
            continue;
        }
        waiting.insert(queued.Target);
        waiting.insert(queued.Path);
        queue.push_back(std::move(queued));
        TQueuedEntry& held = queue.back();
        held.Download = std::move(download);
        held.Download->OnBegin = [this, &held](int64_t length) {
            held.Declared = length;
            held.Counted = 0;
            if (held.Announced)
                http.OnWorkBegin(TWorkMode::wmRead, length);
        };
        held.Download->OnWork = [this, &held](int64_t count) {
            if (held.Announced) {
                http.OnWork(TWorkMode::wmRead, count);
            } else {
                const int64_t advance = (count >> FPrimaryShift) - (held.Counted >> FPrimaryShift);
                SetPrimaryPosition(static_cast<int32_t>(std::min<int64_t>(
                    int64_t{GetPrimaryPosition()} + advance, std::numeric_limits<int32_t>::max())));
                if (OnWorkAhead)
                    OnWorkAhead(held.Key, count, CountedBytes(held.Path, held.Entry));
            }
            held.Counted = count;
        };
        if (!FBatch->Start(*held.Download)) {
            // No part can be kept beside it: it goes alone, as one by one.
            TQueuedEntry alone = std::move(queue.back());
            queue.pop_back();
            drain();
            if (FStopped)
                break;
            DownloadEntry(directory, Group, alone.Key, alone.Entry, NewFiles);
            continue;
        }
        RecordReady(queue, directory, Group, NewFiles);
    }
    drain();
}

void TfrmUpdater::AwaitDownload(std::deque<TQueuedEntry>& Queue) {
    if (Queue.empty() || !Queue.front().Download || Queue.front().Download->Done)
        return;
    if (!FBatch->Wait())
        throw std::logic_error("a waiting download was never started");
    if (FStopped)
        return;
    bool after = false, keep = true;
    for (TQueuedEntry& queued : Queue) {
        if (!queued.Download)
            continue;
        if (after && !queued.Download->Done)
            FBatch->Stop(*queued.Download, keep);
        if (after && !keep && queued.Download->Arrived) {
            queued.Download->Arrived->Abandon(false);
            queued.Download->Arrived.reset();
        }
        if (queued.Download->Done && queued.Download->Failure && !queued.FromChunks)
            queued.FromChunks = WholeMissing(queued.Group, queued.Key, queued.Download->Failure);
        if (!after && queued.Download->Done && queued.Download->Failure && !queued.FromChunks) {
            after = FStopped = true;
            // A full disk: the list and the log need the room the others' parts would keep.
            keep = !queued.Download->WriteFailed;
        }
    }
}

void TfrmUpdater::AnnounceDownload(TQueuedEntry& Head) {
    Head.Announced = true;
    AddTranscriptLine("Downloading " + Head.Key + "...", true);
    if (OnDownloadBegin)
        OnDownloadBegin(Head.Key, CountedBytes(Head.Path, Head.Entry));
    // The secondary bar now follows this file, from what it has received so far.
    const int64_t counted = Head.Counted;
    http.OnWorkBegin(TWorkMode::wmRead, Head.Declared);
    FLastWorkCount = counted;
    http.OnWork(TWorkMode::wmRead, counted);
}

void TfrmUpdater::RecordReady(std::deque<TQueuedEntry>& Queue, const std::string& Directory,
                              const std::string& Group, std::string& NewFiles) {
    const std::string section = "Group " + Group;
    while (!Queue.empty()) {
        TQueuedEntry& head = Queue.front();
        if (head.Kind == TQueuedEntry::TKind::Withdrawal) {
            if (FileExists(head.Path) && !FFetchedPaths.contains(head.Path)) {
                AddTranscriptLine("Removing " + head.Key + "...", true);
                DeleteFile(head.Path);
            }
        } else if (head.Kind == TQueuedEntry::TKind::Current) {
            if (head.Version)
                FInstalled->WriteString(section, head.Key, *head.Version);
        } else {
            if (!head.Announced)
                AnnounceDownload(head);
            if (!head.Download->Done)
                return;
            if (head.FromChunks) {
                // In its turn, beside the downloads still under way, as DownloadEntry would.
                if (!DownloadChunks(Directory, Group, head.Key, head.Entry, true))
                    Transfer([&] { std::rethrow_exception(head.Download->Failure); });
                Queue.pop_front();
                continue;
            }
            if (head.Download->Failure)
                Transfer([&] { std::rethrow_exception(head.Download->Failure); });
            const std::unique_ptr<TResumableDownload> arrived = std::move(head.Download->Arrived);
            Transfer([&] { arrived->Land(); });
            FPendingParts.erase(head.Download->PartName); // landed: no part left to drop at the end
            DropChunkBuild(Group, head.Key, head.Path);
            FFetchedPaths.insert(head.Target);
            FileSetDateByName(head.Path, DateTimeToFileDate(head.Download->ResponseDate));
            if (!head.Compressed)
                RecordDownloadedContent(Directory, Group, head.Key);
            if (head.Compressed) {
                const std::string quoted = "\"" + head.Path + ".gz\"";
                if (!IsListed(quoted, &NewFiles)) {
                    NewFiles += " " + quoted;
                    FNewPaths.insert(quoted);
                }
            }
            FInstalled->WriteString(section, head.Key, EntryVersion(head.Entry));
        }
        Queue.pop_front();
    }
}

void TfrmUpdater::SettleQueue(std::deque<TQueuedEntry>& Queue) {
    // The first failure in the order decides what becomes of everything after it.
    auto failed = Queue.begin();
    while (failed != Queue.end() &&
           !(failed->Download && failed->Download->Done && failed->Download->Failure))
        ++failed;
    const bool diskFull = failed != Queue.end() && failed->Download->WriteFailed;
    for (auto queued = Queue.begin(); queued != Queue.end(); ++queued) {
        TBatchDownload* download = queued->Download.get();
        if (!download)
            continue;
        if (!download->Done)
            FBatch->Stop(*download, !diskFull);
        if (download->Arrived) {
            if (diskFull) {
                download->Arrived->Abandon(false);
            } else {
                try {
                    download->Arrived->Land(); // whole and checked: the next scan finds it current
                } catch (...) {
                }
            }
            download->Arrived.reset();
        } else if (diskFull && queued > failed) {
            DropDownloadPart(download->PartName); // what a stop after an earlier failure kept
        }
    }
    Queue.clear();
}

} // namespace tavik
