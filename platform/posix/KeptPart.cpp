// The part is made 0600, so no other user can open it while it grows; the owner's own programs can, so
// every append first looks whether the file is still as this object left it (size, times, identity).
#include "platform/KeptPart.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/posix/Native.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool Unchanged(const struct stat& a, const struct stat& b) {
    return SameFile(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The mode a new file gets: 0666 less the process's umask, read without changing it, once (the program
// never sets its umask; reading it cost four system calls for every new file).
mode_t DefaultFileMode() {
    static const mode_t mode = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("Umask:"))
                return static_cast<mode_t>(0666 &
                                           ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)));
        return static_cast<mode_t>(0644);
    }();
    return mode;
}

// The reasons a target (info: what stat says of it, not being a link) cannot be replaced that a rename
// would not show until the end.
int ReplaceError(const std::string& target, const struct stat& info) {
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if ((info.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)
        return EACCES;
    return 0;
}

// A plain file of this user with one name, opened without following a link; -1 otherwise, with errno
// ENOENT only when nothing is there.
int OpenOwnPlainFile(const std::string& name, int flags) {
    const int fd = open(name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != geteuid()) {
        close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

// A new file at name, whatever was there before (nothing, when empty is true: a first try spares the
// removal); -1 with errno when it cannot be made.
int CreateFresh(const std::string& name, int flags, bool empty = false) {
    if (empty) {
        const int fd = open(name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    unlink(name.c_str());
    return open(name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
}

} // namespace

struct TKeptPart::TImpl {
    std::string Name;   // native
    std::string Target; // native
    int Fd = -1;
    struct stat Known {}; // the part as this object last left it

    [[noreturn]] void ThrowWriteError(const std::string& why) const {
        throw Exception("Cannot write file \"" + Name + "\". " + why);
    }

    void Remember() {
        if (fstat(Fd, &Known) != 0)
            ThrowWriteError(SysErrorMessage(errno));
    }
};

TKeptPart::TKeptPart(std::unique_ptr<TImpl> impl, std::string fileName)
    : FImpl(std::move(impl)), FFileName(std::move(fileName)) {}

TKeptPart::~TKeptPart() {
    if (FImpl->Fd >= 0)
        close(FImpl->Fd);
}

std::unique_ptr<TKeptPart> TKeptPart::Open(const std::string& partName, const std::string& fileName) {
    auto impl = std::make_unique<TImpl>();
    impl->Name = NativePath(partName);
    impl->Target = NativePath(fileName);
    struct stat target {};
    if (lstat(impl->Target.c_str(), &target) == 0) {
        if (S_ISLNK(target.st_mode))
            return nullptr; // a link the user made is followed, which a rename beside it would not do
        if (const int error = ReplaceError(impl->Target, target))
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + SysErrorMessage(error));
    }
    impl->Fd = OpenOwnPlainFile(impl->Name, O_RDWR);
    const bool fresh = impl->Fd < 0 && errno == ENOENT;
    if (impl->Fd < 0)
        impl->Fd = CreateFresh(impl->Name, O_RDWR, fresh);
    if (impl->Fd < 0 || fstat(impl->Fd, &impl->Known) != 0)
        return nullptr;
    std::unique_ptr<TKeptPart> part(new TKeptPart(std::move(impl), fileName));
    part->FFresh = fresh;
    return part;
}

uint64_t TKeptPart::Size() const {
    return static_cast<uint64_t>(FImpl->Known.st_size);
}

std::size_t TKeptPart::ReadAt(uint64_t offset, char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = pread(FImpl->Fd, data, size, static_cast<off_t>(offset));
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw Exception("Cannot read file \"" + FImpl->Name + "\". " + SysErrorMessage(errno));
    }
}

void TKeptPart::Append(const char* data, std::size_t size) {
    TImpl& f = *FImpl;
    CheckUnchanged();
    off_t offset = f.Known.st_size;
    while (size > 0) {
        const ssize_t n = pwrite(f.Fd, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            f.Remember(); // what did go in is the part's, and known
            f.ThrowWriteError(SysErrorMessage(error));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    f.Remember();
}

void TKeptPart::CheckUnchanged() {
    struct stat now {};
    if (fstat(FImpl->Fd, &now) != 0)
        FImpl->ThrowWriteError(SysErrorMessage(errno));
    if (!Unchanged(now, FImpl->Known)) {
        FChanged = true;
        FImpl->ThrowWriteError("The kept part was changed by another program.");
    }
}

void TKeptPart::Cut(uint64_t size) {
    if (ftruncate(FImpl->Fd, static_cast<off_t>(size)) != 0)
        FImpl->ThrowWriteError(SysErrorMessage(errno));
    FImpl->Remember();
}

bool TKeptPart::Holds(uint64_t size) const {
    struct stat named {};
    return lstat(FImpl->Name.c_str(), &named) == 0 && SameFile(named, FImpl->Known) &&
           static_cast<uint64_t>(FImpl->Known.st_size) == size;
}

std::string TKeptPart::MoveIntoPlace(TDosDateTime date) {
    const TImpl& f = *FImpl;
    FileSetDate(f.Fd, date); // a failure leaves the time of writing
    struct stat old {};
    const mode_t mode = stat(f.Target.c_str(), &old) == 0 ? old.st_mode & 07777 : DefaultFileMode();
    if (fchmod(f.Fd, mode) != 0 || rename(f.Name.c_str(), f.Target.c_str()) != 0)
        return SysErrorMessage(errno);
    return {};
}

void RemoveKeptFile(const std::string& name) {
    unlink(NativePath(name).c_str());
}

std::string ReadKeptLine(const std::string& name) {
    const int fd = OpenOwnPlainFile(NativePath(name), O_RDONLY);
    if (fd < 0)
        return {};
    std::string text(4096, '\0');
    const ssize_t n = read(fd, text.data(), text.size());
    close(fd);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text.substr(0, text.find('\n'));
}

bool WriteKeptLine(const std::string& name, const std::string& line) {
    const int fd = CreateFresh(NativePath(name), O_WRONLY);
    if (fd < 0)
        return false;
    const std::string text = line + '\n';
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

} // namespace tavik
