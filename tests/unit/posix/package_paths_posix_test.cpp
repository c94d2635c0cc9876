// Here a colon, a trailing dot or blank and a name like NUL are ordinary parts of a file name.
#include "platform/PackagePaths.h"

#include <gtest/gtest.h>

namespace tavik {
namespace {

TEST(PackagePathsPosix, OnlyDotDotIsRefused) {
    for (const char* path : {"C:x", "a:b", "NUL", "con.txt", "a.", "a ", "x..", "a\\...\\b", ".\\a", "COM1"})
        EXPECT_TRUE(StaysInsideDirectory(path)) << '"' << path << '"';
}

} // namespace
} // namespace tavik
