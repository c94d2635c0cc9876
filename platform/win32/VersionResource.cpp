// The version resource through the system's own version API.
#include "platform/VersionResource.h"

#include "platform/win32/Native.h"

#include <cstdio>
#include <vector>

namespace tavik {

// An empty string stands for every failure here: no version resource, an unreadable one, or no
// root block in it. A caller that must tell a missing file from a file without a version uses
// ReadRegularFileVersion.
std::string ReadFileVersion(const std::string& nativePath) {
    DWORD handle = 0;
    const std::wstring path = WidePath(nativePath);
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0)
        return {};
    std::vector<char> buffer(size);
    void* fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(path.c_str(), 0, size, buffer.data()) ||
        !VerQueryValueW(buffer.data(), L"\\", &fixed, &length) || fixed == nullptr)
        return {};
    // Neither the signature nor the length is examined, as the engine has always done.
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(HIWORD(info->dwFileVersionMS)),
                  static_cast<unsigned>(LOWORD(info->dwFileVersionMS)),
                  static_cast<unsigned>(HIWORD(info->dwFileVersionLS)),
                  static_cast<unsigned>(LOWORD(info->dwFileVersionLS)));
    return text;
}

std::optional<std::string> ReadRegularFileVersion(const std::string& nativePath) {
    // nullopt means there is no such file or it is a directory; an empty string inside the
    // optional means the file is there but gave no version.
    const DWORD attributes = GetFileAttributesW(WidePath(nativePath).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    return ReadFileVersion(nativePath);
}

std::optional<std::string> ReadRegularFileVersionAt(const TDirectoryHandle& directory,
                                                    const std::string& relativeNativePath) {
    // The two strings are joined as they stand, so the separator between them has to be in one of
    // them already.
    return ReadRegularFileVersion(directory.Native().Path + relativeNativePath);
}

} // namespace tavik
