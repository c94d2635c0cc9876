// make --out links the release tree's files into the upload folder instead of copying them (on the
// publisher's Linux machine; Wine's file system does not count links reliably).
#include "common/PublisherRun.h"
#include "common/TempDir.h"
#include "signing/Sha256.h"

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
    // In the folder of its content's SHA-256.
    EXPECT_EQ(dir.Read("upload/files/87428fc522803d31065e7bce3cf03fe475096631e5e07bbd7a0fde60c4cf25c7/a.txt"),
              "a\n");
    EXPECT_EQ(fs::hard_link_count(dir.File("tree/files/a.txt")), 2u);
}

// A symbolic link of the tree is published as the bytes make hashed: its target's, as a hard link to the
// target, never as a link (a relative one would dangle there, an absolute one name the publisher's disk).
TEST(UploadFolderLinks, ALinkedFileIsPublishedAsItsTargetsBytes) {
    const struct {
        const char* name;
        bool absolute;
    } cases[] = {{"relative", false}, {"absolute", true}};
    const std::string Hash = tavik::ToHex(tavik::Sha256(std::string("the target's bytes\n")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tavik::test::TTempDir dir;
        dir.Put("outside/target.txt", "the target's bytes\n");
        fs::create_directories(dir.File("tree/files/sub"));
        fs::create_symlink(c.absolute ? dir.File("outside/target.txt") : "../../../outside/target.txt",
                           dir.File("tree/files/sub/linked.txt"));
        const tavik::test::TPublisherRun run =
            tavik::test::Publish({"make", "--base-url", "http://h/", "--default-version", "1", "--out",
                                  dir.File("upload"), dir.File("tree")});
        ASSERT_EQ(run.Code, 0) << run.Err;
        const std::string path = "upload/files/sub/" + Hash + "/linked.txt";
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir.File(path))));
        EXPECT_EQ(dir.Read(path), "the target's bytes\n");
        EXPECT_EQ(fs::hard_link_count(dir.File("outside/target.txt")), 2u);
        const std::string manifest = dir.Read("upload/tavik/beta/tavikversions.ini");
        EXPECT_NE(manifest.find("sub\\linked.txt=19;1;files/sub/" + Hash + "/linked.txt"), std::string::npos)
            << manifest;
    }
}

} // namespace
