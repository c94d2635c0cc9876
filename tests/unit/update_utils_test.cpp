// The free helpers of the update engine: entry fields, LastPos, directory creation, package keys.
#include "common/TempDir.h"
#include "platform/Files.h"
#include "updater/UpdateUtils.h"

#include "platform/PackagePaths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavik {
namespace {

// Checks the update engine's free helpers against tables of strings and against real directories.
// Each table row pairs raw input with the expected result, and the failure message prints the
// input so that a broken row can be found. The directory tests hand the helper a path built with
// backslashes, then look at the disk through std::filesystem, so the translation of separators is
// covered too. Tests that touch the disk each make their own TTempDir, so they share no files and
// need no order.
TEST(ManifestEntry, SplitsIntoSizeVersionLocation) {
    const struct {
        const char* Entry;
        // The whole first field has to be a number: "12k" and "1024 " both give 0, though the
        // leading blank in " 77" is accepted. "$", "0x" and "x" introduce hexadecimal, so "$10" is
        // 16.
        int64_t Size;
        const char* Version;
        // Everything after the second semicolon, so a further one stays in the text
        // ("bin/a.dll;x"). With too few semicolons the last piece is repeated: "1024" is its own
        // version and location, yet its size is 0.
        const char* Location;
    } cases[] = {
        {"1024;1.2.0.5;bin/a.dll.gz", 1024, "1.2.0.5", "bin/a.dll.gz"},
        {"1024;1.2.0.5;bin/a.dll;x", 1024, "1.2.0.5", "bin/a.dll;x"},
        {"1024;1.2.0.5", 1024, "1.2.0.5", "1.2.0.5"},
        {"1024", 0, "1024", "1024"},
        {";;a.dll", 0, "", "a.dll"},
        {"12k;1.0.0.0;a.dll", 0, "1.0.0.0", "a.dll"},
        {"1024 ;1.0.0.0 ;a.dll", 0, "1.0.0.0 ", "a.dll"},
        {"", 0, "", ""},
        {" 77;v;l", 77, "v", "l"},
        {"$10;v;l", 16, "v", "l"},
        {"-5;v;l", -5, "v", "l"},
        {"0xFFFFFFFF;v;l", -1, "v", "l"},
        {"$100000000;v;l", 0, "v", "l"}, // a hexadecimal size stays a 32-bit pattern
        {"x80000000;v;l", INT32_MIN, "v", "l"},
        // Decimal sizes take the whole signed 64-bit range: files pass 2 and 4 GiB.
        {"2147483648;v;l", 2147483648, "v", "l"},
        {"4831838208;v;l", 4831838208, "v", "l"},
        {"9223372036854775807;v;l", INT64_MAX, "v", "l"},
        {"9223372036854775808;v;l", 0, "v", "l"},
        {"-9223372036854775808;v;l", INT64_MIN, "v", "l"},
        {"-9223372036854775809;v;l", 0, "v", "l"},
        {"99999999999999999999999;v;l", 0, "v", "l"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EntrySize(c.Entry), c.Size) << c.Entry;
        EXPECT_EQ(EntryVersion(c.Entry), c.Version) << c.Entry;
        EXPECT_EQ(EntryLocation(c.Entry), c.Location) << c.Entry;
    }
}

TEST(LastPosition, FindsTheLastOccurrence) {
    const struct {
        const char* Sub;
        const char* S;
        // Counted from 1, with 0 for no match or an empty Sub. Overlapping matches count: "aa" in
        // "aaa" is found at 2.
        int Expected;
    } cases[] = {
        {"\\", "abc", 0}, {"\\", "", 0},      {"", "abc", 0},   {"\\", "a\\b\\c", 4}, {"\\", "a\\b\\", 4},
        {"\\", "\\", 1},  {"ab", "abxab", 4}, {"aa", "aaa", 2}, {"abcd", "abc", 0},   {"abc", "abc", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LastPos(c.Sub, c.S), c.Expected) << c.Sub << " in " << c.S;
}

TEST(DirectoryPath, CreatesMissingLevelsParentFirst) {
    test::TTempDir dir;
    const std::string path = dir.Path() + "one\\two\\three";
    EXPECT_TRUE(CreateDirectoryPath(path));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "one/two/three"));
}

TEST(DirectoryPath, ExistingDirectoryGivesFalseAndStaysAsItIs) {
    test::TTempDir dir;
    CreateDir(dir.File("keep"));
    dir.Write("keep/file", "x");
    // False covers an existing directory as well as a failure, so a caller cannot tell the two
    // apart by the result.
    EXPECT_FALSE(CreateDirectoryPath(dir.File("keep")));
    EXPECT_EQ(dir.Read("keep/file"), "x");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("keep")), {}), 1);
}

TEST(DirectoryPath, TrailingBackslashCreatesButReportsFalse) {
    test::TTempDir dir;
    // Both levels are made although the result is false; with a trailing backslash, false does not
    // mean that the directory is missing.
    EXPECT_FALSE(CreateDirectoryPath(dir.Path() + "a\\b\\"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "a/b"));
}

TEST(DirectoryPath, FailuresAreReportedNotThrown) {
    test::TTempDir dir;
    dir.Write("file", "x");
    // A regular file stands where a parent directory is needed, so neither lower level can be
    // made.
    EXPECT_FALSE(CreateDirectoryPath(dir.Path() + "file\\sub\\deeper"));
    EXPECT_FALSE(CreateDirectoryPath(""));
    // A long run of separators: every prefix is tried without exhausting the stack.
    EXPECT_FALSE(CreateDirectoryPath(dir.Path() + std::string(200000, '\\')));
}

TEST(PackageKey, RefusesPartsThatLeaveTheDirectory) {
    // ".." is refused everywhere; a part ending in a dot only where the system refuses such names.
    const bool trailingDotsAllowed = StaysInsideDirectory("x.");
    const struct {
        const char* Key;
        bool Expected;
    } cases[] = {
        {"client.exe", true},
        {"data\\maps\\a.map", true},
        {"data/a.pak", true},
        {"..x", true},
        {"x..", trailingDotsAllowed},
        {"a\\...\\b", trailingDotsAllowed},
        {".\\a", trailingDotsAllowed},
        {"..", false},
        {"..\\a", false},
        {"a\\..", false},
        {"a\\..\\b", false},
        {"a/../b", false},
        {"../a", false},
        {"a\\b/..", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPackageKey(c.Key), c.Expected) << '"' << c.Key << '"';
}

TEST(FileVersionString, ReadsTheResourceOfAnEnginePath) {
    test::TTempDir dir;
    CreateDir(dir.File("bin"));
    std::filesystem::copy_file(TAVIK_PE_FIXTURES_DIR "/version-1205.exe", dir.File("bin/client.exe"));
    EXPECT_EQ(GetFileVersionString(dir.Path() + "bin\\client.exe"), "1.2.0.5");
    // A missing file and a directory both give an empty string, not an exception.
    EXPECT_EQ(GetFileVersionString(dir.Path() + "bin\\missing.exe"), "");
    EXPECT_EQ(GetFileVersionString(dir.Path() + "bin"), "");
}

} // namespace
} // namespace tavik
