// Here a backslash is an ordinary character of a file name: the engine's separators must be turned
// into "/" before any file-system call.
#include "common/TempDir.h"
#include "updater/UpdateUtils.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tavik {
namespace {

TEST(DirectoryPathPosix, BackslashesNeverReachTheFileSystem) {
    test::TTempDir dir;
    EXPECT_TRUE(CreateDirectoryPath(dir.Path() + "one\\two\\three"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "one/two/three"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "one\\two"));
}

} // namespace
} // namespace tavik
