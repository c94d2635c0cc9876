// The end of a run that could not start (no display, a window that cannot be created, an exception that
// reached the program's entry): never an abort, always a message and ExitCannotStart.
#pragma once

#include <string>

namespace tavik {

struct TStartFailureOutput {
    bool Box = true;     // try a message box (the dialog mode, once the toolkit runs)
    bool Json = false;   // the launcher mode: a final JSON object on stdout
    std::string Command; // the launcher's command, for the JSON object
};
void SetStartFailureOutput(TStartFailureOutput output);

// The message on stderr, as the whole update.log when the package folder takes it, in a box where one
// can be shown (boxPossible: the toolkit runs) and, in the launcher mode, in a final JSON object; then
// the program ends.
[[noreturn]] void EndAtStartFailure(const std::string& message, bool boxPossible);

} // namespace tavik
