// Paths are UTF-16 here: built through the one conversion (WidePath), never the ANSI code page.
#include "platform/FsPaths.h"

#include "platform/win32/LongPath.h"
#include "platform/win32/WideText.h"

namespace tavik {

std::filesystem::path FsPath(const std::string& utf8) {
    return std::filesystem::path(WidePath(utf8));
}

std::string Utf8Path(const std::filesystem::path& path) {
    return Utf8(path.native());
}

std::string Utf8GenericPath(const std::filesystem::path& path) {
    return Utf8(path.generic_wstring());
}

std::FILE* OpenCFile(const std::string& utf8, const char* mode) {
    return _wfopen(LongPathSafe(WidePath(utf8)).c_str(), WideText(mode).c_str());
}

} // namespace tavik
