#include "platform/UserData.h"

#include <cstdlib>

namespace tavik {

std::string UserDataDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/TavikPatch/";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        return {};
    return std::string(home) + "/.config/TavikPatch/";
}

} // namespace tavik
