// What make --out keeps of each release and what prune takes away: the signed manifest at an address of its
// own beside the live one, and the objects that none of the releases kept names.
#include "common/Noise.h"
#include "common/CopyTree.h"
#include "common/PublisherRun.h"
#include "common/TempDir.h"
#include "delta/ChunkIndex.h"
#include "delta/ChunkManifest.h"
#include "ini/MemIniFile.h"
#include "updater/UpdateUtils.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

using namespace tavik;
using tavik::test::Noise;
using tavik::test::Publish;
using tavik::test::TTempDir;

namespace {

namespace fs = std::filesystem;

// Publishes numbered releases of one tree into a document root and checks what prune removes and
// what sign changes there. Release runs make into a folder of its own and copies the result over
// "www", so the objects of older releases pile up as on a server. Releases have to be made in
// ascending order from 1, since each later one reads the live manifest and the chunks its
// predecessor left. Object and ChunkObjects turn a kept manifest into the paths it needs, which
// the tests compare with the lines prune prints, read by Listed.
class Releases : public testing::Test {
protected:
    // Release serial of the tree, following the last one, uploaded over the document root "www".
    void Release(int serial) {
        const std::string out = "up" + std::to_string(serial);
        std::vector<std::string> args = {"make",
                                         "--base-url",
                                         "http://h/tavik/",
                                         "--default-version",
                                         std::to_string(serial),
                                         "--gzip",
                                         "--serial",
                                         std::to_string(serial),
                                         "--manifest-url",
                                         "http://h/tavik/beta/tavikversions.ini",
                                         "--out",
                                         dir.File(out)};
        // The first release has nothing to follow. Later ones take the manifest and chunks from
        // "www", so the copy at the end of the previous call must have happened.
        if (serial > 1)
            args.insert(args.end(), {"--previous", dir.File("www/tavik/beta/tavikversions.ini"),
                                     "--chunk-store", dir.File("www")});
        args.push_back(dir.File("tree"));
        const auto run = Publish(args);
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on with a document root that lacks the release.
        ASSERT_EQ(run.Code, 0) << run.Err;
        test::CopyTreeOver(dir.File(out), dir.File("www"));
    }
    std::unique_ptr<TMemIniFile> Manifest(int serial) const {
        auto ini = std::make_unique<TMemIniFile>("");
        ini->SetText(dir.Read("www/tavik/beta/releases/" + std::to_string(serial) + ".ini"));
        return ini;
    }
    // The document path of key's object in release serial.
    std::string Object(int serial, const std::string& key) const {
        return "tavik/" + EntryLocation(Manifest(serial)->ReadString("Group files", key, ""));
    }
    // The document paths of big.dat's index and chunks in release serial.
    std::set<std::string> ChunkObjects(int serial) const {
        // The reference is used unchecked, so big.dat must have a chunk index in that release. The
        // set counts a chunk that occurs twice in the file once, as it is one object on disk.
        const auto ref = delta::ReadChunkIndexRef(*Manifest(serial), "files", "big.dat");
        std::set<std::string> paths = {"tavik/" + ref->Location};
        for (const delta::TChunk& chunk :
             delta::ParseChunkIndex(dir.Read("www/tavik/" + ref->Location)).Chunks)
            paths.insert("tavik/" + delta::ChunkLocation(chunk.Hash));
        return paths;
    }
    static std::set<std::string> Listed(const std::string& out) {
        std::set<std::string> paths;
        std::istringstream lines(out);
        // The path lies between the first space and the last " (", so it may contain spaces
        // itself: "w p/q r (n)" gives "p/q r". No output gives an empty set.
        for (std::string line; std::getline(lines, line);)
            paths.insert(line.substr(line.find(' ') + 1, line.rfind(" (") - line.find(' ') - 1));
        return paths;
    }
    std::size_t FilesOfRoot() const {
        std::size_t count = 0;
        // Folders are not counted, so the removal of emptied ones does not disturb the arithmetic
        // on deleted files.
        for (const auto& entry : fs::recursive_directory_iterator(dir.File("www")))
            count += entry.is_regular_file();
        return count;
    }

    TTempDir dir;
};

// Three releases: a.txt changes each time, big.dat once (a few chunks), b.txt never.
TEST_F(Releases, PruneListsAndDeletesExactlyWhatNoneOfTheLastReleasesNames) {
    const std::string big = Noise(1536 * 1024, 3);
    dir.Put("tree/files/a.txt", "a1\n");
    dir.Put("tree/files/b.txt", std::string(3000, 'b'));
    dir.Put("tree/files/big.dat", big);
    Release(1);
    dir.Put("tree/files/a.txt", "a2\n");
    // Replaces the 5000 bytes from 700000 to 704999 and leaves the rest in place, so releases 1
    // and 2 share the chunks away from the change.
    dir.Put("tree/files/big.dat", big.substr(0, 700000) + Noise(5000, 4) + big.substr(705000));
    Release(2);
    dir.Put("tree/files/a.txt", "a3\n");
    Release(3);

    std::set<std::string> expected = {Object(1, "a.txt"), Object(1, "big.dat")};
    const std::set<std::string> second = ChunkObjects(2);
    // A chunk that release 2 still uses must survive. Release 3 needs no look of its own, because
    // big.dat did not change after release 2.
    for (const std::string& path : ChunkObjects(1))
        if (!second.count(path))
            expected.insert(path);
    ASSERT_GE(expected.size(), 4u) << "an index and a chunk or more of release 1 alone";

    const std::size_t before = FilesOfRoot();
    const auto dry = Publish({"prune", "--keep", "2", dir.File("www")});
    ASSERT_EQ(dry.Code, 0) << dry.Err;
    EXPECT_EQ(Listed(dry.Out), expected) << dry.Out;
    EXPECT_EQ(FilesOfRoot(), before) << "a dry run deletes nothing";
    EXPECT_NE(dry.Err.find("a dry run, --delete deletes them"), std::string::npos) << dry.Err;

    // Given manifests instead: release 1 and the live one keep theirs, release 2's own a.txt goes.
    const auto given =
        Publish({"prune", "--manifest", dir.File("www/tavik/beta/releases/1.ini"), dir.File("www")});
    ASSERT_EQ(given.Code, 0) << given.Err;
    // big.dat of release 2 is the same as in the live release 3, and b.txt is shared by all, which
    // leaves a.txt as the one object that only release 2 names.
    EXPECT_EQ(Listed(given.Out), std::set<std::string>{Object(2, "a.txt")}) << given.Out;

    // Run without --keep, this has to find the same set as --keep 2 and so pins the default:
    // keeping one release would also list a.txt of release 2, keeping three would list nothing.
    const auto deleted = Publish({"prune", "--delete", dir.File("www")});
    ASSERT_EQ(deleted.Code, 0) << deleted.Err;
    EXPECT_EQ(Listed(deleted.Out), expected);
    EXPECT_EQ(FilesOfRoot(), before - expected.size());
    for (const int serial : {2, 3}) {
        for (const char* key : {"a.txt", "b.txt", "big.dat"})
            EXPECT_TRUE(fs::exists(dir.File("www/" + Object(serial, key)))) << serial << key;
        for (const std::string& path : ChunkObjects(serial))
            EXPECT_TRUE(fs::exists(dir.File("www/" + path))) << path;
    }
    // The manifest of release 1 stays although its objects are gone, and the check below still
    // reads it to find the old path of a.txt.
    for (const char* manifest : {"tavikversions.ini", "releases/1.ini", "releases/2.ini", "releases/3.ini"})
        EXPECT_TRUE(fs::exists(dir.File(std::string("www/tavik/beta/") + manifest))) << manifest;
    EXPECT_FALSE(fs::exists(fs::path(dir.File("www/" + Object(1, "a.txt"))).parent_path()))
        << "the emptied folder goes too";
}

TEST_F(Releases, PruneRefusesWhenAKeptIndexIsMissingAndTouchesNothingElse) {
    dir.Put("tree/files/big.dat", Noise(1536 * 1024, 5));
    dir.Put("www/index.html", "a web site");
    dir.Put("www/tavik/files/old.txt", "published by path");
    Release(1);
    const auto unused = Publish({"prune", dir.File("www")});
    EXPECT_EQ(unused.Code, 0) << unused.Err;
    EXPECT_EQ(unused.Out, "") << "what is no object of make is never listed";
    const std::string index =
        "www/tavik/" + delta::ReadChunkIndexRef(*Manifest(1), "files", "big.dat")->Location;
    // The names of the chunks stand only in the index. Without it prune cannot tell needed chunks
    // from waste, so it has to refuse and delete nothing.
    fs::remove(dir.File(index));
    // Counted after the index was removed, so a difference later on can only come from prune.
    const std::size_t before = FilesOfRoot();
    const auto refused = Publish({"prune", "--delete", dir.File("www")});
    EXPECT_EQ(refused.Code, 1);
    EXPECT_NE(refused.Err.find("which chunks it needs cannot be told"), std::string::npos) << refused.Err;
    EXPECT_EQ(FilesOfRoot(), before);
    EXPECT_EQ(Publish({"prune", "--keep", "0", dir.File("www")}).Code, 2);
}

// sign signs the copy kept for good with the live manifest, so every published copy carries the signature.
TEST_F(Releases, SignSignsTheKeptCopyOfTheSameManifest) {
    ASSERT_EQ(Publish({"keygen", dir.File("k")}).Code, 0);
    dir.Put("tree/files/a.txt", "a\n");
    Release(1);
    const auto run = Publish({"sign", "--key", dir.File("k"), dir.File("up1/tavik/beta/tavikversions.ini")});
    ASSERT_EQ(run.Code, 0) << run.Err;
    const std::string live = dir.Read("up1/tavik/beta/tavikversions.ini");
    EXPECT_NE(live.find(";signature ed25519 "), std::string::npos);
    // sign was given only the live manifest, so equal bytes mean that it found the copy in
    // releases/ by itself and signed that too.
    EXPECT_EQ(dir.Read("up1/tavik/beta/releases/1.ini"), live);
    // A kept copy of another manifest of the serial is left alone, with a warning.
    dir.Write("up1/tavik/beta/releases/1.ini", "[General]\r\nSerial=1\r\n");
    const auto other =
        Publish({"sign", "--key", dir.File("k"), dir.File("up1/tavik/beta/tavikversions.ini")});
    EXPECT_EQ(other.Code, 0) << other.Err;
    EXPECT_NE(other.Err.find("holds another manifest of this serial: left as it is"), std::string::npos);
    // The serial matches but the text does not, and an equal serial alone must not be enough to
    // overwrite or sign the kept copy.
    EXPECT_EQ(dir.Read("up1/tavik/beta/releases/1.ini"), "[General]\r\nSerial=1\r\n");
}

} // namespace
