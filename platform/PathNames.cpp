// File names cut out of paths at this system's separators.
#include "platform/Files.h"

namespace tavik {

std::string ExtractFileName(const std::string& path) {
    const std::size_t separator = path.find_last_of(PathNameSeparators);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string ExtractFilePath(const std::string& path) {
    const std::size_t separator = path.find_last_of(PathNameSeparators);
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

} // namespace tavik
