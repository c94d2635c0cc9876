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

    // Known once the version is read: an image the system had to be asked about may turn out a device.
    bool IsRegularFile() const { return FRegular; }
    std::string FileVersion() const { return FSizeKnown && FSize == 0 ? std::string() : ImageFileVersion(*this); }
    uint64_t Size() const override;
    bool Read(uint64_t offset, void* buffer, std::size_t length) const override;

private:
    void ReadFirstBlock();
    bool AskSize() const;
    bool ReadWindow(uint64_t start) const;
    bool ReadFile(uint64_t offset, void* buffer, std::size_t length) const;

    int FFd = -1;
    mutable bool FRegular = false;
    // The size is learnt from a read that ends short, or asked of the system when a check needs it
    // before any read did: most images need one fstat fewer.
    mutable bool FSizeKnown = false;
    mutable uint64_t FSize = 0;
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
    FWindowOffset = 0;
    FWindowSize = size;
    if (size == 0) {
        if (!AskSize())
            return;
    } else if (size < FWindow.size() || !image) {
        // A short first read is the whole file; a full one of a non-image is never read further.
        FSize = size;
        FSizeKnown = true;
    }
    FRegular = true;
}

bool TImageReader::AskSize() const {
    struct stat info {};
    if (fstat(FFd, &info) != 0 || !S_ISREG(info.st_mode)) {
        FRegular = false;
        FSize = 0;
    } else {
        FSize = static_cast<uint64_t>(info.st_size);
    }
    FSizeKnown = true;
    return FRegular;
}

uint64_t TImageReader::Size() const {
    if (!FSizeKnown)
        AskSize();
    return FSize;
}

bool TImageReader::Read(uint64_t offset, void* buffer, std::size_t length) const {
    if (FFd < 0 || !FRegular)
        return false;
    if (FSizeKnown && (offset > FSize || length > FSize - offset))
        return false;
    // An empty directory asks for nothing, and may hand over no buffer at all.
    if (length == 0)
        return FSizeKnown || (AskSize() && offset <= FSize);
    const auto inWindow = [&] {
        return offset >= FWindowOffset && offset - FWindowOffset <= FWindowSize &&
               length <= FWindowSize - (offset - FWindowOffset);
    };
    if (length > FWindow.size())
        return (FSizeKnown || (AskSize() && offset <= FSize && length <= FSize - offset)) &&
               ReadFile(offset, buffer, length);
    // The parts of a resource section lie after its root, so a block is read onwards from the first
    // byte asked for; near the end of the file that read also tells the file's size.
    if (!inWindow() && (!ReadWindow(offset) || !inWindow()))
        return false;
    std::memcpy(buffer, FWindow.data() + (offset - FWindowOffset), length);
    return true;
}

// Fills the window from Start up to its size or the end of the file, whichever comes first.
bool TImageReader::ReadWindow(uint64_t start) const {
    FWindowSize = 0;
    if (FSizeKnown && start > FSize)
        return false;
    const std::size_t wanted =
        FSizeKnown ? static_cast<std::size_t>(std::min<uint64_t>(FWindow.size(), FSize - start)) : FWindow.size();
    // A regular file reads short only at its end, so one short read ends the block.
    std::size_t got = 0;
    while (got < wanted) {
        const ssize_t count = pread(FFd, FWindow.data() + got, wanted - got, static_cast<off_t>(start + got));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        got += static_cast<std::size_t>(count);
        if (count == 0 || !FSizeKnown)
            break;
    }
    if (!FSizeKnown && got < wanted) {
        // A read that ends inside the file names its size; one that starts past the end does not.
        if (got > 0) {
            FSize = start + got;
            FSizeKnown = true;
        } else if (!AskSize()) {
            return false;
        }
    } else if (got < wanted) {
        return false; // shorter than it was
    }
    FWindowOffset = start;
    FWindowSize = got;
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
        std::string version = image.FileVersion();
        if (!image.IsRegularFile())
            return std::nullopt;
        return version;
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
