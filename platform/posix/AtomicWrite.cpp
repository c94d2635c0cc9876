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

// The new content under its temporary name; removed again unless it was renamed over the target.
class TTemporaryFile {
public:
    explicit TTemporaryFile(const std::string& target) : FPath(TemporaryName(target)) {
        FFd = open(FPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        FOpenError = FFd < 0 ? errno : 0;
    }
    ~TTemporaryFile() {
        if (FFd >= 0)
            close(FFd);
        if (FOpenError == 0 && !FRenamed)
            unlink(FPath.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    int Fd() const { return FFd; }
    // 0 when the file was created, else the errno of the failure.
    int OpenError() const { return FOpenError; }
    // 0 or the errno of the failure; a full disk may only show here.
    int Close() {
        const int fd = FFd;
        FFd = -1;
        return close(fd) == 0 ? 0 : errno;
    }
    int RenameOver(const std::string& target) {
        if (std::rename(FPath.c_str(), target.c_str()) != 0)
            return errno;
        FRenamed = true;
        return 0;
    }

private:
    std::string FPath;
    int FFd = -1;
    int FOpenError = 0;
    bool FRenamed = false;
};

} // namespace

void WriteWholeFileAtomically(const std::string& path, const std::string& bytes) {
    auto fail = [&](const char* what, int error) {
        throw EFCreateError(std::string(what) + " file \"" + path + "\". " + SysErrorMessage(error));
    };
    const std::string target = FollowLinks(NativePath(path));
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        fail("Cannot create", EISDIR);
    // A file without write permission stays as it is, also for a user the system would let replace it.
    if (exists && ((old.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0))
        fail("Cannot create", EACCES);
    TTemporaryFile temporary(target);
    const int openError = temporary.OpenError();
    if (openError != 0 && exists && (openError == EACCES || openError == EPERM)) {
        // A directory that takes no new file while the file itself may be written: rewritten in place.
        WriteWholeFile(path, bytes);
        return;
    }
    if (openError != 0)
        fail("Cannot create", openError);
    if (exists && fchmod(temporary.Fd(), old.st_mode & 07777) != 0)
        fail("Cannot create", errno);
    if (const int error = WriteAll(temporary.Fd(), bytes))
        fail("Cannot write", error);
    // On the disk before the rename, so a crash leaves the old file or the new one, never an empty one.
    if (fsync(temporary.Fd()) != 0)
        fail("Cannot write", errno);
    if (const int error = temporary.Close())
        fail("Cannot write", error);
    if (const int error = temporary.RenameOver(target))
        fail("Cannot create", error);
}

} // namespace tavik
