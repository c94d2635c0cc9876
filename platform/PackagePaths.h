// Which relative paths stay inside the directory they are appended to, under this OS's path rules.
#pragma once

#include <string>

namespace tavik {

// False for a path that would name something outside the directory, or something other than a file in
// it: everywhere a ".." part (parts split at "\" and "/"); on Windows also drive letters and streams
// (any ":"), absolute, UNC and device paths (a leading "\" or "/"), reserved device names (CON, NUL,
// AUX, PRN, COM1-COM9, LPT1-LPT9, with any extension) and parts ending in a dot or a blank. The empty
// path stays inside (it names the directory itself).
bool StaysInsideDirectory(const std::string& relativePath);

} // namespace tavik
