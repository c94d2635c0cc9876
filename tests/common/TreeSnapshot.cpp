#include "TreeSnapshot.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tavik::test {
namespace {

namespace fs = std::filesystem;

std::string Describe(const fs::directory_entry& entry) {
    struct stat info {};
    if (lstat(entry.path().c_str(), &info) != 0)
        return "gone";
    if (S_ISLNK(info.st_mode))
        return "link to " + fs::read_symlink(entry.path()).string();
    if (S_ISDIR(info.st_mode))
        return "directory";
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return "file of mode " + std::to_string(info.st_mode & 07777) + " at " +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ": " +
           bytes.str();
}

} // namespace

std::map<std::string, std::string> SnapshotTree(const std::string& root, const std::string& skip) {
    std::map<std::string, std::string> snapshot;
    fs::path base(root);
    if (!base.has_filename())
        base = base.parent_path(); // a trailing "/" would make every entry relative to an empty name
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(base).string();
        if (!skip.empty() && relative == skip) {
            it.disable_recursion_pending();
            continue;
        }
        snapshot[relative] = Describe(*it);
    }
    return snapshot;
}

std::map<std::string, std::string> PartialFiles(const std::map<std::string, std::string>& snapshot) {
    std::map<std::string, std::string> partial;
    for (const auto& [name, description] : snapshot)
        if (name.find(".part-") != std::string::npos)
            partial.emplace(name, description);
    return partial;
}

} // namespace tavik::test
