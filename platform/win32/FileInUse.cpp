#include "platform/FileInUse.h"

#include "platform/win32/Native.h"

namespace tavik {

// Any other opener, whatever it shares (or a program running the file as its image), makes an open
// without sharing fail with a sharing violation, as the replacement's own check does; a read-only file
// fails with another error and is not waited for.
bool FileIsInUse(const std::string& path) {
    HANDLE probe = CreateFileW(WideNative(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

} // namespace tavik
