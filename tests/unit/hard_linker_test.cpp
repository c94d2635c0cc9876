// THardLinker: links from and into folders that change from file to file (it keeps the last ones open),
// and says false where no link can be made, so the caller copies.
#include "common/TempDir.h"
#include "platform/HardLinker.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(HardLinker, LinksFromAndIntoChangingFoldersAndRefusesWhatCannotBe) {
    tavik::test::TTempDir dir;
    for (const char* folder : {"tree/a", "tree/a/c", "tree/b", "out/a", "out/a/c", "out/b"})
        fs::create_directories(dir.File(folder));
    // Back and forth between folders, and a folder below one just used.
    const char* const names[] = {"a/1", "b/2", "a/3", "a/c/4", "a/5"};
    for (const char* name : names)
        dir.Write(std::string("tree/") + name, name);
    tavik::THardLinker linker;
    for (const char* name : names)
        EXPECT_TRUE(linker.Link(dir.File(std::string("tree/") + name), dir.File(std::string("out/") + name)))
            << name;
    for (const char* name : names)
        EXPECT_EQ(dir.Read(std::string("out/") + name), name);

    EXPECT_FALSE(linker.Link(dir.File("tree/a/missing"), dir.File("out/a/missing")));
    EXPECT_FALSE(linker.Link(dir.File("tree/b/2"), dir.File("out/a/1"))) << "the target exists";
    EXPECT_EQ(dir.Read("out/a/1"), "a/1");
    EXPECT_FALSE(linker.Link(dir.File("tree/a/1"), dir.File("out/none/1"))) << "no such folder";
    EXPECT_FALSE(fs::exists(dir.File("out/none")));
}

} // namespace
