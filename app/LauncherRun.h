// One --check or --update: the dialog's engine created but never shown, its buttons pressed in the order
// the dialog's Auto Update and Close on update would press them, its message boxes answered here.
#pragma once

#include "app/LaunchOptions.h"
#include "app/LauncherPatch.h"
#include "app/LauncherProgress.h"
#include "app/LauncherReport.h"
#include "forms/Dialogs.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavik {

class TfrmLauncherUpdater;

class TLauncherRun {
public:
    // letGo releases the package lock the caller holds, so that the patch command can take it.
    TLauncherRun(const TLaunchOptions& options, TLauncherReport& report, std::string manifestURL,
                 std::function<void()> letGo);
    // Scans (and updates), waits for the patch command, prints the final object; returns the exit code.
    int Execute();

private:
    struct TPending {
        std::string Group, Key;
        int64_t Size;
    };
    void Drive();
    void Press(TfrmLauncherUpdater& form);
    std::string TransferFailure(const std::string& message) const;
    std::string FileURL(const std::string& key) const;
    void AwaitPatch(std::string transcript);
    void Hook(TfrmLauncherUpdater& form);
    void DownloadBegins(const std::string& key, int64_t size);
    void Received(int64_t count);
    void ReceivedAhead(const std::string& key, int64_t count, int64_t size);
    void ShowProgress();
    void Fail(const std::string& text);
    int Answer(const TMessageRequest& request);
    int ExitCode() const;
    TJsonObject Result() const;
    TJsonObject PatchMember() const;

    TLaunchOptions FOptions;
    TLauncherReport& FReport;
    std::string FManifestURL;
    std::function<void()> FLetGo;
    TfrmLauncherUpdater* FForm = nullptr;
    bool FScanned = false;
    int64_t FPendingBytes = 0;
    bool FPendingFound = false; // also a changed file whose new content needs no transfer
    std::vector<TPending> FPending;
    std::vector<TPending> FWithdrawn;
    std::vector<std::string> FErrors;
    std::vector<std::string> FWarnings;
    // The update's progress and the file in its turn.
    bool FUpdating = false;
    TLauncherProgress FProgress;
    std::string FFile;
    // The patch command the update started, and how it ended.
    TLauncherPatch FPatch;
    int FPatchExitCode = 0;
    std::vector<std::string> FPatchFailures;
    std::vector<std::string> FPatchErrors; // what the result's error says of it when it failed
};

} // namespace tavik
