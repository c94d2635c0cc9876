// Paths past MAX_PATH. Without the system's long-path setting (and the manifest's longPathAware) a wide
// call fails on a path of 260 characters or more, unless the path is a full one prefixed with "\\?\",
// which the system takes as it stands.
#pragma once

#include <string>

namespace tavik {

// path, or for a long one its full form prefixed with "\\?\" ("\\?\UNC\" for a network path), read as the
// system reads it without the prefix ("/" as "\", "." and ".." parts resolved). Shorter paths stay as they
// are, with room for the suffixes the program appends to a path it was given (".old", ".part-NNNNNNNNN").
std::wstring LongPathSafe(const std::wstring& path);

// path without a "\\?\" prefix, as the system names it elsewhere (the module's name, for one).
std::wstring WithoutLongPrefix(const std::wstring& path);

} // namespace tavik
