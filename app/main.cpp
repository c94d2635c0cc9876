// TavikPatch: brings the package in this executable's directory up to date from its publisher.
#include "app/ExitCodes.h"
#include "app/InstallerStub.h"
#include "app/Launcher.h"
#include "app/StartFailure.h"
#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "platform/Files.h"
#include "platform/PackageLock.h"
#include "platform/ProgramArguments.h"
#include "signing/BuiltInKeys.h"

#include <memory>

namespace {

int RunDialog() {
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

int Run(int argc, char** argv) {
    // Only a program built with trusted keys has options (the launcher mode); the keyless program takes
    // none and never reads its arguments.
    if (tavik::BuiltInManifestKeys().empty())
        return RunDialog();
    const tavik::TLaunchOptions options = tavik::ParseLaunchOptions(tavik::ProgramArguments(argc, argv));
    if (options.Command == tavik::TLaunchCommand::Dialog)
        return RunDialog();
    if (options.Command == tavik::TLaunchCommand::Check || options.Command == tavik::TLaunchCommand::Update)
        tavik::SetStartFailureOutput(
            {false, true, options.Command == tavik::TLaunchCommand::Check ? "check" : "update"});
    return tavik::RunLauncher(options, TAVIKPATCH_MANIFEST_URL);
}

} // namespace

int main(int argc, char** argv) {
    // Whatever keeps the program from starting ends it with a message and its exit code, never an abort.
    // A toolkit that cannot start has no box to show.
    tavik::SetStartFailureHandler(
        [](const std::string& message) { tavik::EndAtStartFailure(message, false); });
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        tavik::EndAtStartFailure(error.what(), true);
    } catch (...) {
        tavik::EndAtStartFailure("Unexpected error at start", true);
    }
}
