// make --out: the folder to upload holds every file at its URL's path (a folder of its content) and the
// manifest where the client asks for it, the release tree stays byte for byte as it was, and --exclude and
// desktop litter leave files out.
#include "common/PublisherRun.h"
#include "common/TempDir.h"
#include "common/TreeSnapshot.h"
#include "ini/MemIniFile.h"
#include "publisher/Exclusions.h"
#include "signing/Sha256.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace tavik;
using tavik::test::TTempDir;

namespace {

namespace fs = std::filesystem;

using TRun = tavik::test::TPublisherRun;
using tavik::test::Publish;

class Out : public testing::Test {
protected:
    void SetUp() override {
        dir.Put("tree/files/client.exe", std::string(5000, 'c')); // compresses
        dir.Put("tree/files/data/my map #1.dat", "m\n");          // does not
        dir.Put("tree/files/Thumbs.db", "litter");
        dir.Put("tree/files/data/.DS_Store", "litter");
        dir.Put("tree/files/notes.bak", "backup");
        dir.Put("tree/extras/music/theme.ogg", "OggS\n");
        dir.Put("tree/extras/music/desktop.INI", "litter");
    }
    // Every file below folder: its relative path -> its bytes.
    std::map<std::string, std::string> Files(const std::string& folder) const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir.File(folder)))
            if (entry.is_regular_file()) {
                const std::string path = fs::relative(entry.path(), dir.File(folder)).generic_string();
                files[path] = dir.Read(folder + "/" + path);
            }
        return files;
    }
    std::vector<std::string> Args(std::vector<std::string> extra) const {
        std::vector<std::string> args = {"make",
                                         "--group",
                                         "(default)=files",
                                         "--group",
                                         "Extras=extras",
                                         "--base-url",
                                         "http://h/tavik/",
                                         "--group-base-url",
                                         "Extras=http://h/music%20box/",
                                         "--default-version",
                                         "1",
                                         "--gzip"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(dir.File("tree"));
        return args;
    }

    TTempDir dir;
};

TEST_F(Out, UploadFolderHoldsTheFilesAtTheirUrlsAndTheTreeStaysAsItWas) {
    const auto before = test::SnapshotTree(dir.File("tree"));
    // One serial for both runs: the default, the time now, may move on between them.
    const TRun run = Publish(Args({"--exclude", "*.bak", "--serial", "7", "--out", dir.File("upload")}));
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Out, "") << "the manifest is in the folder";
    EXPECT_EQ(test::SnapshotTree(dir.File("tree")), before) << "nothing written into the release tree";

    const std::string manifest = dir.Read("upload/tavik/beta/tavikversions.ini");
    TMemIniFile ini("");
    ini.SetText(manifest);
    const std::string mapHash = ini.ReadString("Hashes Group (default)", "data\\my map #1.dat", "");
    const std::string themeHash = ini.ReadString("Hashes Group Extras", "music\\theme.ogg", "");
    const std::string copyHash = ini.ReadString("Hashes Group (default)", "client.exe", "");
    // Each location is of its content: the folder is the SHA-256 of the bytes there, the last segment the
    // key's own name (with ".gz" for a copy).
    EXPECT_EQ(ini.ReadString("Group (default)", "data\\my map #1.dat", ""),
              "2;1;files/data/" + mapHash + "/my%20map%20%231.dat");
    EXPECT_EQ(ini.ReadString("Group Extras", "music\\theme.ogg", ""),
              "5;1;music/" + themeHash + "/theme.ogg");
    const std::string client = ini.ReadString("Group (default)", "client.exe", "");
    EXPECT_EQ(client.substr(client.rfind(';')), ";files/" + copyHash + "/client.exe.gz");
    for (const char* left : {"Thumbs.db", "DS_Store", "desktop.INI", "notes.bak"})
        EXPECT_EQ(manifest.find(left), std::string::npos) << left;
    EXPECT_NE(run.Err.find("make: skipped Thumbs.db (desktop litter"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("make: skipped music/desktop.INI"), std::string::npos) << run.Err;

    // Exactly what the locations name, at the paths of their URLs, the manifest live and kept, and nothing
    // else.
    const auto uploaded = Files("upload");
    std::vector<std::string> paths;
    for (const auto& [path, file] : uploaded)
        paths.push_back(path);
    EXPECT_EQ(paths, (std::vector<std::string>{"music box/music/" + themeHash + "/theme.ogg",
                                               "tavik/beta/releases/7.ini", "tavik/beta/tavikversions.ini",
                                               "tavik/files/data/" + mapHash + "/my map #1.dat",
                                               "tavik/files/" + copyHash + "/client.exe.gz"}));
    EXPECT_EQ(uploaded.at("tavik/beta/releases/7.ini"), manifest);
    // The plain files hold the tree's bytes, linked or copied (Windows and Wine may give either).
    for (const auto& [upload, tree] :
         {std::pair{"music box/music/" + themeHash + "/theme.ogg", "extras/music/theme.ogg"},
          std::pair{"tavik/files/data/" + mapHash + "/my map #1.dat", "files/data/my map #1.dat"}})
        EXPECT_EQ(uploaded.at(upload), dir.Read(std::string("tree/") + tree)) << upload;
    EXPECT_EQ(ToHex(Sha256(uploaded.at("tavik/files/" + copyHash + "/client.exe.gz"))), copyHash);
}

TEST_F(Out, UploadFolderMustBeNewOrEmptyAndAFailureLeavesNoneBehind) {
    dir.Put("full/stale.txt", "old");
    const TRun full = Publish(Args({"--out", dir.File("full")}));
    EXPECT_EQ(full.Code, 1);
    EXPECT_NE(full.Err.find("exists and is not an empty folder"), std::string::npos) << full.Err;
    EXPECT_EQ(dir.Read("full/stale.txt"), "old");
    // A failure halfway (a file without a version, found after others were placed) removes the folder.
    dir.Put("tree/extras/zz.txt", "z");
    const TRun failed = Publish({"make", "--base-url", "http://h/", "--group", "A=files", "--group",
                                 "B=extras", "--version", "client.exe=1", "--version", "data/my map #1.dat=1",
                                 "--version", "notes.bak=1", "--out", dir.File("new"), dir.File("tree")});
    EXPECT_EQ(failed.Code, 1);
    EXPECT_NE(failed.Err.find("has no version resource"), std::string::npos) << failed.Err;
    EXPECT_FALSE(fs::exists(dir.File("new")));
}

TEST(Glob, MatchesStarsAndQuestionMarks) {
    const struct {
        const char *pattern, *text;
        bool match;
    } cases[] = {
        {"*.bak", "notes.bak", true},
        {"*.bak", "notes.bak2", false},
        {"*.bak", "a/b.bak", true},
        {"data/*", "data/x/y", true},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"*.TXT", "a.txt", false},
        {"**x", "yyx", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(publish::GlobMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

} // namespace
