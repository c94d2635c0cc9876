#include "app/LauncherRun.h"

#include "app/ExitCodes.h"
#include "ini/MemIniFile.h"
#include "platform/Files.h"
#include "signing/ManifestFields.h"
#include "updater/AutoUpdater.h"

#include <algorithm>
#include <memory>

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

} // namespace

TLauncherRun::TLauncherRun(const TLaunchOptions& options, TLauncherReport& report, std::string manifestURL)
    : FOptions(options), FReport(report), FManifestURL(std::move(manifestURL)) {}

int TLauncherRun::Execute() {
    const TRoutedBoxes routed([this](const TMessageRequest& request) { return Answer(request); });
    Drive();
    FReport.Result(Result());
    return ExitCode();
}

void TLauncherRun::Drive() {
    std::unique_ptr<TfrmLauncherUpdater> form;
    try {
        // The record of installed files is rebuilt by every run, as the dialog's start does.
        if (FileExists(InstalledListFileName()))
            DeleteFile(InstalledListFileName());
        form = std::make_unique<TfrmLauncherUpdater>();
        FForm = form.get();
        Hook(*form);
        form->SetManifestURL(FManifestURL);
        form->PressScan();
        FScanned = true;
        FPendingBytes = form->UpdateSize();
        FPendingFound = form->HasPending();
        if (FOptions.Command == TLaunchCommand::Update && FPendingFound) {
            FUpdating = true;
            form->PressUpdate();
            FFile.clear();
            FUpdating = false;
        }
    } catch (const std::exception& error) {
        Fail(ErrorBoxText(error.what()));
    }
    // As the dialog closes after an update or after an error box: FILES.LST, the patch command and
    // update.log. A check writes none of them.
    if (form && FOptions.Command == TLaunchCommand::Update)
        form->Finish();
    FForm = nullptr;
    form.reset(); // stores the dialog's settings as its own end does
}

void TLauncherRun::Hook(TfrmLauncherUpdater& form) {
    form.ChainPresses = false;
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
    if (FOptions.Command == TLaunchCommand::Check && FPendingFound)
        return ExitPending;
    return ExitDone;
}

TJsonObject TLauncherRun::Result() const {
    const bool check = FOptions.Command == TLaunchCommand::Check;
    const char* result = !FErrors.empty() ? "failed"
                         : !FPendingFound ? "current"
                         : check          ? "pending"
                                          : "updated";
    TJsonObject members;
    members.String("command", check ? "check" : "update")
        .String("result", result)
        .Number("exitCode", int64_t{ExitCode()});
    if (!FErrors.empty())
        members.String("error", Joined(FErrors));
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
    return members.Object("manifest", about);
}

} // namespace tavik
