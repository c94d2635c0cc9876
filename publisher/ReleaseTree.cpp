/*
 * Reads a folder tree into groups of files with their manifest keys. GroupsOfTree offers each
 * folder directly below the tree as a group; ReadGroup walks one group's folder with FilesBelow,
 * leaves out compressed copies and skipped paths, derives the keys and sorts by them. CheckKeys
 * then refuses names that cannot stand in a manifest. A failure ends in an exception, so a caller
 * does not receive a partly read group.
 */
#include "publisher/ReleaseTree.h"

#include "platform/Errors.h"
#include "platform/FsPaths.h"
#include "publisher/ManifestNames.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace tavik::publish {
namespace {

namespace fs = std::filesystem;

bool EndsWith(const std::string& text, const std::string& end) {
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Relative paths ("/" between parts) of the regular files below folder, unsorted.
std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> paths;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error), end;
    // Every path the walk gives starts with the folder's own; cutting it off is much cheaper than
    // fs::relative, which resolves both paths on the file system.
    const std::size_t prefix = Utf8GenericPath(folder / "").size();
    for (; !error && it != end; it.increment(error)) {
        // The prefix counts the closing separator too: for the folder tree/app it is 9 characters,
        // so tree/app/bin/x.dll becomes bin/x.dll.
        if (it->is_regular_file(error))
            paths.push_back(Utf8GenericPath(it->path()).substr(prefix));
    }
    // The loop also ends on an error; a list cut short would make a release with files missing.
    if (error)
        throw Exception("Cannot read folder \"" + Utf8Path(folder) + "\": " + error.message());
    return paths;
}

// bin/x.dll becomes the key bin\x.dll.
std::string KeyOf(const std::string& path) {
    std::string key = path;
    std::replace(key.begin(), key.end(), '/', '\\');
    return key;
}

void CheckKeys(const TReleaseGroup& group) {
    std::map<std::string, std::string> folded;
    for (const TReleaseFile& file : group.Files) {
        // Tested on Path, since in Key each separator is a backslash already. A file named "a\b"
        // would otherwise get the same key as the file b in the folder a.
        if (file.Path.find('\\') != std::string::npos)
            throw Exception("\"" + file.NativePath +
                            "\": a backslash in a file name cannot be a manifest key");
        if (const std::string problem = NameProblem(file.Key, "file key"); !problem.empty())
            throw Exception("\"" + file.NativePath + "\": " + problem);
        // emplace keeps the first spelling under the folded key, so the message can show both:
        // Data\A.txt, then data\a.txt.
        const auto [at, added] = folded.emplace(FoldCase(file.Key), file.Key);
        if (!added)
            throw Exception("Group \"" + group.Source.Name + "\": \"" + at->second + "\" and \"" + file.Key +
                            "\" differ only in letter case, which the client does not tell apart");
    }
}

} // namespace

std::vector<TGroupSource> GroupsOfTree(const std::string& tree) {
    std::error_code error;
    if (!fs::is_directory(FsPath(tree), error))
        throw Exception("\"" + tree + "\" is no folder");
    std::vector<TGroupSource> groups;
    for (fs::directory_iterator it(FsPath(tree), error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error)) {
            const std::string name = Utf8Path(it->path().filename());
            // Name and folder are the same here; ReadGroup also takes a source where they differ.
            groups.push_back({name, name});
        }
    if (error)
        throw Exception("Cannot read folder \"" + tree + "\": " + error.message());
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    return groups;
}

TReleaseGroup ReadGroup(const std::string& tree, const TGroupSource& source,
                        const std::function<bool(const std::string&)>& skip) {
    const fs::path folder = FsPath(tree) / FsPath(source.Folder);
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw Exception("Group \"" + source.Name + "\": \"" + Utf8Path(folder) + "\" is no folder");
    const std::vector<std::string> paths = FilesBelow(folder);
    const std::set<std::string> present(paths.begin(), paths.end());
    TReleaseGroup group{source, {}};
    for (const std::string& path : paths) {
        // a.txt.gz is dropped only when a.txt is there; alone it is an ordinary file. The set was
        // filled before skip is asked, so the compressed copy of a skipped file is dropped as
        // well.
        if (EndsWith(path, ".gz") && present.count(path.substr(0, path.size() - 3)))
            continue;
        if (skip && skip(path))
            continue;
        group.Files.push_back({KeyOf(path), path, Utf8Path(folder / FsPath(path))});
    }
    // Sorting by path would give another order, because "/" comes before digits and letters and
    // "\" after digits and capitals: a/0 precedes a0, but the key a0 precedes a\0.
    std::sort(group.Files.begin(), group.Files.end(),
              [](const auto& a, const auto& b) { return a.Key < b.Key; });
    CheckKeys(group);
    return group;
}

} // namespace tavik::publish
