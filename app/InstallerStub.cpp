#include "app/InstallerStub.h"

#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "platform/Files.h"
#include "updater/AutoUpdater.h"

namespace tavik {

TfrmInstallerStub::TfrmInstallerStub(const std::string& manifestURL) {
    SetName("frmInstallerStub");
    SetCaption("frmInstallerStub");
    SetWindowState(TWindowState::wsMinimized);
    SetLeft(710);
    SetTop(155);
    SetClientSize(115, 0);
    FormCreate(manifestURL);
}

void TfrmInstallerStub::FormCreate(const std::string& manifestURL) {
    // The record of installed files is rebuilt by every run.
    if (FileExists(InstalledListFileName()))
        DeleteFile(InstalledListFileName());
    try {
        RunUpdater(manifestURL);
    } catch (const std::exception& error) {
        // Without its dialog the program has nothing to offer: report and end.
        FSucceeded = false;
        ShowException(error.what());
    }
    Terminate();
}

} // namespace tavik
