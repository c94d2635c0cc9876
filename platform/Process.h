// Starting the package's patch command.
#pragma once

#include <string>

namespace tavik {

// Starts `program` (one path, never split at blanks) as a separate process that is not waited for,
// found as WinExec finds a quoted path on Windows (".exe" added to a name without extension),
// and leaves no zombie behind. Returns true when the process was created; otherwise false with
// errorCode set to the errno of the failure.
bool StartDetachedProcess(const std::string& program, int& errorCode);

} // namespace tavik
