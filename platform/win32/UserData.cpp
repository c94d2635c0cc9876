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

std::string UserStateDirectory() {
    const std::string local = EnvironmentVariable(L"LOCALAPPDATA");
    if (local.empty())
        return {};
    const std::string path = local + "\\TavikPatch";
    // Every missing level, parent first (a fresh profile may lack the folder itself).
    for (std::size_t i = path.find_first_of("\\/", 3); i != std::string::npos;
         i = path.find_first_of("\\/", i + 1))
        CreateDirectoryW(WidePath(path.substr(0, i)).c_str(), nullptr);
    CreateDirectoryW(WidePath(path).c_str(), nullptr);
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return {};
    return path + "\\";
}

} // namespace tavik
