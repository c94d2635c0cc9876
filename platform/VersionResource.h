// The file version of a Windows executable image (PE32 or PE32+), read from its version resource.
#pragma once

#include "platform/Files.h"

#include <optional>
#include <string>

namespace tavik {

// "a.b.c.d" from VS_FIXEDFILEINFO's file version, or "" for anything that is not a well-formed image
// with such a resource. Reads only the bytes it needs; never throws.
std::string ReadFileVersion(const std::string& nativePath);
// The same, for a path that names a regular file (following symbolic links); std::nullopt when it could
// not be opened or names no regular file. Opens the file once, where a presence check and a version read
// would look it up twice.
std::optional<std::string> ReadRegularFileVersion(const std::string& nativePath);
// The same for a path relative to an open directory.
std::optional<std::string> ReadRegularFileVersionAt(const TDirectoryHandle& directory,
                                                    const std::string& relativeNativePath);

} // namespace tavik
