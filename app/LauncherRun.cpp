#include "app/LauncherRun.h"

#include "app/ExitCodes.h"
#include "ini/MemIniFile.h"
#include "platform/Errors.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"
#include "signing/ManifestFields.h"
#include "updater/AutoUpdater.h"
#include "updater/UpdateUtils.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace tavik {

// The dialog, never shown: its close handler runs when the launcher says so. Its settings are the
// dialog's own (the class name it files them under is fixed while the dialog's part is built).
class TfrmLauncherUpdater : public TfrmUpdater {
public:
    // The stored options and geometry are read, never written: a run without a window changes neither.
    TfrmLauncherUpdater() : TfrmUpdater(nullptr) { OnDestroy = nullptr; }
    void Finish() { FormClose(); }
};

namespace {

// While alive, message boxes go to the run instead of the screen.
class TRoutedBoxes {
public:
    explicit TRoutedBoxes(std::function<int(const TMessageRequest&)> handler) {
        RouteMessageBoxes(std::move(handler));
    }
    ~TRoutedBoxes() { RouteMessageBoxes(nullptr); }
    TRoutedBoxes(const TRoutedBoxes&) = delete;
    TRoutedBoxes& operator=(const TRoutedBoxes&) = delete;
};

std::string Joined(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts)
        joined += (joined.empty() ? "" : "\n") + text;
    return joined;
}

// A file's bytes and time, to be put back as they were.
class TKeptFile {
public:
    explicit TKeptFile(std::string path) : FPath(std::move(path)) {
        if (FileExists(FPath)) {
            FBytes = ReadWholeFile(FPath);
            FTime = FileAge(FPath);
        }
    }
    // Never throws: what cannot be put back stays as the run left it.
    void PutBack() const {
        try {
            if (!FBytes) {
                if (FileExists(FPath))
                    DeleteFile(FPath);
                return;
            }
            WriteWholeFileAtomically(FPath, *FBytes);
            if (FTime != -1)
                FileSetDateByName(FPath, FTime);
        } catch (const std::exception&) {
        }
    }

private:
    std::string FPath;
    std::optional<std::string> FBytes;
    TDosDateTime FTime = -1;
};

} // namespace

TLauncherRun::TLauncherRun(const TLaunchOptions& options, TLauncherReport& report, std::string manifestURL,
                           std::function<void()> letGo)
    : FOptions(options), FReport(report), FManifestURL(std::move(manifestURL)), FLetGo(std::move(letGo)) {}

int TLauncherRun::Execute() {
    const TRoutedBoxes routed([this](const TMessageRequest& request) { return Answer(request); });
    Drive();
    FReport.Result(Result());
    return ExitCode();
}

void TLauncherRun::Drive() {
    std::optional<TKeptFile> keptList;
    std::unique_ptr<TfrmLauncherUpdater> form;
    try {
        // A check that fails leaves the last update's record as it was.
        if (FOptions.Command == TLaunchCommand::Check)
            keptList.emplace(InstalledListFileName());
        // The record of installed files is rebuilt by every run, as the dialog's start does.
        if (FileExists(InstalledListFileName()))
            DeleteFile(InstalledListFileName());
        form = std::make_unique<TfrmLauncherUpdater>();
        FForm = form.get();
        Hook(*form);
        Press(*form);
    } catch (const EIdHTTPProtocolException& error) {
        Fail(TransferFailure(error.what()));
    } catch (const EIdSocketError& error) {
        Fail(TransferFailure(error.what()));
    } catch (const EIdException& error) {
        Fail(TransferFailure(error.what()));
    } catch (const std::exception& error) {
        Fail(ErrorBoxText(error.what()));
    }
    // As the dialog closes after an update or after an error box: FILES.LST, the patch command and
    // update.log. A check writes none of them.
    if (form && FOptions.Command == TLaunchCommand::Update)
        form->Finish();
    const std::string transcript = form ? form->Transcript() : std::string();
    FForm = nullptr;
    form.reset(); // stores the dialog's settings as its own end does
    if (keptList && !FErrors.empty())
        keptList->PutBack();
    if (FPatch.Started())
        AwaitPatch(transcript);
}

void TLauncherRun::Press(TfrmLauncherUpdater& form) {
    form.SetManifestURL(FManifestURL);
    form.PressScan();
    FScanned = true;
    FPendingBytes = form.UpdateSize();
    FPendingFound = form.HasPending();
    if (FOptions.Command == TLaunchCommand::Update && FPendingFound) {
        FUpdating = true;
        form.PressUpdate();
        FFile.clear();
        FUpdating = false;
    }
}

// The transcript names the file before its transfer; a launcher has only this line.
std::string TLauncherRun::TransferFailure(const std::string& message) const {
    const std::string text = ErrorBoxText(message);
    // The scan's one transfer that fails the run is the manifest's; the update's is the file in its turn.
    if (!FScanned)
        return "Cannot download the manifest from " + FManifestURL + ": " + text;
    if (FFile.empty())
        return text;
    const std::string url = FileURL(FFile);
    return "Cannot download " + FFile + (url.empty() ? "" : " from " + url) + ": " + text;
}

// Where the update asks for key's bytes, as the manifest the scan saved gives it; "" when unknown.
std::string TLauncherRun::FileURL(const std::string& key) const {
    const auto pending = std::find_if(FPending.begin(), FPending.end(),
                                      [&key](const TPending& file) { return file.Key == key; });
    if (pending == FPending.end())
        return {};
    try {
        TMemIniFile manifest(ManifestFileName());
        const std::string entry = manifest.ReadString("Group " + pending->Group, key, "");
        return ResolveManifestURL(manifest, pending->Group, EntryLocation(entry), true);
    } catch (const std::exception&) {
        return {};
    }
}

// An update is done when the copies it saved are unpacked: the patch command's outcome is the run's.
void TLauncherRun::AwaitPatch(std::string transcript) {
    // A copy of this program may be waiting to replace it, which its running image must not block.
    const bool copyOfSelf = FileExists(ExecutableDirectory() + ExecutableFileName() + ".gz");
    if (copyOfSelf)
        SetAsideRunningExecutable();
    // The patch command first waits for the package to be let go.
    FLetGo();
    FPatchExitCode = FPatch.Wait();
    if (copyOfSelf)
        RestoreSetAsideExecutable();
    FPatchFailures = FPatch.LoggedFailures();
    if (FPatchExitCode == 0)
        return;
    FPatchErrors.push_back("Patch program failed (exit code " + std::to_string(FPatchExitCode) +
                           "): " + FPatch.Command());
    FPatchErrors.insert(FPatchErrors.end(), FPatchFailures.begin(), FPatchFailures.end());
    for (const std::string& line : FPatchErrors) {
        FReport.Tell(line);
        transcript += line + "\r\n";
    }
    try {
        WriteWholeFileAtomically(ExecutableDirectory() + "update.log", transcript);
    } catch (const std::exception&) {
        // The result says it; a log that cannot be written must not hide the cause.
    }
}

void TLauncherRun::Hook(TfrmLauncherUpdater& form) {
    form.ChainPresses = false;
    // A check writes no update.log, not even for a transfer that fails.
    form.LogsTransferFailures = FOptions.Command != TLaunchCommand::Check;
    if (FOptions.Command == TLaunchCommand::Update)
        form.OnStartPatchCommand = [this](const std::string& command, int& errorCode) {
            return FPatch.Start(command, errorCode);
        };
    form.OnPending = [this](const std::string& group, const std::string& key, int64_t size) {
        FPending.push_back({group, key, size});
    };
    form.OnWithdrawal = [this](const std::string& group, const std::string& key) {
        if (FileExists(ExecutableDirectory() + key))
            FWithdrawn.push_back({group, key, 0});
    };
    form.OnDownloadBegin = [this](const std::string& key, int64_t size) { DownloadBegins(key, size); };
    form.OnWorkAhead = [this](const std::string& key, int64_t count, int64_t size) {
        ReceivedAhead(key, count, size);
    };
    auto work = form.Http().OnWork;
    form.Http().OnWork = [this, work](TWorkMode mode, int64_t count) {
        if (work)
            work(mode, count);
        if (mode == TWorkMode::wmRead)
            Received(count);
    };
}

void TLauncherRun::DownloadBegins(const std::string& key, int64_t size) {
    FFile = key;
    FProgress.Begin(key, size);
    ShowProgress();
}

void TLauncherRun::Received(int64_t count) {
    if (!FUpdating)
        return;
    FProgress.Work(count);
    ShowProgress();
}

void TLauncherRun::ReceivedAhead(const std::string& key, int64_t count, int64_t size) {
    if (!FUpdating)
        return;
    FProgress.Ahead(key, count, size);
    ShowProgress();
}

void TLauncherRun::ShowProgress() {
    FReport.Progress(std::min(FProgress.Bytes(), FPendingBytes), FPendingBytes, FFile);
}

void TLauncherRun::Fail(const std::string& text) {
    FErrors.push_back(text);
    FReport.Tell(text);
    // update.log, written by the close, keeps what the box would have said.
    if (FForm != nullptr)
        FForm->AddTranscriptLine(text, false);
}

int TLauncherRun::Answer(const TMessageRequest& request) {
    if (request.Type == TMsgDlgType::mtError)
        Fail(request.Text);
    else {
        FWarnings.push_back(request.Text);
        FReport.Tell(request.Text);
        if (FForm != nullptr)
            FForm->AddTranscriptLine(request.Text, false);
    }
    // No one is there to choose: a failed patch command is not retried.
    if (request.Buttons & mbAbort)
        return mrAbort;
    return (request.Buttons & mbOK) ? mrOk : mrCancel;
}

int TLauncherRun::ExitCode() const {
    if (!FErrors.empty())
        return ExitFailed;
    if (!FPatchErrors.empty())
        return ExitPatchFailed;
    if (FOptions.Command == TLaunchCommand::Check && FPendingFound)
        return ExitPending;
    return ExitDone;
}

TJsonObject TLauncherRun::Result() const {
    const bool check = FOptions.Command == TLaunchCommand::Check;
    const char* result = !FErrors.empty() || !FPatchErrors.empty() ? "failed"
                         : !FPendingFound                          ? "current"
                         : check                                   ? "pending"
                                                                   : "updated";
    TJsonObject members;
    members.String("command", check ? "check" : "update")
        .String("result", result)
        .Number("exitCode", int64_t{ExitCode()});
    std::vector<std::string> errors = FErrors;
    errors.insert(errors.end(), FPatchErrors.begin(), FPatchErrors.end());
    if (!errors.empty())
        members.String("error", Joined(errors));
    TJsonArray warnings;
    for (const std::string& warning : FWarnings)
        warnings.String(warning);
    members.Array("warnings", warnings).Number("bytes", FPendingBytes);
    std::unique_ptr<TMemIniFile> manifest;
    if (FScanned)
        manifest = std::make_unique<TMemIniFile>(ManifestFileName());
    TJsonArray files, withdrawn;
    for (const TPending& pending : FPending) {
        TJsonArray notes;
        TStrings lines;
        if (manifest)
            manifest->ReadSection("Update " + pending.Group + " " + pending.Key, lines);
        for (const std::string& line : lines)
            notes.String(line);
        files.Object(TJsonObject()
                         .String("group", pending.Group)
                         .String("key", pending.Key)
                         .Number("size", pending.Size)
                         .Array("notes", notes));
    }
    for (const TPending& gone : FWithdrawn)
        withdrawn.Object(TJsonObject().String("group", gone.Group).String("key", gone.Key));
    members.Array("files", files).Array("withdrawals", withdrawn);
    TJsonObject about;
    about.String("url", FManifestURL);
    if (manifest) {
        if (const auto serial = ReadSerial(*manifest))
            about.Number("serial", *serial);
        if (const TExpiry expiry = ReadExpires(*manifest); expiry.Time)
            about.String("expires", FormatUtcTime(*expiry.Time));
    }
    members.Object("manifest", about);
    if (FPatch.Started())
        members.Object("patch", PatchMember());
    return members;
}

TJsonObject TLauncherRun::PatchMember() const {
    TJsonArray failures;
    for (const std::string& failure : FPatchFailures)
        failures.String(failure);
    TJsonObject patch;
    patch.String("command", FPatch.Command())
        .Number("exitCode", int64_t{FPatchExitCode})
        .Array("failures", failures);
    return patch;
}

} // namespace tavik
