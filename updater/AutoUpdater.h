// The "Software Update" dialog, which carries the whole update engine: it fetches the publisher's manifest,
// works out what is pending, downloads and removes package files and hands over to the patch command.
#pragma once

#include "forms/Controls.h"
#include "forms/Form.h"
#include "ini/IniFile.h"
#include "net/Http.h"
#include "platform/Errors.h"
#include "platform/FileStamp.h"
#include "signing/Sha256.h"
#include "updater/VersionRules.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavik {

class TBatchDownload;
class TDirectoryHandle;
class TDownloadBatch;
class THashRecord;
class TMemIniFile;
class TJFormSettings;
class TfrmUpdater;

// The dialog class RunUpdater creates; a derived dialog may be put in its place.
using TUpdaterFormFactory = std::function<TfrmUpdater*(TComponent* owner)>;
extern TUpdaterFormFactory UpdaterFormClass;

extern std::string ManifestName;      // "MANIFEST.LST"
extern std::string InstalledListName; // "FILES.LST"

// The executable's directory followed by the file name; recomputed on every call.
std::string ManifestFileName();
std::string InstalledListFileName();

// Shows the dialog modally for the manifest at URL; returns once it has closed (its release is deferred).
void RunUpdater(const std::string& URL);

class TfrmUpdater : public TForm {
public:
    explicit TfrmUpdater(TComponent* owner = nullptr);
    // For a derived dialog: its constructor calls FinishLoading() last, once its own class is complete,
    // so the settings load under its own class name.
    struct TDeferLoading {};
    TfrmUpdater(TComponent* owner, TDeferLoading);
    ~TfrmUpdater() override;

    // Every change of the bars goes through these.
    virtual int32_t GetPrimaryMax();
    virtual int32_t GetPrimaryPosition();
    virtual void SetPrimaryMax(int32_t Value);
    virtual void SetPrimaryPosition(int32_t Value);
    virtual int32_t GetSecondaryMax();
    virtual int32_t GetSecondaryPosition();
    virtual void SetSecondaryMax(int32_t Value);
    virtual void SetSecondaryPosition(int32_t Value);

    // Event handlers.
    void httpWorkBegin(TObject* ASender, TWorkMode AWorkMode, int64_t AWorkCountMax);
    void httpWork(TObject* ASender, TWorkMode AWorkMode, int64_t AWorkCount);
    void tmrUpdateTimer(TObject* Sender);
    void settingsGetIniFileName(TObject* Sender, std::string& IniFileName);
    void settingsLoadSettings(TObject* Sender, const std::string& IniSection, TCustomIniFile& IniFile);
    void settingsSaveSettings(TObject* Sender, const std::string& IniSection, TCustomIniFile& IniFile);
    void btnScanClick(TObject* Sender);
    void btnUpdateClick(TObject* Sender);

    // Pressing a button from code runs its handler at once, inside the caller.
    void PressScan();
    void PressUpdate();
    void PressClose();

    // The engine.
    void DownloadToFile(const std::string& URL, const std::string& FileName,
                        uint64_t maxBodySize = std::numeric_limits<uint64_t>::max());
    std::string ResolveFileURL(const std::string& Group, const std::string& Location);
    bool ParseVersion(const std::string& S, int32_t& A, int32_t& B, int32_t& C, int32_t& D);
    bool NeedsUpdate(const std::string& Installed, const std::string& Offered);
    std::string GetInstalledVersion(const std::string& Section, const std::string& FilePath,
                                    const std::string& Key);
    bool FileIsPresent(const std::string& FilePath, const std::string& Location);
    void FetchManifest();
    int64_t ScanGroup(const std::string& Group, std::string& Notes);
    void NoteRefusedKey(const std::string& Key);
    void UpdateGroup(const std::string& Group, std::string& NewFiles);

    // The transcript: bytes with CR LF line ends; the memo only shows it.
    const std::string& Transcript() const { return FTranscript; }
    void SetTranscript(const std::string& text);
    void AddTranscriptLine(const std::string& line, bool bringIntoView);
    // Runs transfer; in the signed mode a transfer that fails leaves its message as the last line of the
    // transcript and of update.log before the failure goes on to the error box.
    template <class F> void Transfer(F&& transfer) {
        try {
            transfer();
        } catch (const EIdSocketError& error) {
            LogTransferFailure(error.what());
            throw;
        } catch (const EIdException& error) {
            LogTransferFailure(error.what());
            throw;
        } catch (const EIdHTTPProtocolException& error) {
            LogTransferFailure(error.what());
            throw;
        }
    }
    void LogTransferFailure(const std::string& message);

    void SetManifestURL(const std::string& url) { FManifestURL = url; }
    const std::string& ManifestURL() const { return FManifestURL; }
    const std::string& Downloaded() const { return FDownloaded; }
    int64_t UpdateSize() const { return FUpdateSize; }
    // Whether the last scan found something to update: bytes to travel or, in the signed mode, a file
    // whose content differs from the manifest's.
    bool HasPending() const;
    // Where a file's build from chunks is kept between tries, beside it: ".<name>.tavikchunks".
    static constexpr std::string_view ChunkPartEnding = ".tavikchunks";
    bool ManifestOpen() const { return FManifest != nullptr; }
    bool InstalledOpen() const { return FInstalled != nullptr; }
    TIdHTTP& Http() { return http; }

    // For a caller that shows no window (the launcher mode); each may be left unset.
    // The scan counted Key of Group as pending, Size bytes to travel.
    std::function<void(const std::string& Group, const std::string& Key, int64_t Size)> OnPending;
    // The scan met Key of Group withdrawn (an empty entry); the update removes it when it is there.
    std::function<void(const std::string& Group, const std::string& Key)> OnWithdrawal;
    // The update starts the download of Key, Size bytes as the scan counted them.
    std::function<void(const std::string& Key, int64_t Size)> OnDownloadBegin;
    // Key, travelling ahead of its turn beside the file in hand, has received Count of the Size bytes the
    // scan counted for it.
    std::function<void(const std::string& Key, int64_t Count, int64_t Size)> OnWorkAhead;
    // Starts the patch command in place of the close's own start, which waits for nothing: true when it
    // was started, otherwise false with ErrorCode set.
    std::function<bool(const std::string& Command, int& ErrorCode)> OnStartPatchCommand;
    // False: a transfer that fails leaves update.log as it was (a run that writes no log).
    bool LogsTransferFailures = true;
    // False: a finished scan or update presses no further button, whatever the check boxes say; the
    // caller chains the steps itself.
    bool ChainPresses = true;

protected:
    void FormClose() override;
    void FirstShown() override;

private:
    void CreateControls();
    void CreateComponents();
    bool IsGroupSelected(const std::string& Group);
    // FileIsPresent and not NeedsUpdate for the entry of Key, with one open of a regular file resolved
    // against the open package directory Package, which is the executable's directory Directory.
    bool IsCurrent(const TDirectoryHandle& Package, const std::string& Directory, const std::string& Group,
                   const std::string& Section, const std::string& Key, const std::string& Entry);
    // The signed mode: whether the file at Relative (native, below Package) has the plain content the
    // manifest gives for Key, which then decides whatever the versions say; std::nullopt when the
    // manifest gives none, the file is missing or a compressed copy fetched in this run waits to be
    // unpacked. A file found current gets the offered version in FILES.LST.
    std::optional<bool> IsCurrentByContent(const TDirectoryHandle& Package, const std::string& Relative,
                                           const std::string& Directory, const std::string& Group,
                                           const std::string& Section, const std::string& Key,
                                           const std::string& Entry);
    // The SHA-256 of the file, from the hash record when its stamp is unchanged (and VerifyFiles is off),
    // else read with the secondary bar moving; std::nullopt when it cannot be read.
    std::optional<TSha256Digest> ContentDigest(const std::string& Path, const std::string& Key,
                                               const TFileStamp& Stamp);
    THashRecord& HashRecord();
    // After a plain download in the signed mode: the file's new stamp with the digest it was checked
    // against, so the next start need not read it.
    void RecordDownloadedContent(const std::string& Directory, const std::string& Group,
                                 const std::string& Key);
    // The signed mode's kept part of the download of Key: named after the package, the URL, the size and
    // the SHA-256, so a changed entry never goes on from another's bytes; "" when it cannot be resumed.
    std::string PartFileName(const std::string& Group, const std::string& Key, const std::string& Entry);
    // Reads the MANIFEST.LST about to be replaced, whose keys SweepLeftovers sweeps too.
    void RememberPreviousManifest();
    // With one listing per directory of the keys the manifest names (offered or withdrawn) and of the
    // previous manifest's: removes the temporaries cut transfers left beside those files and, in the
    // signed mode, the kept parts but those named in Keep.
    void SweepLeftovers(const std::unordered_set<std::string>& Keep);
    // Removes the kept parts earlier versions left in the user's state folder.
    void DropOldStateParts();
    // The start of this package's names in the user's state directory; "" when there is none. Looked up
    // once: it makes the directory and reads the executable's path.
    const std::string& StatePrefix();
    void WriteInstalledList();
    // Whether Quoted, a path in double quotes, occurs in FDownloaded, or in FDownloaded followed by
    // NewFiles when that is given (the running UpdateGroup's list).
    bool IsListed(const std::string& Quoted, const std::string* NewFiles) const;
    // Directory: the executable's directory, as UpdateGroup found it.
    void DownloadEntry(const std::string& Directory, const std::string& Group, const std::string& Key,
                       const std::string& Entry, std::string& NewFiles);
    // True when Key has a chunk index and an old copy at Path or a build under way, or the scan found
    // its chunks cheaper than the whole download for a first install: its update tries the chunks first.
    bool BuildsFromChunks(const std::string& Group, const std::string& Key, const std::string& Path);
    // The signed mode's delta (updater/Chunks.cpp): true when Key was built from its chunks and is in
    // place; false, with a transcript line when it was tried, when the whole download must follow.
    // WholeMissing: the whole file's download found nothing at its URL (a 404, as a release uploaded
    // with --chunks-only gives): the chunks are the only way, whatever they cost.
    bool DownloadChunks(const std::string& Directory, const std::string& Group, const std::string& Key,
                        const std::string& Entry, bool WholeMissing = false);
    static std::string ChunkPartName(const std::string& Path);
    // The signed mode: the name of the build from chunks that the update of Key at Path may go on from;
    // "" when Key has no chunk index.
    std::string ChunkBuildName(const std::string& Group, const std::string& Key, const std::string& Path);
    // Removes that build: the whole file is in place, so it is of no more use.
    void DropChunkBuild(const std::string& Group, const std::string& Key, const std::string& Path);
    // Whether failure is a whole download that found nothing at its URL while Key has a chunk index.
    bool WholeMissing(const std::string& Group, const std::string& Key, std::exception_ptr failure);
    // The bytes the scan counted for the file at Path (PendingBytes), else Entry's size.
    int64_t CountedBytes(const std::string& Path, const std::string& Entry) const;
    // The signed mode's transfers side by side (MaxConnections, MaxKBytesPerSecond); nullptr when files
    // come one after another.
    std::unique_ptr<TDownloadBatch> NewBatch();
    struct TQueuedEntry;
    // UpdateGroup with FBatch: downloads run side by side ahead of the entry in hand, while the
    // transcript, removals, FILES.LST, the hash record and the list for the patch command are written in
    // the manifest's order, as if each file had come alone.
    void UpdateGroupSideBySide(const std::string& Group, std::string& NewFiles);
    // Does what the entries at the head of Queue record, up to the first download not yet done; throws
    // the first failure in the manifest's order.
    void RecordReady(std::deque<TQueuedEntry>& Queue, const std::string& Directory, const std::string& Group,
                     std::string& NewFiles);
    // Waits until a download is done; on a failure, stops those after it and starts no more.
    void AwaitDownload(std::deque<TQueuedEntry>& Queue);
    // Empties Queue when its group ends early: transfers stop, and arrived files land unrecorded, or go
    // with every part after the first failure when that failure is a full disk.
    void SettleQueue(std::deque<TQueuedEntry>& Queue);
    void AnnounceDownload(TQueuedEntry& Head);
    // The bytes Key's update will move (updater/Chunks.cpp): in the signed mode, for an entry with a chunk
    // index and an old file or a kept build of an earlier try, or none but a plain (not gzip) location,
    // the index is fetched and those searched now, and what the chunks cost is counted when they pay off
    // (the plan is kept for the update); otherwise the entry's size. Kept for OnPending and
    // OnDownloadBegin.
    int64_t PendingBytes(const std::string& Directory, const std::string& Group, const std::string& Key,
                         const std::string& Entry);
    void RunPatchCommand(const std::string& Command);
    void ShowTranscriptEnd();
    // How many bits a byte count must lose to fit a bar's 32-bit range.
    static int BarShift(int64_t count);

    // Owned by the form, which destroys them with itself.
    TMemo* memUpdateText = nullptr;
    TProgressBar* barPrimary = nullptr;
    TProgressBar* barSecondary = nullptr;
    TButton* btnUpdate = nullptr;
    TButton* btnClose = nullptr;
    TCheckBox* chkAutoUpdate = nullptr;
    TButton* btnScan = nullptr;
    TCheckBox* chkAutoScan = nullptr;
    TCheckBox* chkAutoClose = nullptr;
    TIdHTTP http;
    TTimer* tmrUpdate = nullptr;
    TJFormSettings* settings = nullptr;

    std::unique_ptr<TMemIniFile> FInstalled;
    std::unique_ptr<TMemIniFile> FManifest;
    std::unique_ptr<TStrings> FGroups;
    int64_t FUpdateSize = 0;
    int64_t FPendingCount = 0; // the files the last scan found pending, whatever their bytes
    std::string FDownloaded;
    // The quoted paths of FDownloaded and of the running UpdateGroup's NewFiles, so that a lookup does
    // not search a text that grows with every compressed download.
    std::unordered_set<std::string> FDownloadedPaths;
    std::unordered_set<std::string> FNewPaths;
    // Every file a download of this run wrote: a withdrawal in the same manifest never deletes one.
    std::unordered_set<std::string> FFetchedPaths;
    std::string FRelativePath; // IsCurrent's buffer, kept to spare an allocation per entry
    // The signed mode's record of file hashes, loaded by the first scan that checks contents.
    std::unique_ptr<THashRecord> FHashRecord;
    std::string FStateFolderNote;    // why the hash record is not kept, for each scan's transcript
    bool FVerifyFiles = false;       // "VerifyFiles": hash every present file, whatever the record says
    int32_t FMaxConnections = 6;     // "MaxConnections": downloads at once in the signed mode, 1 to 16
    uint64_t FMaxBytesPerSecond = 0; // "MaxKBytesPerSecond" in bytes; 0: no cap
    TStrings FSettingsNotes; // the transcript's lines once for presets out of range or of a wrong type
    TDownloadBatch* FBatch = nullptr; // the running update's, when transfers go side by side
    bool FStopped = false;            // a download of the running update failed: no more start
    // IsCurrentByContent's write to FILES.LST, held back while the entry waits for its turn.
    bool FHoldInstalled = false;
    std::optional<std::string> FHeldVersion;
    std::unordered_set<std::string> FPendingParts; // the parts the entries the scan counted may go on from
    struct TChunkPlans;                            // updater/Chunks.cpp
    std::shared_ptr<TChunkPlans> FChunkPlans;      // what the scan found for files with chunks
    std::optional<std::string> FStatePrefix;       // StatePrefix(), once looked up
    std::string FPreviousManifest;                 // the MANIFEST.LST the scan replaced
    // By path: what the scan counted for a file, where that is not its entry's size.
    std::unordered_map<std::string, int64_t> FCountedBytes;
    int64_t FLastWorkCount = 0;
    std::string FManifestURL;
    std::string FTranscript;
    TStrings FRefusedKeys; // the scan's lines for keys that name no package file
    // Byte counts beyond the bars' 32-bit range are shifted right by these many bits.
    int FPrimaryShift = 0;
    int FSecondaryShift = 0;
};

} // namespace tavik
