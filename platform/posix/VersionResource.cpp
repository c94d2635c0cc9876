#include "platform/VersionResource.h"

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

constexpr uint32_t RtVersion = 16;
constexpr uint32_t FixedFileInfoSignature = 0xFEEF04BD;
constexpr uint32_t SubdirectoryFlag = 0x80000000u;
constexpr std::size_t SectionHeaderSize = 40;
// wLength, wValueLength, wType, L"VS_VERSION_INFO\0" (32 bytes), padding to 40, then VS_FIXEDFILEINFO.
constexpr std::size_t FixedInfoOffset = 40;
constexpr std::size_t FixedInfoSize = 52;

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct TSectionMap {
    uint32_t VirtualAddress, RawSize, RawOffset;
};

// Reads the few parts of an image the version needs; every read is checked against the file's size.
class TImageReader {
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
    std::string FileVersion();

private:
    void ReadFirstBlock();
    bool Read(uint64_t offset, void* buffer, std::size_t length) const;
    bool ReadFile(uint64_t offset, void* buffer, std::size_t length) const;
    bool ReadSectionTable();
    std::optional<uint64_t> RvaToOffset(uint64_t rva, uint64_t length) const;
    bool ReadResource(uint32_t offset, void* buffer, uint32_t length) const;
    std::optional<uint32_t> DirectoryEntry(uint32_t directory, bool wantVersionType) const;
    std::string VersionFromBlock(uint32_t rva, uint32_t size) const;

    int FFd = -1;
    bool FRegular = false;
    uint64_t FSize = 0;
    std::vector<TSectionMap> FSections;
    uint32_t FResourceRva = 0, FResourceSize = 0;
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

// DOS header, PE signature, COFF header, optional header (PE32 or PE32+) and the section table.
bool TImageReader::ReadSectionTable() {
    std::array<uint8_t, 64> dos{};
    if (!Read(0, dos.data(), dos.size()) || dos[0] != 'M' || dos[1] != 'Z')
        return false;
    const uint64_t peOffset = Le32(&dos[0x3C]);
    std::array<uint8_t, 24> pe{};
    if (!Read(peOffset, pe.data(), pe.size()) || std::memcmp(pe.data(), "PE\0\0", 4) != 0)
        return false;
    const uint16_t sectionCount = Le16(&pe[6]);
    const uint16_t optionalSize = Le16(&pe[20]);
    std::array<uint8_t, 136> optional{};
    if (optionalSize < 2 || !Read(peOffset + 24, optional.data(), 2))
        return false;
    const uint16_t magic = Le16(optional.data());
    const std::size_t directories = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
    // The resource directory is entry 2 of the data directories: 8 bytes at directories + 16.
    if (directories == 0 || optionalSize < directories + 24 ||
        !Read(peOffset + 24, optional.data(), directories + 24))
        return false;
    if (Le32(&optional[directories - 4]) < 3)
        return false;
    FResourceRva = Le32(&optional[directories + 16]);
    FResourceSize = Le32(&optional[directories + 20]);
    if (FResourceRva == 0 || FResourceSize == 0 || sectionCount == 0)
        return false;
    std::vector<uint8_t> table(std::size_t{sectionCount} * SectionHeaderSize);
    if (!Read(peOffset + 24 + optionalSize, table.data(), table.size()))
        return false;
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const uint8_t* header = &table[i * SectionHeaderSize];
        FSections.push_back({Le32(header + 12), Le32(header + 16), Le32(header + 20)});
    }
    return true;
}

// The file offset of Length bytes at Rva, when a section holds all of them in the file.
std::optional<uint64_t> TImageReader::RvaToOffset(uint64_t rva, uint64_t length) const {
    for (const TSectionMap& section : FSections) {
        if (rva < section.VirtualAddress)
            continue;
        const uint64_t within = rva - section.VirtualAddress;
        if (within + length <= section.RawSize)
            return uint64_t{section.RawOffset} + within;
    }
    return std::nullopt;
}

// Reads Length bytes at Offset from the start of the resource data, which must hold them.
bool TImageReader::ReadResource(uint32_t offset, void* buffer, uint32_t length) const {
    if (offset > FResourceSize || length > FResourceSize - offset)
        return false;
    const std::optional<uint64_t> file = RvaToOffset(uint64_t{FResourceRva} + offset, length);
    return file.has_value() && Read(*file, buffer, length);
}

// The OffsetToData of the entry of the resource directory at Directory: the one with the id RT_VERSION
// when wantVersionType, else the first entry.
std::optional<uint32_t> TImageReader::DirectoryEntry(uint32_t directory, bool wantVersionType) const {
    std::array<uint8_t, 16> header{};
    if (!ReadResource(directory, header.data(), header.size()))
        return std::nullopt;
    const uint32_t count = uint32_t{Le16(&header[12])} + Le16(&header[14]);
    if (count == 0)
        return std::nullopt;
    std::vector<uint8_t> entries(std::size_t{count} * 8);
    if (!ReadResource(directory + 16, entries.data(), static_cast<uint32_t>(entries.size())))
        return std::nullopt;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t name = Le32(&entries[i * 8]);
        if (!wantVersionType || name == RtVersion)
            return Le32(&entries[i * 8 + 4]);
    }
    return std::nullopt;
}

std::string TImageReader::VersionFromBlock(uint32_t rva, uint32_t size) const {
    constexpr std::size_t blockSize = FixedInfoOffset + FixedInfoSize;
    std::array<uint8_t, blockSize> block{};
    const std::optional<uint64_t> offset = RvaToOffset(rva, blockSize);
    if (size < blockSize || !offset || !Read(*offset, block.data(), block.size()))
        return {};
    const uint16_t length = Le16(&block[0]), valueLength = Le16(&block[2]);
    if (length < blockSize || length > size || valueLength < FixedInfoSize)
        return {};
    static const char key[] = "VS_VERSION_INFO";
    for (std::size_t i = 0; i < sizeof key; ++i)
        if (Le16(&block[6 + 2 * i]) != static_cast<uint8_t>(key[i]))
            return {};
    const uint8_t* fixed = &block[FixedInfoOffset];
    if (Le32(fixed) != FixedFileInfoSignature)
        return {};
    const uint32_t ms = Le32(fixed + 8), ls = Le32(fixed + 12);
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
    return text;
}

// Type RT_VERSION, its first name, that name's first language: three levels, never more.
std::string TImageReader::FileVersion() {
    if (FSize == 0 || !ReadSectionTable())
        return {};
    const std::optional<uint32_t> type = DirectoryEntry(0, true);
    if (!type || !(*type & SubdirectoryFlag))
        return {};
    const std::optional<uint32_t> name = DirectoryEntry(*type & ~SubdirectoryFlag, false);
    if (!name || !(*name & SubdirectoryFlag))
        return {};
    const std::optional<uint32_t> language = DirectoryEntry(*name & ~SubdirectoryFlag, false);
    if (!language || (*language & SubdirectoryFlag))
        return {};
    std::array<uint8_t, 16> data{};
    if (!ReadResource(*language, data.data(), data.size()))
        return {};
    return VersionFromBlock(Le32(&data[0]), Le32(&data[4]));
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
