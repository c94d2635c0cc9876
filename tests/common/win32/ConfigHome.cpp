#include "common/ConfigHome.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>

namespace tavik::test {
namespace {

// Every test gets a key of its own, named after its directory, that stands in for HKEY_CURRENT_USER:
// tests running side by side never see each other's settings, and no real ones are touched.
std::string SandboxKey(const std::string& directory) {
    const std::string name = directory.substr(0, directory.size() - 1);
    return "Software\\TavikPatchTests\\" + name.substr(name.find_last_of("\\/") + 1);
}

} // namespace

TConfigHome::TConfigHome() {
    HKEY sandbox = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, SandboxKey(Path()).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &sandbox, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create the registry sandbox");
    const LONG result = RegOverridePredefKey(HKEY_CURRENT_USER, sandbox);
    RegCloseKey(sandbox);
    if (result != ERROR_SUCCESS)
        throw std::runtime_error("cannot redirect HKEY_CURRENT_USER");
    // The program's own per-user files go below the directory too.
    char old[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableA("APPDATA", old, sizeof old);
    FOldAppData = length > 0 && length < sizeof old ? std::string(old, length) : std::string();
    SetEnvironmentVariableA("APPDATA", Path().substr(0, Path().size() - 1).c_str());
    // The program's own state (the hash record, kept parts of downloads) goes below the directory.
    if (const char* local = std::getenv("LOCALAPPDATA"))
        FOldLocalAppData = local;
    _putenv_s("LOCALAPPDATA", (Path() + "cache").c_str());
}

TConfigHome::~TConfigHome() {
    SetEnvironmentVariableA("APPDATA", FOldAppData.empty() ? nullptr : FOldAppData.c_str());
    _putenv_s("LOCALAPPDATA", FOldLocalAppData.c_str());
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegDeleteTreeA(HKEY_CURRENT_USER, SandboxKey(Path()).c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, SandboxKey(Path()).c_str());
}

} // namespace tavik::test
