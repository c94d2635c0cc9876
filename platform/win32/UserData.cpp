#include "platform/UserData.h"

#include "platform/win32/WideText.h"

#include <windows.h>

namespace tavik {

// The roaming application data folder, as the user's profile gives it; only an absolute one counts.
std::string UserDataDirectory() {
    std::string folder = EnvironmentVariable(L"APPDATA");
    if (folder.empty())
        return {};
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
