/*
 * Takes a snapshot of a regular file's size, times and identity from a single fstatat call,
 * without opening the file. Both public functions go through StampAt and differ only in where a
 * relative path starts: at an open directory or at the current one.
 */
#include "platform/FileStamp.h"

#include "platform/posix/Native.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tavik {

namespace {

std::optional<TFileStamp> StampAt(int at, const std::string& path) {
    struct stat info {};
    // Flag 0 follows symbolic links, so the stamp describes the target; a folder, a device or a
    // dangling link gives nullopt.
    if (fstatat(at, path.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    TFileStamp stamp;
    stamp.Size = static_cast<uint64_t>(info.st_size);
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
    stamp.WriteTime = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.ChangeTime = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.Volume = static_cast<uint64_t>(info.st_dev);
    stamp.Index = static_cast<uint64_t>(info.st_ino);
    return stamp;
}

} // namespace

std::optional<TFileStamp> StampRegularFileAt(const TDirectoryHandle& directory,
                                             const std::string& relativeNativePath) {
    return StampAt(directory.IsOpen() ? directory.Native().Fd : AT_FDCWD, relativeNativePath);
}

std::optional<TFileStamp> StampRegularFile(const std::string& nativePath) {
    return StampAt(AT_FDCWD, nativePath);
}

} // namespace tavik
