// TavikUnpack: the patch command TavikPatch starts when it closes; unpacks the compressed copies that
// MANIFEST.LST offers in this executable's directory. Exit code 0 when every offered copy was unpacked.
#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "platform/Files.h"
#include "platform/PackageLock.h"
#include "platform/Process.h"
#include "unpack/UnpackReport.h"

#include <cstdlib>
#include <optional>

using namespace tavik;

namespace {

// A box waits for a click: shown only to a person who started the run and can see it. A launcher that
// drove the update reads unpack.log and the exit code instead.
bool SomeoneAnswersBoxes() {
    const char* unattended = std::getenv(UnattendedVariable);
    return (unattended == nullptr || *unattended == '\0') && BoxesCanBeAnswered();
}

} // namespace

int main() {
    // The program takes no command-line options and never looks at the current directory.
    const std::string directory = ExecutableDirectory();
    const unpack::TRetryBudget budget(std::chrono::seconds(30));
    // The updater starts this program as its last act and may still be running: wait for it to let go
    // of the package (and of its own executable) before touching files; go on anyway once the time is up.
    std::vector<unpack::TOutcome> outcomes;
    {
        std::optional<TPackageLock> lock;
        for (lock.emplace(directory); !lock->Acquired() && budget.WaitAgain();) {
            lock.reset();
            lock.emplace(directory);
        }
        // A copy of this program that the last run put in place of its running self may lie beside it.
        RemoveSetAsideExecutable();
        outcomes = unpack::UnpackOfferedCopies(directory, budget);
    } // the next update may start once the files are in place; the log comes last
    std::string logFailure;
    try {
        unpack::AppendUnpackLog(directory, outcomes);
    } catch (const std::exception& error) {
        logFailure = error.what();
    }
    if (!unpack::AnyFailed(outcomes))
        return 0;
    if (!SomeoneAnswersBoxes())
        return 1;
    // The toolkit only starts when there is something to show; a display that cannot be opened after all
    // ends the run as the log already says.
    SetStartFailureHandler([](const std::string&) { std::_Exit(1); });
    TApplication application;
    std::string text = unpack::FailureText(outcomes);
    if (!logFailure.empty())
        text += "\n\n" + ErrorBoxText(logFailure);
    MessageDlg(text, TMsgDlgType::mtError, mbOK);
    return 1;
}
