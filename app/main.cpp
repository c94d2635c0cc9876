// TavikPatch: brings the package in this executable's directory up to date from its publisher.
#include "app/InstallerStub.h"
#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "platform/Files.h"
#include "platform/PackageLock.h"

#include <memory>

int main() {
    // The program takes no command-line options.
    tavik::TApplication application;
    const tavik::TPackageLock packageLock(tavik::ExecutableDirectory());
    if (!packageLock.Acquired()) {
        // Another run is updating these files; this one touches nothing.
        tavik::MessageDlg("Another update is already running in this folder.",
                          tavik::TMsgDlgType::mtInformation, tavik::mbOK);
        return 0;
    }
    // A copy of this program replaced by the last run may still lie beside it.
    tavik::RemoveSetAsideExecutable();
    tavik::RemoveSetAsideProgram(tavik::ExecutableDirectory(), "TavikUnpack"); // the patch command's
    auto stub = std::make_unique<tavik::TfrmInstallerStub>(TAVIKPATCH_MANIFEST_URL);
    application.Run();
    return stub->Succeeded() ? 0 : 1;
}
