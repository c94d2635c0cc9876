// Paths made native, and file names cut out of them, at this system's separators.
#include "platform/ExecutablePath.h"
#include "platform/Files.h"

#include <algorithm>

namespace tavik {

std::string NativePath(const std::string& enginePath) {
    std::string native = enginePath;
    MakeNativePath(native);
    return native;
}

// Engine paths may use either separator; the one that is not the system's becomes it.
void MakeNativePath(std::string& path) {
    std::replace(path.begin(), path.end(), NativePathSeparator == '/' ? '\\' : '/', NativePathSeparator);
}

std::string ExtractFileName(const std::string& path) {
    const std::size_t separator = path.find_last_of(PathNameSeparators);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string ExtractFilePath(const std::string& path) {
    const std::size_t separator = path.find_last_of(PathNameSeparators);
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

} // namespace tavik
