#include "platform/Errors.h"
#include "platform/Files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik {
namespace {

// The file a path names with its symbolic links followed, so a link the user made keeps pointing at it.
std::string FollowLinks(const std::string& native) {
    char* resolved = realpath(native.c_str(), nullptr);
    if (resolved == nullptr)
        return native;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

// A name beside the target that no other writer picks: this process's id and a count of its saves.
std::string TemporaryName(const std::string& target) {
    static std::atomic<unsigned> saves{0};
    return target + "." + std::to_string(getpid()) + "-" + std::to_string(saves++) + ".tmp";
}

// 0 or the errno of the failure.
int WriteAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

void WriteWholeFileAtomically(const std::string& path, const std::string& bytes) {
    auto fail = [&](int error) {
        throw EFCreateError("Cannot create file \"" + path + "\". " + SysErrorMessage(error));
    };
    const std::string target = FollowLinks(NativePath(path));
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        fail(EISDIR);
    // A file without write permission stays as it is, also for a user the system would let replace it.
    if (exists && ((old.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0))
        fail(EACCES);
    const std::string temporary = TemporaryName(target);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && exists && (errno == EACCES || errno == EPERM)) {
        // A directory that takes no new file while the file itself may be written: rewritten in place.
        WriteWholeFile(path, bytes);
        return;
    }
    if (fd < 0)
        fail(errno);
    int error = exists && fchmod(fd, old.st_mode & 07777) != 0 ? errno : 0;
    if (error == 0)
        error = WriteAll(fd, bytes);
    // On the disk before the rename, so a crash leaves the old file or the new one, never an empty one.
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        fail(error);
    }
}

} // namespace tavik
