#include "platform/SecretFile.h"

#include "platform/Errors.h"
#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik {
namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
    throw EFCreateError("Cannot create file \"" + path + "\". " + SysErrorMessage(error));
}

} // namespace

void WriteOwnerOnlyFile(const std::string& nativePath, const std::string& bytes) {
    // The mode is given at creation (the umask can only narrow it), so the file is never readable by others.
    const int fd =
        open(nativePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        Fail(nativePath, errno);
    std::size_t written = 0;
    int error = 0;
    while (written < bytes.size() && error == 0) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            written += static_cast<std::size_t>(n);
    }
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        unlink(nativePath.c_str());
        Fail(nativePath, error);
    }
}

std::string OpenToOthers(const std::string& nativePath) {
    struct stat info {};
    if (stat(nativePath.c_str(), &info) != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return {};
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return digits;
}

} // namespace tavik
