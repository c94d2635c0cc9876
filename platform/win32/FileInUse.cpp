#include "platform/FileInUse.h"

#include "platform/win32/Native.h"

namespace tavik {

// A program that denies others writing (or runs the file as its image) makes an open for writing fail
// with a sharing violation; a read-only file fails with another error and is not waited for.
bool FileIsInUse(const std::string& path) {
    HANDLE probe = CreateFileA(NativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

} // namespace tavik
