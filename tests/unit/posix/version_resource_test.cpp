// The PE version-resource reader: real images from mingw-w64, and truncated or corrupted copies of them.
#include "common/PeTable.h"
#include "common/TempDir.h"
#include "platform/VersionResource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik {
namespace {

std::string Fixture(const std::string& name) {
    return std::string(TAVIK_PE_FIXTURES_DIR "/") + name;
}

// Throws when the file cannot be opened, so a fixture that was not built fails the test instead of
// passing for an empty image. Binary mode keeps the bytes as they are on disk, which every offset
// computed later relies on.
std::string ReadImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Works from the highest byte down, shifting the value left each time: the bytes 00 01 00 00 give
// 0x100. The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
// bits already gathered. at() throws past the end, so a wrong offset ends the test.
uint32_t Le32(const std::string& bytes, std::size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

// Overwrites four bytes and never lengthens the image: at() throws when the field would cross the
// end. The offsets taken from LayoutOf therefore stay valid after a change.
void PutLe32(std::string& bytes, std::size_t at, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<char>(value >> (8 * i));
}

void PutLe16(std::string& bytes, std::size_t at, uint16_t value) {
    bytes.at(at) = static_cast<char>(value);
    bytes.at(at + 1) = static_cast<char>(value >> 8);
}

// Where the fields a corruption aims at lie in an image, found the way a loader finds them.
struct TLayout {
    // All are offsets from the start of the file, not addresses in the loaded image, so they can
    // be handed straight to Le32 and the Put functions.
    std::size_t Pe, Optional, Directories, SectionTable, ResourceHeader, ResourceRoot, VersionType,
        VersionBlock;
};

// Needs an intact image that has a .rsrc section and a version resource. The two search loops have
// no count of their own to stop at, so without a match they run until the string access throws.
// That is why the tests call it on the untouched fixture and corrupt a copy afterwards.
TLayout LayoutOf(const std::string& image) {
    TLayout layout{};
    layout.Pe = Le32(image, 0x3C);
    // The optional header follows the 4-byte PE signature and the 20-byte file header.
    layout.Optional = layout.Pe + 24;
    const bool pe32 = static_cast<unsigned char>(image.at(layout.Optional)) == 0x0B &&
                      static_cast<unsigned char>(image.at(layout.Optional + 1)) == 0x01;
    // The data directories start 96 bytes into a PE32 optional header and 112 bytes into a PE32+
    // one, whose address fields are wider. The 4 bytes just before them hold the number of
    // directories.
    layout.Directories = layout.Optional + (pe32 ? 96 : 112);
    const std::size_t optionalSize = static_cast<unsigned char>(image.at(layout.Pe + 20)) |
                                     static_cast<unsigned char>(image.at(layout.Pe + 21)) << 8;
    layout.SectionTable = layout.Optional + optionalSize;
    layout.ResourceHeader = layout.SectionTable;
    // Section headers are 40 bytes each and begin with the name, so stepping by 40 compares name
    // after name.
    while (image.compare(layout.ResourceHeader, 5, ".rsrc") != 0)
        layout.ResourceHeader += 40;
    layout.ResourceRoot = Le32(image, layout.ResourceHeader + 20);
    // A resource directory has a 16-byte header followed by 8-byte entries, each an id and an
    // offset. The loop below walks the root's entries until it meets id 16, the version type.
    layout.VersionType = layout.ResourceRoot + 16;
    while (Le32(image, layout.VersionType) != 16)
        layout.VersionType += 8;
    // The search is for the signature of the fixed information, 0xFEEF04BD in little-endian order.
    // It lies 40 bytes into the block: three 2-byte fields make 6, the key VS_VERSION_INFO with
    // its terminator takes 32 in UTF-16, and 2 bytes pad the 38 to a multiple of four.
    layout.VersionBlock = image.find("\xBD\x04\xEF\xFE") - 40;
    return layout;
}

// Reuses one file name, so each call replaces the image of the call before.
std::string VersionOfBytes(const test::TTempDir& dir, const std::string& bytes) {
    dir.Write("image.exe", bytes);
    return ReadFileVersion(dir.File("image.exe"));
}

TEST(VersionResource, ReadsTheFileVersionOfRealImages) {
    test::TTempDir dir;
    dir.Write("readme.txt", "MZ is how this text starts, but it is no image\r\n");
    dir.Write("empty.exe", "");
    // The text file begins with MZ, so it gets past a check of the first two bytes and has to be
    // turned down by a later one. The 65535 parts are the largest a 16-bit version field holds and
    // would show a signed read.
    const struct {
        std::string Path, Expected;
    } cases[] = {
        {Fixture("version-1205.exe"), "1.2.0.5"}, // product version 9.8.7.6 is not used
        {Fixture("version32.exe"), "65535.0.65535.1"},
        {Fixture("no-version.exe"), ""},
        {Fixture("strings-only.exe"), ""},
        {dir.File("readme.txt"), ""},
        {dir.File("empty.exe"), ""},
        {dir.File("missing.exe"), ""},
        {dir.Path(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadFileVersion(c.Path), c.Expected) << c.Path;
}

// Presence and version from one open: only a regular file (a link to one counts) is present.
TEST(VersionResource, RegularFileVersionTellsPresence) {
    test::TTempDir dir;
    dir.Write("data.dat", "no image");
    ASSERT_EQ(symlink(Fixture("version-1205.exe").c_str(), dir.File("link.exe").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    // An empty string means a regular file without a readable version, nullopt that no regular
    // file is there. data.dat and missing.exe differ in just this.
    const struct {
        std::string Path;
        std::optional<std::string> Expected;
    } cases[] = {
        {Fixture("version-1205.exe"), "1.2.0.5"},
        {dir.File("link.exe"), "1.2.0.5"},
        {dir.File("data.dat"), ""},
        {dir.File("missing.exe"), std::nullopt},
        {dir.Path(), std::nullopt},
        {dir.File("pipe"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadRegularFileVersion(c.Path), c.Expected) << c.Path;
}

// Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does here,
// so a reader that opens it the plain way would hang the test rather than fail it.
TEST(VersionResource, FifoIsNoImageAndDoesNotBlock) {
    test::TTempDir dir;
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    EXPECT_EQ(ReadFileVersion(dir.File("pipe")), "");
}

TEST(VersionResource, EveryTruncationReadsNothingOrTheVersion) {
    test::TTempDir dir;
    for (const std::string name : {"version32.exe", "version-1205.exe"}) {
        const std::string image = ReadImage(Fixture(name));
        const std::string expected = ReadFileVersion(Fixture(name));
        // The version needs the block up to the end of its fixed information: 40 bytes before it
        // and 52 bytes of its own make 92. Any file cut shorter than this must give nothing.
        const std::size_t versionEnd = LayoutOf(image).VersionBlock + 92;
        const std::string path = dir.File(name);
        dir.Write(name, image);
        // Shorten one byte at a time: once the version is gone, it must stay gone.
        bool gone = false;
        // The test compares before it decrements, so an image of 3 bytes is read at lengths 2, 1
        // and 0. Going downwards matters: truncate can only drop bytes here, and a longer length
        // would be filled with zeros instead of the image.
        for (std::size_t length = image.size(); length-- > 0;) {
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(length)), 0);
            const std::string version = ReadFileVersion(path);
            // The file reader learns the size from its reads where it can: it must see what a reader
            // holding the whole file sees.
            ASSERT_EQ(version, ImageFileVersion(test::TMemoryImage(path))) << name << " cut at " << length;
            // From versionEnd upwards either answer is allowed, since the cut may have damaged
            // something else the reader insists on. A wrong version is not.
            if (length < versionEnd || gone)
                ASSERT_EQ(version, "") << name << " cut at " << length;
            else
                ASSERT_TRUE(version.empty() || version == expected) << name << " cut at " << length;
            // Once set it stays set, so a version that came back at a shorter length would fail
            // the check above.
            gone = gone || version.empty();
        }
    }
}

// Every generated image, and the same with 64 KiB appended (so no read ends at the end of the file),
// reads the same from a file as from memory.
TEST(VersionResource, FileReaderAgreesWithTheWholeImageInMemory) {
    test::TTempDir dir;
    const std::string tail(64 * 1024, '\0');
    std::size_t images = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TAVIK_PE_TABLE_DIR)) {
        if (entry.path().extension() != ".exe")
            continue;
        ++images;
        const std::string image = ReadImage(entry.path().string());
        // The plain image makes reads meet the end of the file; the one with the tail does not,
        // which covers both ways a file reader can learn how much there is.
        for (const std::string& bytes : {image, image + tail}) {
            dir.Write("image.exe", bytes);
            const std::string path = dir.File("image.exe");
            const std::string expected = ImageFileVersion(test::TMemoryImage(path));
            EXPECT_EQ(ReadFileVersion(path), expected) << entry.path().filename() << " " << bytes.size();
            EXPECT_EQ(ReadRegularFileVersion(path), expected) << entry.path().filename() << " " << bytes.size();
        }
    }
    // Guards against passing with nothing compared, as would happen if the directory held no .exe
    // files.
    EXPECT_GT(images, 100u);
}

TEST(VersionResource, CorruptedFieldsReadNothing) {
    test::TTempDir dir;
    for (const std::string name : {"version32.exe", "version-1205.exe"}) {
        const std::string image = ReadImage(Fixture(name));
        const TLayout at = LayoutOf(image);
        // One field per case, with offsets from the untouched image. Two data directories, for
        // instance, hide the resource directory, which is the third. In a type entry the high bit
        // of the offset marks a subdirectory: 0x18 lacks it and so is a leaf, while 0x80000000
        // leads back to the root itself.
        const struct {
            const char* What;
            std::size_t Offset;
            uint32_t Value;
            int Width;
        } cases[] = {
            {"DOS magic", 0, 'Z', 2},
            {"e_lfanew past the end", 0x3C, 0xFFFFFFF0u, 4},
            {"e_lfanew at the end", 0x3C, static_cast<uint32_t>(image.size() - 4), 4},
            {"PE signature", at.Pe, 0x00004550u + 1, 4},
            {"no sections", at.Pe + 6, 0, 2},
            {"optional header too small", at.Pe + 20, 64, 2},
            {"unknown optional magic", at.Optional, 0x10C, 2},
            {"two data directories", at.Directories - 4, 2, 4},
            {"resource RVA out of range", at.Directories + 16, 0xFFFFFF00u, 4},
            {"resource size zero", at.Directories + 20, 0, 4},
            {"resource size too small", at.Directories + 20, 12, 4},
            {"resource section raw offset huge", at.ResourceHeader + 20, 0xFFFFFFF0u, 4},
            {"resource section raw size too small", at.ResourceHeader + 16, 8, 4},
            {"resource section moved away", at.ResourceHeader + 12, 0x7FFF0000u, 4},
            {"version type is a leaf", at.VersionType + 4, 0x18, 4},
            {"version type points at the root", at.VersionType + 4, 0x80000000u, 4},
            {"version type far outside", at.VersionType + 4, 0xFFFFFFFFu, 4},
            {"version type id changed", at.VersionType, 17, 4},
            {"type directory without entries", at.ResourceRoot + 12, 0, 4},
        };
        for (const auto& c : cases) {
            // Starts from a fresh copy, so each case has one damaged field and cannot pass thanks
            // to an earlier one.
            std::string corrupted = image;
            if (c.Width == 2)
                PutLe16(corrupted, c.Offset, static_cast<uint16_t>(c.Value));
            else
                PutLe32(corrupted, c.Offset, c.Value);
            EXPECT_EQ(VersionOfBytes(dir, corrupted), "") << name << ": " << c.What;
        }
    }
}

// As the version API: neither the block's key nor its lengths nor the fixed information's signature count.
TEST(VersionResource, FieldsTheApiDoesNotExamineStillGiveTheVersion) {
    test::TTempDir dir;
    for (const std::string name : {"version32.exe", "version-1205.exe"}) {
        const std::string image = ReadImage(Fixture(name));
        // Comparing with the fixture's own result would also hold if both were empty;
        // ReadsTheFileVersionOfRealImages pins the actual versions of these two files.
        const std::string expected = ReadFileVersion(Fixture(name));
        const TLayout at = LayoutOf(image);
        // The block begins with its length, the value's length and a type, 2 bytes each, then the
        // key at offset 6. The signature value differs from the real one in its last bit.
        const struct {
            const char* What;
            std::size_t Offset;
            uint32_t Value;
            int Width;
        } cases[] = {
            {"block length zero", at.VersionBlock, 0, 2},
            {"value length zero", at.VersionBlock + 2, 0, 2},
            {"key misspelt", at.VersionBlock + 6, 'W', 2},
            {"fixed info signature", at.VersionBlock + 40, 0xFEEF04BCu, 4},
        };
        for (const auto& c : cases) {
            std::string changed = image;
            if (c.Width == 2)
                PutLe16(changed, c.Offset, static_cast<uint16_t>(c.Value));
            else
                PutLe32(changed, c.Offset, c.Value);
            EXPECT_EQ(VersionOfBytes(dir, changed), expected) << name << ": " << c.What;
        }
    }
}

TEST(VersionResource, AnyFlippedByteNeverCrashes) {
    test::TTempDir dir;
    const std::string image = ReadImage(Fixture("version32.exe"));
    const std::string path = dir.File("image.exe");
    dir.Write("image.exe", image);
    // Kept open for the whole loop: pwrite changes one byte at a given offset without rewriting
    // the image, and the reader, which opens the file by its path, sees the change at once.
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::regex version(R"(\d+\.\d+\.\d+\.\d+)");
    // Flip each byte in place, read, and put it back.
    for (std::size_t at = 0; at < image.size(); ++at) {
        const char flipped = static_cast<char>(image[at] ^ 0xFF);
        ASSERT_EQ(pwrite(fd, &flipped, 1, static_cast<off_t>(at)), 1);
        const std::string result = ReadFileVersion(path);
        // Put back before the result is judged, so exactly one byte is wrong at any time.
        ASSERT_EQ(pwrite(fd, &image[at], 1, static_cast<off_t>(at)), 1);
        // A flip inside the version numbers rightly gives another version: 65535 with its low byte
        // inverted reads as 65280. So the form is checked, not the value.
        ASSERT_TRUE(result.empty() || std::regex_match(result, version)) << "byte " << at << ": " << result;
    }
    close(fd);
    // Shows that every byte was restored; otherwise later rounds would have run on an image with
    // several changes.
    EXPECT_EQ(ReadFileVersion(path), "65535.0.65535.1");
}

} // namespace
} // namespace tavik
