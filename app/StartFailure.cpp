/*
 * Ends a run that could not start, by as many channels as will work. What SetStartFailureOutput
 * stored earlier decides whether a JSON result or a message box is tried; if it was never called,
 * the struct's defaults apply: a box and no JSON.
 */
#include "app/StartFailure.h"

#include "app/ExitCodes.h"
#include "app/LauncherReport.h"
#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "platform/Files.h"
#include "platform/StandardOutput.h"

#include <cstdio>
#include <cstdlib>

namespace tavik {
namespace {

TStartFailureOutput& Output() {
    // Built at first use, so a failure can be reported however early it comes.
    static TStartFailureOutput output;
    return output;
}

} // namespace

void SetStartFailureOutput(TStartFailureOutput output) {
    Output() = std::move(output);
}

void EndAtStartFailure(const std::string& message, bool boxPossible) {
    const std::string text = ErrorBoxText(message);
    // Each step on its own: whatever fails, the next still runs and the program still ends here.
    try {
        const TStandardStreams streams = ConnectStandardOutput();
        TLauncherReport report(streams.Output, streams.Error, false);
        report.Tell(text);
        if (Output().Json)
            report.Result(TJsonObject()
                              .String("command", Output().Command)
                              .String("result", "failed")
                              .Number("exitCode", int64_t{ExitCannotStart})
                              .String("error", text));
    } catch (...) {
    }
    try {
        WriteWholeFileAtomically(ExecutableDirectory() + "update.log", text + "\r\n");
    } catch (...) {
    }
    try {
        // The box comes last because it waits for the user; by then the other outputs have had
        // their turn.
        if (Output().Box && boxPossible && ToolkitStarted())
            MessageDlg(text, TMsgDlgType::mtError, mbOK);
    } catch (...) {
    }
    // _Exit runs no destructors or exit handlers and need not flush stdio, so the buffers are
    // emptied here first.
    std::fflush(nullptr);
    std::_Exit(ExitCannotStart);
}

} // namespace tavik
