/*
 * Opens a file for reading and holds its descriptor until destruction, with the size as it was at
 * opening. Directories are refused, and reads continue from the descriptor's own position.
 */
#include "platform/InputFile.h"

#include "platform/Errors.h"
#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik {

TInputFile::TInputFile(const std::string& path) : FPath(path) {
    FFd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // open with O_RDONLY succeeds on a directory, so that case is turned into EISDIR here.
    int error = FFd < 0 ? errno : fstat(FFd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (error != 0) {
        // No destructor runs after a throwing constructor.
        if (FFd >= 0)
            close(FFd);
        throw EFOpenError("Cannot open file \"" + path + "\". " + SysErrorMessage(error));
    }
    FSize = static_cast<uint64_t>(info.st_size);
}

TInputFile::~TInputFile() {
    close(FFd);
}

std::size_t TInputFile::Read(char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = read(FFd, data, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw Exception("Cannot read file \"" + FPath + "\". " + SysErrorMessage(errno));
    }
}

} // namespace tavik
