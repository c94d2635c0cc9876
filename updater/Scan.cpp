// Scanning: fetch the manifest, record the group selection, total what is pending and show the notes.
#include "updater/AutoUpdater.h"

#include "ini/MemIniFile.h"
#include "net/Limits.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"
#include "platform/PackagePaths.h"
#include "signing/BuiltInKeys.h"
#include "signing/HashRecord.h"
#include "signing/ManifestGuard.h"
#include "updater/UpdateUtils.h"

namespace tavik {
namespace {

const char* const CRLF = "\r\n";

std::string Summary(int64_t total, const std::string& notes) {
    const std::string heading = "New updates (" + std::to_string(total) + " bytes)";
    const std::string underline(heading.size(), '=');
    return heading + CRLF + underline + CRLF + notes + CRLF + underline + CRLF;
}

} // namespace

void TfrmUpdater::FetchManifest() {
    const bool listExisted = FileExists(InstalledListFileName());
    if (!FInstalled)
        FInstalled = std::make_unique<TMemIniFile>(InstalledListFileName());
    if (!listExisted)
        FInstalled->WriteBool("Groups", "(default)", true);
    FManifest.reset();
    RememberPreviousManifest();
    const auto trust = ManifestDownloadCheck(FManifestURL); // none without built-in keys
    Transfer([&] {
        tavik::DownloadToFile(http, FManifestURL, ManifestFileName(), ManifestSizeLimit(), trust.get());
    });
    FManifest = std::make_unique<TMemIniFile>(ManifestFileName());
}

bool TfrmUpdater::IsGroupSelected(const std::string& Group) {
    const bool byDefault = FManifest->ReadBool("Groups", Group, false);
    const bool selected = FInstalled->ReadBool("Groups", Group, byDefault);
    FInstalled->WriteBool("Groups", Group, selected);
    return selected;
}

void TfrmUpdater::btnScanClick(TObject*) {
    SetPrimaryPosition(0);
    FPrimaryShift = 0;
    SetPrimaryMax(0);
    FetchManifest();
    FGroups = std::make_unique<TStrings>();
    FManifest->ReadSection("Groups", *FGroups);
    FUpdateSize = 0;
    FPendingCount = 0;
    FRefusedKeys.clear();
    FPendingParts.clear();
    FChunkPlans.reset();
    FCountedBytes.clear();
    std::string notes;
    SetSecondaryPosition(0);
    SetSecondaryMax(static_cast<int32_t>(std::min<std::size_t>(FGroups->size(), INT32_MAX)));
    for (std::size_t i = 0; i < FGroups->size(); ++i) {
        const std::string& group = (*FGroups)[i];
        if (IsGroupSelected(group))
            FUpdateSize += ScanGroup(group, notes);
        SetSecondaryPosition(static_cast<int32_t>(std::min<std::size_t>(i + 1, INT32_MAX)));
    }
    if (FHashRecord)
        FHashRecord->Save();
    SweepLeftovers(FPendingParts); // a part whose entry changed or left can never be used
    memUpdateText->BeginUpdate();
    SetTranscript(Summary(FUpdateSize, notes));
    for (const std::string& line : FRefusedKeys)
        AddTranscriptLine(line, false);
    if (!FStateFolderNote.empty())
        AddTranscriptLine(FStateFolderNote, false);
    if (!BuiltInManifestKeys().empty())
        for (const std::string& note : FSettingsNotes)
            AddTranscriptLine(note, false);
    FSettingsNotes.clear();
    memUpdateText->EndUpdate();
    WriteInstalledList();
    btnUpdate->SetEnabled(HasPending());
    if (!ChainPresses)
        return;
    if (chkAutoUpdate->Checked() && HasPending())
        PressUpdate();
    else if (chkAutoClose->Checked() && !HasPending())
        PressClose();
}

bool TfrmUpdater::HasPending() const {
    // The signed mode installs a changed file whose new content is all at hand, though nothing travels.
    return FUpdateSize != 0 || (FPendingCount != 0 && !BuiltInManifestKeys().empty());
}

int64_t TfrmUpdater::ScanGroup(const std::string& Group, std::string& Notes) {
    const std::string section = "Group " + Group;
    const std::string directory = ExecutableDirectory();
    const TDirectoryHandle package(directory);
    int64_t sum = 0;
    TStrings noteLines;
    std::string key, entry; // reused: their buffers outgrow the first entries, then stay
    // Each key with the value of its last line.
    FManifest->ForEachNamedValue(section, [&](std::string_view name, std::string_view value) {
        key.assign(name);
        if (!IsPackageKey(key)) {
            NoteRefusedKey(key);
            return;
        }
        if (value.empty()) {
            if (OnWithdrawal)
                OnWithdrawal(Group, key);
            return;
        }
        entry.assign(value);
        if (IsCurrent(package, directory, Group, section, key, entry))
            return;
        const int64_t size = PendingBytes(directory, Group, key, entry);
        sum += size;
        if (OnPending)
            OnPending(Group, key, size);
        ++FPendingCount;
        if (const std::string part = PartFileName(Group, key, entry); !part.empty())
            FPendingParts.insert(part);
        if (std::string build = ChunkBuildName(Group, key, directory + key); !build.empty())
            FPendingParts.insert(std::move(build));
        FManifest->ReadSection("Update " + Group + " " + key, noteLines);
        if (noteLines.empty())
            return;
        if (!Notes.empty())
            Notes += "\r\n\r\n--\r\n";
        Notes += key + ":\r\n";
        for (const std::string& line : noteLines)
            Notes += line + "\r\n";
    });
    return sum;
}

// A key that names no package file here is passed over by the scan and the update; the transcript says
// why, once per scan. A ".." part is passed over without a word, as it always was.
void TfrmUpdater::NoteRefusedKey(const std::string& Key) {
    if (!Key.empty() && !HasParentPart(Key))
        FRefusedKeys.push_back("Key refused: \"" + Key + "\" (" + PathRefusal(Key) + ")");
}

void TfrmUpdater::WriteInstalledList() {
    FInstalled->UpdateFile();
    const TDosDateTime manifestTime = FileAge(ManifestFileName());
    if (manifestTime != -1)
        FileSetDateByName(InstalledListFileName(), manifestTime);
}

} // namespace tavik
