// A file name here is bytes, taken as they are.
#include "platform/FsPaths.h"

namespace tavik {

std::filesystem::path FsPath(const std::string& utf8) {
    return std::filesystem::path(utf8);
}

std::string Utf8Path(const std::filesystem::path& path) {
    return path.native();
}

std::string Utf8GenericPath(const std::filesystem::path& path) {
    return path.generic_string();
}

std::FILE* OpenCFile(const std::string& utf8, const char* mode) {
    return std::fopen(utf8.c_str(), mode);
}

} // namespace tavik
