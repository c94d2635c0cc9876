// The program's UTF-8 strings as the standard library's file paths and C streams, for code that works with
// std::filesystem rather than the engine's own file calls. On Windows a narrow string would be taken in the
// ANSI code page, which cannot name every folder.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace tavik {

// The path a UTF-8 string names.
std::filesystem::path FsPath(const std::string& utf8);
// A path as UTF-8, with the separators it holds.
std::string Utf8Path(const std::filesystem::path& path);
// A path as UTF-8 with "/" between its parts.
std::string Utf8GenericPath(const std::filesystem::path& path);
// std::fopen of a UTF-8 path; nullptr and errno set when it fails.
std::FILE* OpenCFile(const std::string& utf8, const char* mode);

} // namespace tavik
