// Windows path forms that would leave the package directory or name something other than a file in it.
#include "platform/PackagePaths.h"

#include <gtest/gtest.h>

namespace tavik {
namespace {

// Fixes which path strings count as staying below the package directory on Windows, and the reason
// given for each kind of refusal. The table puts near misses beside the refused forms, so a rule
// that grows too wide fails as surely as one that is too narrow. PathRefusal is then checked with
// one path for each reason.
TEST(PackagePathsWindows, RefusesDrivesNetworkPathsDevicesStreamsAndTrailingDots) {
    const struct {
        const char* Path;
        // Device names match in either case and with any extension, so "lpt9.x.y" is refused. The
        // digit has to be 1 to 9, alone: "COM0" and "COM10" pass. Superscript digits count as
        // well, as a single byte or in UTF-8.
        bool Inside;
    } cases[] = {
        {"C:x", false},
        {"C:\\x", false},
        {"c:/x", false},
        {"\\x", true}, // one leading separator still starts at the package directory
        {"/x", true},
        {"\\data\\x.dat", true},
        {"\\\\", false},
        {"\\\\host\\share\\x", false},
        {"\\\\?\\C:\\x", false},
        {"\\\\.\\PhysicalDrive0", false},
        {"a:b", false},
        {"data\\a.pak:stream", false},
        {"CON", false},
        {"nul", false},
        {"NUL.txt", false},
        {"data\\aux.dll", false},
        {"PRN", false},
        {"COM1", false},
        {"com9.log", false},
        {"LPT1", false},
        {"lpt9.x.y", false},
        {"CON .txt", false},
        {"CONOUT$", false},
        {"COM\xB9", false},
        {"com\xC2\xB2.txt", false},
        {"COM\xC2\xBA", true},
        {"a.", false},
        {"a ", false},
        {"data.\\x", false},
        {"x..", false},
        {"a\\...\\b", false},
        {".\\a", false},
        {"COM0", true},
        {"COM10", true},
        {"CONSOLE", true},
        {"nul_", true},
        {"LPT", true},
        {"client.exe", true},
        {"data\\maps\\a.map", true},
        {"data/a.pak", true},
        {"a\\\\b", true},
        {".hidden", true},
        {"a b\\c d.txt", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StaysInsideDirectory(c.Path), c.Inside) << '"' << c.Path << '"';
}

// The transcript says why a key is passed over.
TEST(PackagePathsWindows, EachRefusalSaysWhy) {
    EXPECT_EQ(PathRefusal("a\\..\\b"), "a \"..\" part leaves the folder");
    EXPECT_EQ(PathRefusal("C:x"), "a drive or a stream (\":\")");
    EXPECT_EQ(PathRefusal("\\\\host\\x"), "a network or device path");
    EXPECT_EQ(PathRefusal("data\\nul.txt"), "a reserved device name");
    EXPECT_EQ(PathRefusal("data.\\x"), "a name ends in a dot or a blank");
    // An empty text means that the path is accepted, here despite its leading separator.
    EXPECT_EQ(PathRefusal("\\data\\x"), "");
}

} // namespace
} // namespace tavik
