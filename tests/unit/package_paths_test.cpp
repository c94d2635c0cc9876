// Relative paths that must never leave the package directory, on every OS (the OS's own further
// refusals are in its folder).
#include "platform/PackagePaths.h"

#include <gtest/gtest.h>

namespace tavik {
namespace {

TEST(PackagePaths, DotDotPartsLeaveTheDirectoryEverywhere) {
    const struct {
        const char* Path;
        bool Inside;
    } cases[] = {
        {"client.exe", true}, {"data\\maps\\a.map", true},
        {"data/a.pak", true}, {"..x", true},
        {"a\\..b\\c", true},  {"", true},
        {"..", false},        {"..\\a", false},
        {"a\\..", false},     {"a\\..\\b", false},
        {"a/../b", false},    {"../a", false},
        {"a\\b/..", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StaysInsideDirectory(c.Path), c.Inside) << '"' << c.Path << '"';
}

} // namespace
} // namespace tavik
