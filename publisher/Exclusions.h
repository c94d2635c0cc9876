// make --exclude: files of the release tree that are no package files. The desktop litter that file
// managers leave in folders (Thumbs.db, desktop.ini, .DS_Store) is skipped by default.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tavik::publish {

// "*" matches any run of characters ("/" too), "?" any one; everything else itself, letter case counting.
bool GlobMatch(const std::string& pattern, const std::string& text);

class TExclusions {
public:
    explicit TExclusions(std::vector<std::string> globs) : FGlobs(std::move(globs)) {}
    // Whether path ("/" between parts, below its group's folder) is left out: a glob matching the whole
    // path or its file name, or litter by its file name in any letter case. log hears of skipped litter.
    bool Excludes(const std::string& path, std::ostream* log) const;

private:
    std::vector<std::string> FGlobs;
};

} // namespace tavik::publish
