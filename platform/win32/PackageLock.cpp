#include "platform/PackageLock.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace tavik {
namespace {

// A named mutex per directory: its name comes from the directory's full path, case folded as the file
// system folds it for ASCII letters.
std::string MutexName(const std::string& directory) {
    wchar_t full[MAX_PATH * 2];
    const DWORD length = GetFullPathNameW(WidePath(directory).c_str(), MAX_PATH * 2, full, nullptr);
    std::string path =
        length > 0 && length < MAX_PATH * 2 ? Utf8(std::wstring_view(full, length)) : directory;
    uint64_t hash = 1469598103934665603ull;
    for (char c : path) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c == '/')
            c = '\\';
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char name[64];
    std::snprintf(name, sizeof name, "Local\\TavikPatch-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

} // namespace

TPackageLock::TPackageLock(const std::string& directory) {
    HANDLE mutex = CreateMutexA(nullptr, TRUE, MutexName(directory).c_str());
    if (mutex == nullptr)
        return;
    FHandle = mutex;
    FAcquired = GetLastError() != ERROR_ALREADY_EXISTS;
}

TPackageLock::~TPackageLock() {
    if (FHandle == nullptr)
        return;
    if (FAcquired)
        ReleaseMutex(static_cast<HANDLE>(FHandle));
    CloseHandle(static_cast<HANDLE>(FHandle));
}

} // namespace tavik
