/*
 * Compares whole path parts in place, without copying them, so "a..b" is no match.
 */
#include "platform/PackagePaths.h"

namespace tavik {

bool HasParentPart(const std::string& relativePath) {
    std::size_t begin = 0;
    // The extra pass at size() closes the last part, so "a/.." is caught.
    for (std::size_t i = 0; i <= relativePath.size(); ++i) {
        if (i < relativePath.size() && relativePath[i] != '\\' && relativePath[i] != '/')
            continue;
        if (relativePath.compare(begin, i - begin, "..") == 0)
            return true;
        begin = i + 1;
    }
    return false;
}

} // namespace tavik
