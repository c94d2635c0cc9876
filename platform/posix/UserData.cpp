/*
 * Works out two per-user folders from the environment and checks a folder's type, owner and
 * permissions. Both path functions return a path ending in a slash, or an empty string when no
 * base is found, so test for empty before adding a name. The check answers in text, where empty
 * means no objection.
 */
#include "platform/UserData.h"

#include "platform/Files.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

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
    // mkdir makes one level at a time: /home, /home/u, /home/u/.cache, then the whole path once no
    // slash is left. Levels that exist make it fail harmlessly; the stat below decides.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            break;
    }
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? path + "/" : std::string();
}

std::string FolderRefusal(const std::string& folder) {
    std::string path = NativePath(folder);
    // With a trailing slash lstat would follow a link instead of reporting it.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? std::string() : SysErrorMessage(errno);
    if (S_ISLNK(info.st_mode))
        return "it is a symbolic link";
    if (!S_ISDIR(info.st_mode))
        return "it is no folder";
    if (info.st_uid != geteuid())
        return "it belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "others may write in it";
    return {};
}

} // namespace tavik
