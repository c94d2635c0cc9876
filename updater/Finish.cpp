// Finishing: the last write of FILES.LST, the hand-over to the patch command and the transcript's log.
#include "updater/AutoUpdater.h"

#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "ini/MemIniFile.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "signing/BuiltInKeys.h"
#include "updater/UpdateUtils.h"

#include <chrono>
#include <thread>

namespace tavik {
namespace {

// Anything but blanks and control characters.
bool HoldsEntry(const std::string& downloaded) {
    for (unsigned char c : downloaded)
        if (c > ' ')
            return true;
    return false;
}

// A failure that must not keep the dialog from closing: collected and told once.
template <typename Action> void Attempt(std::string& failures, Action action) {
    try {
        action();
    } catch (const std::exception& error) {
        if (!failures.empty())
            failures += "\n";
        failures += ErrorBoxText(error.what());
    }
}

} // namespace

void TfrmUpdater::FormClose() {
    std::string failures;
    if (FInstalled) {
        Attempt(failures, [this] { WriteInstalledList(); });
        FInstalled.reset();
    }
    std::string command;
    if (FManifest) {
        const std::string patchCommand = FManifest->ReadString("General", "PatchCommand", "");
        // The command must lie in the package, like every file the manifest names.
        if (!patchCommand.empty() && IsPackageKey(patchCommand))
            command = ExecutableDirectory() + patchCommand;
        else if (!patchCommand.empty())
            AddTranscriptLine("Patch command refused: \"" + patchCommand + "\"", false);
    }
    FManifest.reset();
    const bool downloaded = HoldsEntry(FDownloaded);
    if (!command.empty() && downloaded)
        RunPatchCommand(command);
    else if (downloaded)
        MessageDlg("New files downloaded, but they may need to be unpacked.", TMsgDlgType::mtWarning, mbOK);
    // Through a temporary file: a log that does not fit leaves the previous one whole.
    Attempt(failures,
            [this] { WriteWholeFileAtomically(ExecutableDirectory() + "update.log", FTranscript); });
    if (!failures.empty())
        MessageDlg(failures, TMsgDlgType::mtError, mbOK);
}

// The keyless program keeps the original's log, written only when a run ends.
void TfrmUpdater::LogTransferFailure(const std::string& message) {
    if (BuiltInManifestKeys().empty() || !LogsTransferFailures)
        return;
    AddTranscriptLine(message, true);
    try {
        WriteWholeFileAtomically(ExecutableDirectory() + "update.log", FTranscript);
    } catch (const std::exception&) {
        // The error box still says it; a log that cannot be written must not hide the cause.
    }
}

void TfrmUpdater::RunPatchCommand(const std::string& Command) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        AddTranscriptLine("Running patch command: \"" + Command + "\"", false);
        int errorCode = 0;
        if (OnStartPatchCommand ? OnStartPatchCommand(Command, errorCode)
                                : StartDetachedProcess(Command, errorCode)) {
            AddTranscriptLine("Patch succeeded.", false);
            Terminate();
            return;
        }
        AddTranscriptLine("Patch failed.", false);
        const std::string text = "Unable to run patch program (" +
                                 std::to_string(static_cast<unsigned>(errorCode)) + "): " + Command;
        if (MessageDlg(text, TMsgDlgType::mtError, mbAbort | mbRetry) == mrAbort)
            return;
    }
}

} // namespace tavik
