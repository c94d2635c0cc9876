// A release tree: one folder per group, each holding that group's package files in any subfolders.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavik::publish {

struct TGroupSource {
    std::string Name;
    std::string Folder; // relative to the tree, "/" between parts
};

struct TReleaseFile {
    std::string Key;        // the manifest's name: the path below the group's folder, "\" between parts
    std::string Path;       // the same path with "/" between parts
    std::string NativePath; // where to read it
};

struct TReleaseGroup {
    TGroupSource Source;
    std::vector<TReleaseFile> Files; // sorted by key, byte order
};

// Every folder directly below tree as a group of its name, sorted by name. Throws Exception when tree is
// no folder.
std::vector<TGroupSource> GroupsOfTree(const std::string& tree);

// The regular files below the group's folder (symbolic links to files count; linked folders are not
// entered), sorted by key. A file "X.gz" beside a file "X" is X's compressed copy, not a file of its own.
// Throws Exception for a missing folder, an unreadable one, a name the manifest cannot carry and two keys
// that differ only in letter case.
// skip: paths ("/" between parts, below the folder) to leave out, or nullptr.
TReleaseGroup ReadGroup(const std::string& tree, const TGroupSource& source,
                        const std::function<bool(const std::string&)>& skip = nullptr);

} // namespace tavik::publish
