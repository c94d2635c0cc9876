/*
 * Carries out the basic file operations on POSIX calls: presence checks, deletion, whole-file
 * reading and writing, and appending. Most functions turn the engine path into a native one with
 * NativePath first, then report failure as a bool or as an exception carrying the system's error
 * text. Reading and writing loop until all the bytes are through, since one call may move fewer,
 * and repeat a call that a signal interrupted.
 */
#include "platform/Files.h"

#include "platform/Errors.h"
#include "platform/ExecutablePath.h"
#include "platform/posix/Native.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik {

const char* const PathNameSeparators = "\\/";
const char NativePathSeparator = '/';

bool FileExists(const std::string& path) {
    struct stat info {};
    return stat(NativePath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat info {};
    return stat(NativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool DeleteFile(const std::string& path) {
    const std::string native = NativePath(path);
    struct stat info {};
    // lstat looks at the link itself, so a link to a folder passes this test and can be removed,
    // while a real folder is refused.
    if (lstat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    // Read-only means read-only for every user: root would be let delete it, but is not meant to.
    struct stat target {};
    // stat follows the link, so a link to a read-only file is kept as well. A dangling link makes
    // stat fail and goes on to unlink, which removes the link and not its target.
    if (stat(native.c_str(), &target) == 0 && (target.st_mode & 0222) == 0)
        return false;
    return unlink(native.c_str()) == 0;
}

TDirectoryHandle::TDirectoryHandle(const std::string& path) : FNative(std::make_unique<TNative>()) {
    // O_PATH gives a descriptor that serves as a starting point for calls such as fstatat but
    // cannot be read from. A failed open leaves it negative, which IsOpen reports; the constructor
    // does not throw for it.
    FNative->Fd = open(NativePath(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

TDirectoryHandle::~TDirectoryHandle() {
    if (FNative->Fd >= 0)
        close(FNative->Fd);
}

bool TDirectoryHandle::IsOpen() const {
    return FNative->Fd >= 0;
}

bool CreateDir(const std::string& path) {
    // The process's umask takes bits off 0777. The result is also false when the name exists
    // already or its parent is missing.
    return mkdir(NativePath(path).c_str(), 0777) == 0;
}

std::string RunningExecutablePath() {
    std::string buffer(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0)
        return {};
    // readlink writes no terminating zero, so its count alone tells where the path ends.
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

std::string SysErrorMessage(int error) {
    return std::strerror(error);
}

std::string ReadWholeFile(const std::string& path) {
    auto fail = [&](int error) {
        throw EFOpenError("Cannot open file \"" + path + "\". " + SysErrorMessage(error));
    };
    const int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(errno);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        // Kept before close, which may set errno itself.
        const int error = errno;
        close(fd);
        fail(error);
    }
    // The extra byte lets the end be found without growing: a 10-byte file gets an 11-byte buffer,
    // the first read can fill 10, and the next has room to return 0. It also keeps the size above
    // zero, so the doubling works for a file that reports size 0.
    std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t length = 0;
    for (;;) {
        // The file may have grown since fstat: keep room for more.
        if (length == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t count = read(fd, bytes.data() + length, bytes.size() - length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int error = errno;
            close(fd);
            fail(error);
        }
        if (count == 0)
            break;
        length += static_cast<std::size_t>(count);
    }
    close(fd);
    bytes.resize(length);
    return bytes;
}

int ReserveFileSpace(int fd, off_t length) {
    if (length <= 0)
        return 0;
    // Claims the disk blocks up front, so a full disk shows before any old byte is overwritten.
    // FALLOC_FL_KEEP_SIZE leaves the file's visible length as it was.
    while (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) != 0) {
        if (errno == EINTR)
            continue;
        // A file system that cannot reserve space is no failure; writing goes ahead without the
        // guarantee.
        return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
    }
    return 0;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    auto fail = [&](const char* what, int error) {
        throw EFCreateError(std::string(what) + " file \"" + path + "\". " + SysErrorMessage(error));
    };
    // Not truncated on opening: the old content stays until the new content is known to fit.
    const int fd = open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        fail("Cannot create", errno);
    // The error arrives by value, so closing the descriptor first cannot change what is reported.
    auto failClosing = [&](int error) {
        close(fd);
        fail("Cannot write", error);
    };
    if (const int error = ReserveFileSpace(fd, static_cast<off_t>(bytes.size())))
        failClosing(error);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            pwrite(fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failClosing(errno);
        written += static_cast<std::size_t>(n);
    }
    // Cuts off what is left of a longer old content: 40 new bytes over 100 old ones would
    // otherwise keep bytes 40 to 99. It comes last, after all the new bytes are written.
    if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        failClosing(errno);
    if (close(fd) != 0)
        fail("Cannot write", errno);
}

void AppendToFile(const std::string& path, const std::string& bytes) {
    // With O_APPEND each write goes to the file's current end, even when another process has added
    // to it meanwhile.
    const int fd = open(NativePath(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    int error = fd < 0 ? errno : 0;
    for (std::size_t written = 0; error == 0 && written < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            written += static_cast<std::size_t>(n);
    }
    // Closes on every path, but an earlier write error is kept over one from close.
    if (fd >= 0 && close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        throw EFCreateError("Cannot create file \"" + path + "\". " + SysErrorMessage(error));
}

// A running executable is replaced here by renaming the new one over it: nothing is set aside.
void RemoveSetAsideExecutable() {}
void SetAsideRunningExecutable() {}
void RestoreSetAsideExecutable() {}

// Nothing sets one aside here either; a file of the name a Windows-style replacement would leave goes, as
// it does there (removing the name of a running program does not stop it).
void RemoveSetAsideProgram(const std::string& directory, const std::string& program) {
    // The parts are joined as they are, so directory must bring its trailing separator: "game/"
    // and "play" give "game/play.old". A missing file is ignored, as the result is not looked at.
    unlink((directory + program + ".old").c_str());
}

} // namespace tavik
