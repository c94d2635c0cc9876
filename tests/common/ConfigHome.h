// A fresh temporary directory that is XDG_CONFIG_HOME while it lives, so no real user settings are touched.
// On Windows HKEY_CURRENT_USER is redirected to a fresh key of its own meanwhile, and APPDATA names the
// directory.
#pragma once

#include "common/TempDir.h"

#include <string>

namespace tavik::test {

class TConfigHome : public TTempDir {
public:
    // Where the registry settings store keeps its hive, relative to the directory (not on Windows).
    static constexpr const char* HiveName = "TavikPatch/HKEY_CURRENT_USER.reg";

    TConfigHome();
    ~TConfigHome();

    std::string HivePath() const { return File(HiveName); }
    // The program's record of accepted manifest serials, on either system.
    std::string SerialRecordPath() const {
        return File("TavikPatch") + Path().back() + "ManifestSerials.txt";
    }
    // The program's state directory (XDG_CACHE_HOME, LOCALAPPDATA on Windows) is this one's "cache".
    std::string StatePath() const { return File("cache/TavikPatch"); }

private:
    std::string FOldAppData;      // Windows only
    std::string FOldLocalAppData; // Windows only
};

} // namespace tavik::test
