#include "platform/PackagePaths.h"

namespace tavik {

// Here only ".." leaves a directory: a colon, a trailing dot and names like NUL are ordinary.
bool StaysInsideDirectory(const std::string& relativePath) {
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= relativePath.size(); ++i) {
        if (i < relativePath.size() && relativePath[i] != '\\' && relativePath[i] != '/')
            continue;
        if (relativePath.compare(begin, i - begin, "..") == 0)
            return false;
        begin = i + 1;
    }
    return true;
}

} // namespace tavik
