#include "platform/PackagePaths.h"

namespace tavik {

// Here only ".." leaves a directory: a colon, a trailing dot and names like NUL are ordinary.
std::string PathRefusal(const std::string& relativePath) {
    return HasParentPart(relativePath) ? "a \"..\" part leaves the folder" : "";
}

} // namespace tavik
