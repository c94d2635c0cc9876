// TavikPatch: brings the package in this executable's directory up to date from its publisher.
#include "app/InstallerStub.h"
#include "forms/Application.h"
#include "platform/Files.h"

#include <memory>

int main() {
    // A copy of this program replaced by the last run may still lie beside it.
    tavik::RemoveSetAsideExecutable();
    // The program takes no command-line options.
    tavik::TApplication application;
    auto stub = std::make_unique<tavik::TfrmInstallerStub>(TAVIKPATCH_MANIFEST_URL);
    application.Run();
    return stub->Succeeded() ? 0 : 1;
}
