// DownloadToFile: the body is received under a temporary name beside the target and renamed over it only
// once complete, so a failed transfer leaves the old file as it was.
#include "platform/Errors.h"
#include "platform/Files.h"
#include "net/Http.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavik {
namespace {

constexpr std::size_t WriteBufferSize = 256 * 1024;

[[noreturn]] void ThrowCreateError(const std::string& fileName, int error) {
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + SysErrorMessage(error));
}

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

// A new file beside the target that is removed again unless committed. Where the file system allows, it
// has no name at all until the commit, so a process killed mid-transfer leaves nothing behind.
class TTemporaryFile {
public:
    explicit TTemporaryFile(const std::string& target) : FBase(TemporaryBase(target)) {
        // 0666 lets the umask decide the mode of a new file, as for any other created file.
        const std::string directory = DirectoryOf(target);
        FFd = open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (FFd >= 0)
            return;
        FFd = CreateNamed(O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
        FError = FFd < 0 ? errno : 0;
    }
    ~TTemporaryFile() {
        if (FFd >= 0)
            close(FFd);
        if (!FCommitted && !FPath.empty())
            unlink(FPath.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    int Fd() const { return FFd; }
    int Error() const { return FError; }
    // Closes the file and renames it over target; returns an errno value, 0 on success.
    int Commit(const std::string& target) {
        if (FPath.empty() && !LinkAnonymous())
            return errno;
        const int fd = FFd;
        FFd = -1;
        if (close(fd) != 0)
            return errno;
        if (rename(FPath.c_str(), target.c_str()) != 0)
            return errno;
        FCommitted = true;
        return 0;
    }

private:
    // Opens (flags with O_CREAT | O_EXCL) or links a fresh ".part-N" name; -1 with errno on failure.
    template <typename Create> int TryNames(Create create) {
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string path = FBase + ".part-" + std::to_string(random() % 1000000000);
            const int result = create(path);
            if (result >= 0) {
                FPath = path;
                return result;
            }
            if (errno != EEXIST)
                break;
        }
        return -1;
    }
    int CreateNamed(int flags) {
        return TryNames([flags](const std::string& path) { return open(path.c_str(), flags, 0666); });
    }
    bool LinkAnonymous() {
        const std::string self = "/proc/self/fd/" + std::to_string(FFd);
        return TryNames([&self](const std::string& path) {
                   return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
               }) >= 0;
    }

    std::string FBase;
    std::string FPath;
    int FFd = -1;
    int FError = 0;
    bool FCommitted = false;
};

// Writes the body to a file descriptor in large blocks; every write is checked.
class TFileSink : public THttpSink {
public:
    TFileSink(int fd, const std::string& fileName) : FFd(fd), FFileName(fileName) {
        FBuffer.reserve(WriteBufferSize);
    }

    void Write(const char* data, std::size_t size) override {
        if (FBuffer.size() + size > WriteBufferSize)
            Flush();
        if (size >= WriteBufferSize)
            WriteAll(data, size);
        else
            FBuffer.insert(FBuffer.end(), data, data + size);
    }

    void Flush() {
        WriteAll(FBuffer.data(), FBuffer.size());
        FBuffer.clear();
    }

private:
    void WriteAll(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = write(FFd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw Exception("Cannot write file \"" + FFileName + "\". " + SysErrorMessage(errno));
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    int FFd;
    const std::string& FFileName;
    std::vector<char> FBuffer;
};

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

} // namespace

void DownloadToFile(TIdHTTP& http, const std::string& url, const std::string& fileName,
                    uint64_t maxBodySize) {
    int error = 0;
    const std::string target = FollowLinks(NativePath(fileName), error);
    if (error == 0)
        error = ReplaceError(target);
    if (error != 0)
        ThrowCreateError(fileName, error);
    TTemporaryFile temporary(target);
    if (temporary.Error() != 0)
        ThrowCreateError(fileName, temporary.Error());

    TFileSink sink(temporary.Fd(), fileName);
    http.Get(url, sink, maxBodySize);
    sink.Flush();
    FileSetDate(temporary.Fd(), DateTimeToFileDate(http.LastModified())); // a failure leaves the time
    struct stat old {};
    if (stat(target.c_str(), &old) == 0)
        fchmod(temporary.Fd(), old.st_mode & 07777); // a player's executable stays executable
    if (const int failure = temporary.Commit(target); failure != 0)
        ThrowCreateError(fileName, failure);
}

} // namespace tavik
