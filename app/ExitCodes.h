// The program's exit codes, as a launcher reads them (the README lists them).
#pragma once

namespace tavik {

constexpr int ExitDone = 0;         // the dialog closed; the launcher mode's run succeeded, nothing pending
constexpr int ExitFailed = 1;       // the launcher mode's run failed (the dialog could not be created)
constexpr int ExitUsage = 2;        // an unknown option, or options that do not go together
constexpr int ExitCannotStart = 4;  // no display, a window that cannot be created, a failure at start
constexpr int ExitPending = 10;     // --check: updates are pending
constexpr int ExitBusy = 11;        // the launcher mode: another run is updating this folder
constexpr int ExitPatchFailed = 12; // --update: installed, but the patch command failed (a copy not unpacked)

} // namespace tavik
