/*
 * Reads a file front to back through one Win32 handle. The constructor opens it and takes its size
 * once, Read hands out the next bytes from the handle's own position, and the destructor closes
 * it.
 */
#include "platform/InputFile.h"

#include "platform/Errors.h"
#include "platform/win32/Native.h"

namespace tavik {

TInputFile::TInputFile(const std::string& path) : FPath(path) {
    HANDLE file = CreateFileW(WideNative(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    LARGE_INTEGER size{};
    DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError()
                  : GetFileSizeEx(file, &size) ? 0
                                               : GetLastError();
    // The error was fetched above, since CloseHandle could overwrite it.
    if (error != 0) {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        throw EFOpenError("Cannot open file \"" + path + "\". " + SysErrorMessage(static_cast<int>(error)));
    }
    FHandle = file;
    FSize = static_cast<uint64_t>(size.QuadPart);
}

TInputFile::~TInputFile() {
    CloseHandle(static_cast<HANDLE>(FHandle));
}

std::size_t TInputFile::Read(char* data, std::size_t size) {
    // ReadFile counts in a DWORD, so one call takes at most 1 GiB; a caller wanting more calls
    // again, and 0 for a nonzero size means the end.
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD read = 0;
    if (!ReadFile(static_cast<HANDLE>(FHandle), data, chunk, &read, nullptr))
        throw Exception("Cannot read file \"" + FPath + "\". " +
                        SysErrorMessage(static_cast<int>(GetLastError())));
    return read;
}

} // namespace tavik
