#include "platform/UserData.h"

#include <windows.h>

namespace tavik {

// The roaming application data folder, as the user's profile gives it; only an absolute one counts.
std::string UserDataDirectory() {
    char buffer[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableA("APPDATA", buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer)
        return {};
    std::string folder(buffer, length);
    const bool absolute =
        (folder.size() > 2 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/')) ||
        folder.rfind("\\\\", 0) == 0;
    if (!absolute)
        return {};
    if (folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return folder + "TavikPatch\\";
}

} // namespace tavik
