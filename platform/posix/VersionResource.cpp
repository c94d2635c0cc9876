#include "platform/VersionResource.h"

#include "platform/PeVersion.h"
#include "platform/posix/Native.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavik {
namespace {

// Reads the few parts of an image the version needs; every read is checked against the file's size.
class TImageReader : public TImageBytes {
public:
    explicit TImageReader(const std::string& path, int directoryFd = AT_FDCWD) {
        // Non-blocking, so that a FIFO given as a path does not hang the open.
        FFd = openat(directoryFd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (FFd >= 0)
            ReadFirstBlock();
    }
    ~TImageReader() {
        if (FFd >= 0)
            close(FFd);
    }
    TImageReader(const TImageReader&) = delete;
    TImageReader& operator=(const TImageReader&) = delete;

    bool IsRegularFile() const { return FRegular; }
    std::string FileVersion() const { return FSize == 0 ? std::string() : ImageFileVersion(*this); }
    uint64_t Size() const override { return FSize; }
    bool Read(uint64_t offset, void* buffer, std::size_t length) const override;

private:
    void ReadFirstBlock();
    bool ReadFile(uint64_t offset, void* buffer, std::size_t length) const;

    int FFd = -1;
    bool FRegular = false;
    uint64_t FSize = 0;
    // The headers and the resource parts lie close together: small reads are served from one block
    // read at a time, so an image costs a few system calls instead of a dozen.
    mutable std::array<uint8_t, 4096> FWindow; // not cleared: only bytes read into it are used
    mutable uint64_t FWindowOffset = 0;
    mutable std::size_t FWindowSize = 0;
};

// A scan opens every package file: the first block usually tells all that is needed, so the size is
// asked of the system only when an image needs it or the block leaves the kind of file open.
void TImageReader::ReadFirstBlock() {
    ssize_t count = 0;
    do
        count = pread(FFd, FWindow.data(), FWindow.size(), 0);
    while (count < 0 && errno == EINTR);
    if (count < 0)
        return; // a directory, a FIFO or a socket
    const auto size = static_cast<std::size_t>(count);
    const bool image = size >= 2 && FWindow[0] == 'M' && FWindow[1] == 'Z';
    if (size == 0 || (size == FWindow.size() && image)) {
        struct stat info {};
        if (fstat(FFd, &info) != 0 || !S_ISREG(info.st_mode))
            return;
        FSize = static_cast<uint64_t>(info.st_size);
    } else {
        // A short first read is the whole file; a full one of a non-image is never read further.
        FSize = size;
    }
    FRegular = true;
    FWindowOffset = 0;
    FWindowSize = static_cast<std::size_t>(std::min<uint64_t>(size, FSize));
}

bool TImageReader::Read(uint64_t offset, void* buffer, std::size_t length) const {
    if (FFd < 0 || offset > FSize || length > FSize - offset)
        return false;
    // An empty directory asks for nothing, and may hand over no buffer at all.
    if (length == 0)
        return true;
    const auto inWindow = [&] {
        return offset >= FWindowOffset && offset - FWindowOffset <= FWindowSize &&
               length <= FWindowSize - (offset - FWindowOffset);
    };
    if (length > FWindow.size())
        return ReadFile(offset, buffer, length);
    if (!inWindow()) {
        // Aligned when the block then still holds the whole read.
        uint64_t start = offset / FWindow.size() * FWindow.size();
        if (offset + length > start + FWindow.size())
            start = offset;
        const std::size_t size = static_cast<std::size_t>(std::min<uint64_t>(FWindow.size(), FSize - start));
        FWindowSize = 0;
        if (!ReadFile(start, FWindow.data(), size))
            return false;
        FWindowOffset = start;
        FWindowSize = size;
    }
    std::memcpy(buffer, FWindow.data() + (offset - FWindowOffset), length);
    return true;
}

bool TImageReader::ReadFile(uint64_t offset, void* buffer, std::size_t length) const {
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t count = pread(FFd, bytes, length, static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes += count;
        offset += static_cast<uint64_t>(count);
        length -= static_cast<std::size_t>(count);
    }
    return true;
}

std::optional<std::string> ReadVersionAt(int directoryFd, const std::string& relativeNativePath) {
    try {
        TImageReader image(relativeNativePath, directoryFd);
        if (!image.IsRegularFile())
            return std::nullopt;
        return image.FileVersion();
    } catch (...) {
        return std::string();
    }
}

} // namespace

std::string ReadFileVersion(const std::string& nativePath) {
    try {
        TImageReader image(nativePath);
        return image.FileVersion();
    } catch (...) {
        // Only allocation can fail here; a version that cannot be read is no version.
        return {};
    }
}

std::optional<std::string> ReadRegularFileVersion(const std::string& nativePath) {
    return ReadVersionAt(AT_FDCWD, nativePath);
}

std::optional<std::string> ReadRegularFileVersionAt(const TDirectoryHandle& directory,
                                                    const std::string& relativeNativePath) {
    return ReadVersionAt(directory.IsOpen() ? directory.Native().Fd : AT_FDCWD, relativeNativePath);
}

} // namespace tavik
