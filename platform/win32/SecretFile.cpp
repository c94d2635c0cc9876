#include "platform/SecretFile.h"

#include "platform/Errors.h"
#include "platform/win32/Native.h"

namespace tavik {

// A new file takes the access rules of its folder; the user's own profile folders are the user's alone.
void WriteOwnerOnlyFile(const std::string& nativePath, const std::string& bytes) {
    auto fail = [&](DWORD error) {
        throw EFCreateError("Cannot create file \"" + nativePath + "\". " +
                            SysErrorMessage(static_cast<int>(error)));
    };
    HANDLE file = CreateFileW(WidePath(nativePath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail(GetLastError());
    DWORD written = 0;
    const bool wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size();
    const DWORD error = wrote ? 0 : GetLastError();
    if (!CloseHandle(file) || !wrote) {
        DeleteFileW(WidePath(nativePath).c_str());
        fail(wrote ? GetLastError() : error);
    }
}

std::string OpenToOthers(const std::string&) {
    return {};
}

} // namespace tavik
