#include "platform/PeVersion.h"

#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace tavik {
namespace {

constexpr uint16_t RtVersion = 16;
constexpr uint16_t VersionInfoId = 1;
constexpr uint32_t SubdirectoryFlag = 0x80000000u;
constexpr std::size_t SectionHeaderSize = 40;
constexpr std::size_t DirectoryHeaderSize = 16;
constexpr std::size_t EntrySize = 8;

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct TSection {
    uint32_t VirtualAddress, RawSize, RawOffset;
};

class TVersionReader {
public:
    explicit TVersionReader(const TImageBytes& image) : FImage(image) {}
    std::string FileVersion(uint16_t userLanguage);

private:
    bool ReadHeaders();
    const TSection* SectionOf(uint32_t rva) const;
    std::optional<uint64_t> RvaToOffset(uint32_t rva) const;
    std::optional<uint32_t> FindById(uint32_t directory, uint16_t id, bool wantDirectory) const;
    std::optional<uint32_t> FindFirst(uint32_t directory, bool wantDirectory) const;
    std::optional<uint32_t> FindLanguage(uint32_t directory, uint16_t userLanguage) const;
    // Reads a directory's entries into FBytes.
    bool ReadEntries(uint32_t directory, uint16_t& named, uint16_t& ids) const;
    std::string VersionFromData(uint32_t dataEntry) const;

    const TImageBytes& FImage;
    uint64_t FResourceRoot = 0; // file offset of the root directory
    uint32_t FSizeOfHeaders = 0;
    std::vector<TSection> FSections;
    // The bytes of the part being examined: one buffer for the whole image, as a scan reads thousands.
    mutable std::vector<uint8_t> FBytes;
};

// The loader's checks: the DOS and PE signatures, a known optional header with a resource directory.
bool TVersionReader::ReadHeaders() {
    std::array<uint8_t, 64> dos{};
    if (!FImage.Read(0, dos.data(), dos.size()) || dos[0] != 'M' || dos[1] != 'Z')
        return false;
    const uint64_t pe = Le32(&dos[0x3C]);
    std::array<uint8_t, 24 + 112 + 24> headers{};
    if (!FImage.Read(pe, headers.data(), 26) || Le32(headers.data()) != 0x00004550u)
        return false;
    const uint16_t magic = Le16(&headers[24]);
    const std::size_t directories = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
    if (directories == 0 || !FImage.Read(pe, headers.data(), 24 + directories + 24))
        return false;
    const uint8_t* optional = &headers[24];
    if (Le32(optional + directories - 4) <= 2)
        return false;
    const uint32_t resourceRva = Le32(optional + directories + 16);
    const uint32_t resourceSize = Le32(optional + directories + 20);
    FSizeOfHeaders = Le32(optional + 60);
    const uint16_t sectionCount = Le16(&headers[6]);
    FBytes.resize(std::size_t{sectionCount} * SectionHeaderSize);
    if (!FImage.Read(pe + 24 + Le16(&headers[20]), FBytes.data(), FBytes.size()))
        return false;
    FSections.reserve(sectionCount);
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const uint8_t* header = &FBytes[i * SectionHeaderSize];
        FSections.push_back({Le32(header + 12), Le32(header + 16), Le32(header + 20)});
    }
    if (resourceRva == 0 || resourceSize < DirectoryHeaderSize)
        return false;
    // A resource directory inside the headers is read where it lies in the file.
    const std::optional<uint64_t> root =
        resourceRva < FSizeOfHeaders ? std::optional<uint64_t>(resourceRva) : RvaToOffset(resourceRva);
    if (!root)
        return false;
    FResourceRoot = *root;
    return true;
}

// The section whose raw data holds an address's start, as the loader finds it.
const TSection* TVersionReader::SectionOf(uint32_t rva) const {
    for (const TSection& section : FSections)
        if (rva >= section.VirtualAddress &&
            uint64_t{rva} < uint64_t{section.VirtualAddress} + section.RawSize)
            return &section;
    return nullptr;
}

std::optional<uint64_t> TVersionReader::RvaToOffset(uint32_t rva) const {
    const TSection* section = SectionOf(rva);
    if (section == nullptr)
        return std::nullopt;
    return uint64_t{section->RawOffset} + (rva - section->VirtualAddress);
}

bool TVersionReader::ReadEntries(uint32_t directory, uint16_t& named, uint16_t& ids) const {
    std::array<uint8_t, DirectoryHeaderSize> header{};
    if (!FImage.Read(FResourceRoot + directory, header.data(), header.size()))
        return false;
    named = Le16(&header[12]);
    ids = Le16(&header[14]);
    FBytes.resize((std::size_t{named} + ids) * EntrySize);
    return FImage.Read(FResourceRoot + directory + DirectoryHeaderSize, FBytes.data(), FBytes.size());
}

// The entry with an id, by the binary search the system makes over the id entries (which it expects in
// ascending order); an entry of the wrong kind ends the search.
std::optional<uint32_t> TVersionReader::FindById(uint32_t directory, uint16_t id, bool wantDirectory) const {
    uint16_t named = 0, ids = 0;
    if (!ReadEntries(directory, named, ids) || ids == 0)
        return std::nullopt;
    const std::vector<uint8_t>& entries = FBytes;
    int low = named, high = named + ids - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const uint8_t* entry = &entries[static_cast<std::size_t>(middle) * EntrySize];
        const uint16_t entryId = Le16(entry);
        if (entryId == id) {
            const uint32_t target = Le32(entry + 4);
            if (((target & SubdirectoryFlag) != 0) != wantDirectory)
                return std::nullopt;
            return target & ~SubdirectoryFlag;
        }
        if (entryId > id)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return std::nullopt;
}

// The first entry, named or not, of the wanted kind.
std::optional<uint32_t> TVersionReader::FindFirst(uint32_t directory, bool wantDirectory) const {
    uint16_t named = 0, ids = 0;
    if (!ReadEntries(directory, named, ids))
        return std::nullopt;
    const std::vector<uint8_t>& entries = FBytes;
    for (std::size_t i = 0; i < std::size_t{named} + ids; ++i) {
        const uint32_t target = Le32(&entries[i * EntrySize + 4]);
        if (((target & SubdirectoryFlag) != 0) == wantDirectory)
            return target & ~SubdirectoryFlag;
    }
    return std::nullopt;
}

std::optional<uint32_t> TVersionReader::FindLanguage(uint32_t directory, uint16_t userLanguage) const {
    const uint16_t primaryOfUser = userLanguage & 0x3FF;
    for (const uint16_t language : {uint16_t{0}, userLanguage, primaryOfUser, UsEnglish})
        if (const std::optional<uint32_t> entry = FindById(directory, language, false))
            return entry;
    return FindFirst(directory, false);
}

// The API copies the resource's bytes and looks for the value after the block's key: a 32-bit block
// (the byte at 4, the low byte of wType, below a blank) has a UTF-16 key at 6, a 16-bit one a byte key
// at 4; the value starts at the next multiple of four. Neither key nor signature nor lengths count.
std::string TVersionReader::VersionFromData(uint32_t dataEntry) const {
    std::array<uint8_t, 8> entry{};
    if (!FImage.Read(FResourceRoot + dataEntry, entry.data(), entry.size()))
        return {};
    const uint32_t size = Le32(&entry[4]);
    const TSection* section = SectionOf(Le32(&entry[0]));
    // The system maps a section whole: an image cut short anywhere in the section holding the version
    // block has none.
    if (section == nullptr || uint64_t{section->RawOffset} + section->RawSize > FImage.Size())
        return {};
    const uint64_t offset = section->RawOffset + (Le32(&entry[0]) - section->VirtualAddress);
    if (size > FImage.Size() || offset > FImage.Size() - size)
        return {};
    std::vector<uint8_t>& data = FBytes;
    data.resize(size);
    if (!FImage.Read(offset, data.data(), data.size()) || size < 6)
        return {};
    const bool wide = data[4] < ' ';
    std::size_t key = wide ? 6 : 4;
    const std::size_t step = wide ? 2 : 1;
    while (key + step <= size && (data[key] != 0 || (wide && data[key + 1] != 0)))
        key += step;
    const std::size_t value = (key + step + 3) / 4 * 4;
    if (key + step > size || value + 16 > size)
        return {};
    const uint32_t ms = Le32(&data[value + 8]), ls = Le32(&data[value + 12]);
    char text[24]; // four numbers of at most five digits and three dots
    char* end = text;
    for (const uint32_t part : {ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF}) {
        if (end != text)
            *end++ = '.';
        end = std::to_chars(end, text + sizeof text, part).ptr;
    }
    return std::string(text, end);
}

std::string TVersionReader::FileVersion(uint16_t userLanguage) {
    if (!ReadHeaders())
        return {};
    const std::optional<uint32_t> type = FindById(0, RtVersion, true);
    const std::optional<uint32_t> name = type ? FindById(*type, VersionInfoId, true) : std::nullopt;
    const std::optional<uint32_t> language = name ? FindLanguage(*name, userLanguage) : std::nullopt;
    return language ? VersionFromData(*language) : std::string();
}

} // namespace

std::string ImageFileVersion(const TImageBytes& image, uint16_t userLanguage) {
    try {
        return TVersionReader(image).FileVersion(userLanguage);
    } catch (...) {
        // Only allocation can fail here; a version that cannot be read is no version.
        return {};
    }
}

} // namespace tavik
