/*
 * Adds and removes the long-path prefix as text, with GetFullPathNameW resolving the path first.
 * When that call fails the path goes back unchanged, so the caller's own file call meets it as
 * given.
 */
#include "platform/win32/LongPath.h"

#include <windows.h>

namespace tavik {
namespace {

// Below this the usual reading is kept; the margin covers the longest suffix appended to a widened path.
constexpr std::size_t LongFrom = MAX_PATH - 64;

bool StartsWith(const std::wstring& text, const wchar_t* start) {
    return text.rfind(start, 0) == 0;
}

} // namespace

std::wstring LongPathSafe(const std::wstring& path) {
    if (path.size() < LongFrom || StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\"))
        return path;
    // Without a buffer the call returns the size including the NUL, with one the length without
    // it. A second result not below the size means the path no longer fits.
    DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return path;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (length == 0 || length >= full.size())
        return path;
    full.resize(length);
    return StartsWith(full, L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}

std::wstring WithoutLongPrefix(const std::wstring& path) {
    // Tested first, since this prefix also begins with the shorter one.
    if (StartsWith(path, L"\\\\?\\UNC\\"))
        return L"\\\\" + path.substr(8);
    if (StartsWith(path, L"\\\\?\\"))
        return path.substr(4);
    return path;
}

} // namespace tavik
