/*
 * Answers the printing commands at once; for --check and --update it takes the folder's lock and
 * hands the work to TLauncherRun, whose exit code it returns. The lock comes before anything in
 * the folder is touched, and a run that does not get it ends as busy.
 */
#include "app/Launcher.h"

#include "app/ExitCodes.h"
#include "app/LauncherReport.h"
#include "app/LauncherRun.h"
#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "platform/Files.h"
#include "platform/PackageLock.h"
#include "platform/StandardOutput.h"

#include <cstdio>
#include <optional>

namespace tavik {
namespace {

void Print(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

} // namespace

int RunLauncher(const TLaunchOptions& options, const std::string& manifestURL) {
    // Comes before the switch because every command prints, a usage error included.
    const TStandardStreams streams = ConnectStandardOutput();
    switch (options.Command) {
    case TLaunchCommand::Help:
        Print(streams.Output, LaunchUsage(ExecutableFileName()));
        return ExitDone;
    case TLaunchCommand::Version:
        Print(streams.Output, std::string("TavikPatch ") + TAVIKPATCH_VERSION + "\n");
        return ExitDone;
    case TLaunchCommand::Usage:
        Print(streams.Error,
              ApplicationTitle() + ": " + options.Error + "\n" + LaunchUsage(ExecutableFileName()));
        return ExitUsage;
    default:
        break;
    }
    const TApplication application(TDisplay::None);
    TLauncherReport report(streams.Output, streams.Error,
                           options.Command == TLaunchCommand::Update && !options.Quiet);
    // Held in an optional so that it can be released before this function returns.
    std::optional<TPackageLock> packageLock(std::in_place, ExecutableDirectory());
    if (!packageLock->Acquired()) {
        // Another run is updating these files; this one touches nothing.
        const std::string text = "Another update is already running in this folder.";
        report.Tell(text);
        // A busy run prints a final JSON object too, so a launcher reads this outcome like the
        // others.
        report.Result(TJsonObject()
                          .String("command", options.Command == TLaunchCommand::Check ? "check" : "update")
                          .String("result", "busy")
                          .Number("exitCode", int64_t{ExitBusy})
                          .String("error", text));
        return ExitBusy;
    }
    // A copy of this program replaced by the last run may still lie beside it.
    RemoveSetAsideExecutable();
    // The run calls the callback before it waits for the patch command. That command first waits
    // for the package to be let go, so a lock still held there would leave each waiting for the
    // other. Without a patch command the lock lasts until the return.
    return TLauncherRun(options, report, manifestURL, [&packageLock] { packageLock.reset(); }).Execute();
}

} // namespace tavik
