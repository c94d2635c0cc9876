#include "app/InstallerStub.h"

#include "platform/Files.h"
#include "forms/qt/FormsApplication.h"
#include "forms/qt/FormsDialogs.h"
#include "updater/AutoUpdater.h"

namespace tavik {

TfrmInstallerStub::TfrmInstallerStub(const std::string& manifestURL) {
    setObjectName("frmInstallerStub");
    setWindowTitle("frmInstallerStub");
    setWindowState(Qt::WindowMinimized);
    setGeometry(710, 155, 115, 0);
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
