// The launcher mode: --check and --update run the dialog's engine without showing it, report on stdout
// and stderr (LauncherReport.h) and end with an exit code (ExitCodes.h); --help and --version print.
#pragma once

#include "app/LaunchOptions.h"

#include <string>

namespace tavik {

// Runs options.Command (anything but Dialog) for the manifest at manifestURL; returns the exit code.
int RunLauncher(const TLaunchOptions& options, const std::string& manifestURL);

} // namespace tavik
