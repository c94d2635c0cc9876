// The file version of a Windows executable image (PE32 or PE32+), read from its version resource.
#pragma once

#include <string>

namespace tavik {

// "a.b.c.d" from VS_FIXEDFILEINFO's file version, or "" for anything that is not a well-formed image
// with such a resource. Reads only the bytes it needs; never throws.
std::string ReadFileVersion(const std::string& nativePath);

} // namespace tavik
