#include "platform/UserData.h"

#include <cstdlib>
#include <sys/stat.h>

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

std::string UserStateDirectory() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string path;
    if (cache != nullptr && cache[0] == '/')
        path = std::string(cache) + "/TavikPatch";
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        path = std::string(home) + "/.cache/TavikPatch";
    else
        return {};
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            break;
    }
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? path + "/" : std::string();
}

} // namespace tavik
