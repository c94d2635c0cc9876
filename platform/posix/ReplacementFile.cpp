// The body is received under a temporary name beside the target and renamed over it once complete. When
// the directory refuses new files but the target itself is writable, the body waits in a private
// temporary file elsewhere and is copied into the target only once complete.
#include "platform/ReplacementFile.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/PartNames.h"
#include "platform/posix/Native.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik {
namespace {

constexpr std::size_t CopyBlockSize = 256 * 1024;

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a path names, following symbolic links (also one whose target does not exist yet).
std::string FollowLinks(std::string path, int& error) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::string target(4096, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            error = length < 0 ? errno : ENAMETOOLONG;
            return {};
        }
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' ? target : DirectoryOf(path) + target;
    }
    error = ELOOP;
    return {};
}

// The target with its name cut so that the temporary name still fits in one directory entry: a target
// whose own name is near NAME_MAX must not fail for the sake of the suffix.
std::string TemporaryBase(const std::string& target) {
    constexpr std::size_t SuffixLength = 6 + 9;          // ".part-" and up to nine digits
    const std::size_t nameStart = target.rfind('/') + 1; // npos + 1 is 0
    if (target.size() - nameStart + SuffixLength <= NAME_MAX)
        return target;
    return target.substr(0, nameStart + NAME_MAX - SuffixLength);
}

// The reasons a file cannot be opened for writing that the temporary name would hide.
int ReplaceError(const std::string& target) {
    struct stat info {};
    if (stat(target.c_str(), &info) != 0)
        return 0;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    // A file without any write permission is read-only, also for a user the system would let write.
    if ((info.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)
        return EACCES;
    return 0;
}

// Opens (create returns an fd) or links a fresh ".part-N" name beside base; -1 with errno on failure.
template <typename Create> int TryNames(const std::string& base, std::string& path, Create create) {
    static thread_local std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = base + std::string(PartInfix) + std::to_string(random() % 1000000000);
        const int result = create(name);
        if (result >= 0) {
            path = name;
            return result;
        }
        if (errno != EEXIST)
            break;
    }
    return -1;
}

// Removes the named temporaries an earlier, killed run left beside base. Only where bodies get names
// at all (no O_TMPFILE), so a listing per replacement is the exception.
void RemoveLeftoverParts(const std::string& base) {
    const std::string directory = DirectoryOf(base);
    const std::string name = base.substr(directory.size());
    DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = readdir(listing))
        if (IsPartNameOf(entry->d_name, name))
            unlink((directory + entry->d_name).c_str());
    closedir(listing);
}

// A file no other user can see, outside the package, gone when closed.
int PrivateTemporaryFile() {
    std::error_code ec;
    const std::string directory = std::filesystem::temp_directory_path(ec).string();
    const std::string base = ec ? std::string("/tmp") : directory;
    const int fd = open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string path = base + "/tavik-XXXXXX";
    const int named = mkostemp(path.data(), O_CLOEXEC);
    if (named >= 0)
        unlink(path.c_str());
    return named;
}

// Copies the whole of from into to from their starts; an errno value, 0 on success.
int CopyContents(int from, int to) {
    std::string block(CopyBlockSize, '\0');
    off_t offset = 0;
    for (;;) {
        const ssize_t count = pread(from, block.data(), block.size(), offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        if (count == 0)
            break;
        for (ssize_t done = 0; done < count;) {
            const ssize_t n =
                pwrite(to, block.data() + done, static_cast<std::size_t>(count - done), offset + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            done += n;
        }
        offset += count;
    }
    return ftruncate(to, offset) == 0 ? 0 : errno;
}

} // namespace

struct TReplacementFile::TImpl {
    std::string FileName; // as the caller named it, for messages
    std::string Target;   // native, links followed
    std::string Path;     // the named temporary beside the target, once it has a name
    int Fd = -1;
    bool InPlace = false;             // the body waits elsewhere and is copied into the target
    TInUse InUse = TInUse::AnyOpener; // open files are never locked here; only the sweep depends on it
    bool Committed = false;
    TDosDateTime Date = 0;

    [[noreturn]] void ThrowCreateError(int error) const {
        throw EFCreateError("Cannot create file \"" + FileName + "\". " + SysErrorMessage(error));
    }

    [[noreturn]] void ThrowWriteError(int error) const {
        throw Exception("Cannot write file \"" + FileName + "\". " + SysErrorMessage(error));
    }

    // Where the file system allows, the temporary has no name until the commit, so a process killed
    // mid-transfer leaves nothing behind. 0666 lets the umask decide the mode of a new file.
    int OpenBeside() {
        const std::string directory = DirectoryOf(Target);
        Fd = open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (Fd >= 0)
            return 0;
        if (InUse == TInUse::AnyOpener)
            RemoveLeftoverParts(TemporaryBase(Target));
        Fd = TryNames(TemporaryBase(Target), Path, [](const std::string& name) {
            return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        });
        return Fd < 0 ? errno : 0;
    }

    bool LinkAnonymous() {
        const std::string self = "/proc/self/fd/" + std::to_string(Fd);
        return TryNames(TemporaryBase(Target), Path, [&self](const std::string& name) {
                   return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
               }) >= 0;
    }

    // A new file: the body still without a name gets the target's own name at once, which saves a
    // temporary name and a rename. False when something else took the name meanwhile.
    bool LinkAsTarget() {
        const std::string self = "/proc/self/fd/" + std::to_string(Fd);
        return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, Target.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }

    int CommitBeside() {
        FileSetDate(Fd, Date); // a failure leaves the time of writing
        struct stat old {};
        if (stat(Target.c_str(), &old) == 0)
            fchmod(Fd, old.st_mode & 07777); // a player's executable stays executable
        else if (Path.empty() && LinkAsTarget()) {
            const int error = CloseBody();
            if (error != 0)
                unlink(Target.c_str()); // no file was there before, and this one may be incomplete
            return error;
        }
        if (Path.empty() && !LinkAnonymous())
            return errno;
        if (const int error = CloseBody())
            return error;
        return rename(Path.c_str(), Target.c_str()) == 0 ? 0 : errno;
    }

    int CloseBody() {
        const int fd = Fd;
        Fd = -1;
        return close(fd) == 0 ? 0 : errno;
    }

    // Copies the waiting body into the target; its space is taken first, so a body that does not fit
    // leaves the old content as it was.
    void CommitInPlace() {
        const int target = open(Target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (target < 0)
            ThrowCreateError(errno);
        struct stat body {};
        int error = fstat(Fd, &body) != 0 ? errno : ReserveFileSpace(target, body.st_size);
        if (error == 0)
            error = CopyContents(Fd, target);
        if (error == 0)
            FileSetDate(target, Date);
        if (close(target) != 0 && error == 0)
            error = errno;
        if (error != 0)
            ThrowWriteError(error);
    }
};

TReplacementFile::TReplacementFile(const std::string& fileName, TInUse inUse)
    : FImpl(std::make_unique<TImpl>()) {
    TImpl& f = *FImpl;
    f.FileName = fileName;
    f.InUse = inUse;
    int error = 0;
    f.Target = FollowLinks(NativePath(fileName), error);
    if (error == 0)
        error = ReplaceError(f.Target);
    if (error != 0)
        f.ThrowCreateError(error);
    error = f.OpenBeside();
    if (error == EACCES && access(f.Target.c_str(), W_OK) == 0) {
        // A shared install where only the files were made writable.
        f.Fd = PrivateTemporaryFile();
        f.InPlace = f.Fd >= 0;
        error = f.Fd >= 0 ? 0 : errno;
    }
    if (error != 0)
        f.ThrowCreateError(error);
}

TReplacementFile::~TReplacementFile() {
    if (FImpl->Fd >= 0)
        close(FImpl->Fd);
    if (!FImpl->Committed && !FImpl->Path.empty())
        unlink(FImpl->Path.c_str());
}

void TReplacementFile::Write(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(FImpl->Fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            FImpl->ThrowWriteError(errno);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void TReplacementFile::SetDate(TDosDateTime value) {
    FImpl->Date = value;
}

void TReplacementFile::Commit() {
    if (FImpl->InPlace)
        FImpl->CommitInPlace();
    else if (const int error = FImpl->CommitBeside(); error != 0)
        FImpl->ThrowCreateError(error);
    FImpl->Committed = true;
}

} // namespace tavik
