// What each OS folder tells the neutral path code: the separator, and the running executable behind
// ExecutableDirectory() and ExecutableFileName() (platform/Files.h), which ask the system once a run.
#pragma once

#include <string>

namespace tavik {

// The running executable's full native path; "" when the system does not tell.
std::string RunningExecutablePath();
// The separator this system puts between a path's parts: '/' here, '\' on Windows.
extern const char NativePathSeparator;

} // namespace tavik
