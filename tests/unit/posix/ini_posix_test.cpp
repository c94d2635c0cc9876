// Ini files where POSIX paths differ from Windows ones: ".." after a missing directory, and a file
// that exists but cannot be read.
#include "common/TempDir.h"
#include "ini/MemIniFile.h"
#include "platform/Errors.h"
#include "platform/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavik {
namespace {

using ::testing::HasSubstr;

// Here ".." is resolved by the file system, so it needs the directory before it; Windows drops both
// parts from the path text first.
TEST(IniFileWritingPosix, BackslashPathsAreEnginePaths) {
    test::TTempDir dir;
    dir.Write("MANIFEST.LST", "[General]\nBaseURL=u\n");
    TMemIniFile ini(dir.Path() + "sub\\..\\MANIFEST.LST");
    EXPECT_EQ(ini.ReadString("General", "BaseURL", ""), "") << "sub does not exist, so neither does the file";
    CreateDir(dir.File("sub"));
    TMemIniFile found(dir.Path() + "sub\\..\\MANIFEST.LST");
    EXPECT_EQ(found.ReadString("General", "BaseURL", ""), "u");
}

TEST(IniFileErrorsPosix, UnreadableFileNamesTheFile) {
    // A regular file whose read fails at offset 0.
    const std::string name = "/proc/self/mem";
    try {
        TMemIniFile ini(name);
        FAIL() << "no error";
    } catch (const EFOpenError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Cannot open file \"" + name + "\". "));
    }
}

} // namespace
} // namespace tavik
