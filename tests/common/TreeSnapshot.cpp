/*
 * Turns a directory tree into a map from relative path to a one-string description, so that two
 * states of the tree can be compared with a plain map comparison. SnapshotTree walks the tree and
 * Describe supplies each text; PartialFiles then filters a finished snapshot without touching the
 * disk.
 */
#include "TreeSnapshot.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavik::test {
namespace {

namespace fs = std::filesystem;

std::string Describe(const fs::directory_entry& entry) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to a directory, or to nothing, is still
    // described as a link.
    const fs::file_status status = fs::symlink_status(entry.path(), ec);
    if (ec || !fs::exists(status))
        return "gone";
    if (fs::is_symlink(status))
        return "link to " + fs::read_symlink(entry.path()).string();
    if (fs::is_directory(status))
        return "directory";
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto mode = static_cast<unsigned>(status.permissions()) & 07777;
    // The mode is printed in decimal: permissions 0644 read as 420. The time is the file clock's
    // raw tick count, good for comparing but not for reading.
    return "file of mode " + std::to_string(mode) + " at " +
           std::to_string(fs::last_write_time(entry.path(), ec).time_since_epoch().count()) + ": " +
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
            // Skipping the entry alone would still let the iterator descend into it.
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
