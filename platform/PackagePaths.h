// Which relative paths stay inside the directory they are appended to (after its trailing separator),
// under this OS's path rules.
#pragma once

#include <string>

namespace tavik {

// Why a path would name something outside the directory, or something other than a file in it; "" when
// it stays inside. Everywhere a ".." part (parts split at "\" and "/"); on Windows also drive letters and
// streams (any ":"), UNC and device paths (two leading separators), reserved device names (CON, NUL, AUX,
// PRN, COM1-COM9, LPT1-LPT9, with any extension) and parts ending in a dot or a blank. One leading
// separator is allowed: the path still starts at the directory. The empty path stays inside (it names
// the directory itself).
std::string PathRefusal(const std::string& relativePath);

inline bool StaysInsideDirectory(const std::string& relativePath) {
    return PathRefusal(relativePath).empty();
}

// True when a part of the path, split at "\" and "/", is "..".
bool HasParentPart(const std::string& relativePath);

} // namespace tavik
