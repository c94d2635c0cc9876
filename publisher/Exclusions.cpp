/*
 * Decides which files of a release tree are left out. Excludes tries each glob first against the
 * whole path and then against the bare file name, and falls back to a fixed list of desktop files.
 * GlobMatch does the matching and keeps no state between calls.
 */
#include "publisher/Exclusions.h"

#include "publisher/ManifestNames.h"

namespace tavik::publish {

bool GlobMatch(const std::string& pattern, const std::string& text) {
    // Iterative, with one backtrack point: linear enough for names, and no recursion on long patterns.
    std::size_t p = 0, t = 0, star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string::npos) {
            // Gives the last star one more character and retries what follows it: "*b" on "ab"
            // first fails at "a", then resumes at "b" and matches.
            p = star + 1;
            t = ++resume;
        } else
            return false;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool TExclusions::Excludes(const std::string& path, std::ostream* log) const {
    // Without a "/" rfind gives npos, and npos + 1 is 0: the whole path is the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    for (const std::string& glob : FGlobs)
        if (GlobMatch(glob, path) || GlobMatch(glob, name))
            return true;
    const std::string folded = FoldCase(name);
    if (folded == "THUMBS.DB" || folded == "DESKTOP.INI" || folded == ".DS_STORE") {
        if (log)
            *log << "make: skipped " << path << " (desktop litter, never a package file)\n";
        return true;
    }
    return false;
}

} // namespace tavik::publish
