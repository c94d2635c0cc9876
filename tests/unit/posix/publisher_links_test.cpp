// make --out links the release tree's files into the upload folder instead of copying them (on the
// publisher's Linux machine; Wine's file system does not count links reliably).
#include "common/PublisherRun.h"
#include "common/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(UploadFolderLinks, PlainFilesAreHardLinks) {
    tavik::test::TTempDir dir;
    fs::create_directories(dir.File("tree/files"));
    dir.Write("tree/files/a.txt", "a\n");
    const tavik::test::TPublisherRun run =
        tavik::test::Publish({"make", "--base-url", "http://h/", "--default-version", "1", "--out",
                              dir.File("upload"), dir.File("tree")});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(dir.Read("upload/files/a.txt"), "a\n");
    EXPECT_EQ(fs::hard_link_count(dir.File("tree/files/a.txt")), 2u);
}

} // namespace
