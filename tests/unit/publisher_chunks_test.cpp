// make --out with chunks: a signed release puts each large file's chunks and index in the upload folder,
// the next release holds only the chunks the server lacks, and the options turn chunks off or the whole
// files out.
#include "common/Noise.h"
#include "common/PublisherRun.h"
#include "common/TempDir.h"
#include "delta/ChunkIndex.h"
#include "delta/ChunkManifest.h"
#include "delta/ChunkStorage.h"
#include "ini/MemIniFile.h"
#include "updater/UpdateUtils.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using namespace tavik;
using tavik::test::Noise;
using tavik::test::Publish;
using tavik::test::TTempDir;

namespace {

namespace fs = std::filesystem;

std::size_t FilesBelow(const std::string& folder) {
    std::size_t count = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        count += it->is_regular_file();
    return count;
}

class Chunks : public testing::Test {
protected:
    void SetUp() override {
        big = Noise(3 << 20, 1) + std::string(1 << 20, 'z'); // the zeros compress
        dir.Put("tree/files/big.dat", big);
        dir.Put("tree/files/small.txt", "small\n");
    }
    test::TPublisherRun Make(const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {
            "make", "--group", "(default)=files", "--base-url", "http://h/tavik/", "--default-version",
            "1",    "--gzip",  "--serial",        serial,       "--out",           dir.File(out)};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(dir.File("tree"));
        return Publish(args);
    }
    std::unique_ptr<TMemIniFile> Manifest(const std::string& out) {
        auto ini = std::make_unique<TMemIniFile>("");
        ini->SetText(dir.Read(out + "/tavik/beta/tavikversions.ini"));
        return ini;
    }
    // The file the index of key in out's manifest describes, read from the given upload folders.
    std::string Rebuilt(const std::string& out, const std::string& key,
                        const std::vector<std::string>& stores) {
        const auto ini = Manifest(out);
        const auto ref = delta::ReadChunkIndexRef(*ini, "(default)", key);
        EXPECT_TRUE(ref);
        if (!ref)
            return "";
        const auto read = [&](const std::string& location) {
            for (const std::string& store : stores)
                if (fs::exists(dir.File(store + "/tavik/" + location)))
                    return dir.Read(store + "/tavik/" + location);
            ADD_FAILURE() << location << " is in no upload folder";
            return std::string();
        };
        const std::string indexBytes = read(ref->Location);
        EXPECT_EQ(indexBytes.size(), ref->Size);
        EXPECT_EQ(Sha256(indexBytes), ref->Sha256);
        std::string file;
        for (const delta::TChunk& chunk : delta::ParseChunkIndex(indexBytes).Chunks) {
            const std::string stored = read(delta::ChunkLocation(chunk.Hash));
            EXPECT_EQ(stored.size(), chunk.StoredSize);
            file += delta::ExpandChunk(stored, chunk.Size);
        }
        return file;
    }

    // The file of that name below the upload folder out; empty when there is none.
    fs::path FindBelow(const std::string& out, const std::string& name) const {
        for (const auto& entry : fs::recursive_directory_iterator(dir.File(out)))
            if (entry.path().filename() == name)
                return entry.path();
        return {};
    }
    bool Holds(const std::string& out, const std::string& name) const {
        return !FindBelow(out, name).empty();
    }

    TTempDir dir;
    std::string big;
    std::string serial = "5";
    const std::string url = "--manifest-url=http://h/tavik/beta/tavikversions.ini";
};

TEST_F(Chunks, ASignedReleaseCutsLargeFilesIntoChunksBesideTheWholeFiles) {
    const auto run = Make("up", {"--manifest-url", "http://h/tavik/beta/tavikversions.ini"});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(Rebuilt("up", "big.dat", {"up"}), big);
    const auto ini = Manifest("up");
    EXPECT_FALSE(delta::ReadChunkIndexRef(*ini, "(default)", "small.txt")) << "below 1 MiB: whole only";
    EXPECT_TRUE(Holds("up", "big.dat.gz"));
    EXPECT_TRUE(Holds("up", "small.txt"));
    EXPECT_NE(run.Err.find("make: 1 files in chunks: "), std::string::npos) << run.Err;
    // The zeros are one chunk stored once, however often they come.
    const std::size_t chunks = FilesBelow(dir.File("up/tavik/chunks")) - 1;
    EXPECT_LT(chunks,
              delta::ParseChunkIndex(
                  dir.Read("up/tavik/" + delta::ReadChunkIndexRef(*ini, "(default)", "big.dat")->Location))
                  .Chunks.size());
}

TEST_F(Chunks, OnlySignedReleasesWithAnUploadFolderGetChunksUnlessTurnedOff) {
    for (const auto& [out, extra] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"keyless", {}},
             {"off", {"--no-chunks", "--manifest-url", "http://h/tavik/beta/tavikversions.ini"}}}) {
        const auto run = Make(out, extra);
        ASSERT_EQ(run.Code, 0) << run.Err;
        EXPECT_FALSE(fs::exists(dir.File(out + "/tavik/chunks"))) << out;
        EXPECT_EQ(dir.Read(out + "/tavik/beta/tavikversions.ini").find("[Chunks"), std::string::npos) << out;
    }
    for (const auto& [extra, why] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--no-chunks", "--chunks-only"}, "exclude each other"},
             {{"--chunk-size", "3000"}, "--chunk-size"},
             {{"--chunk-size", "2097152"}, "--chunk-size"}}) {
        const auto refused = Make("refused", extra);
        EXPECT_NE(refused.Code, 0) << why;
        EXPECT_NE(refused.Err.find(why), std::string::npos) << refused.Err;
        EXPECT_FALSE(fs::exists(dir.File("refused/tavik"))) << why;
    }
    const auto noOut = Publish(
        {"make", "--base-url", "http://h/", "--default-version", "1", "--chunks-only", dir.File("tree")});
    EXPECT_EQ(noOut.Code, 1);
    EXPECT_NE(noOut.Err.find("--chunks-only needs --out"), std::string::npos) << noOut.Err;
}

TEST_F(Chunks, TheNextReleaseHoldsOnlyTheChunksTheServerLacks) {
    ASSERT_EQ(Make("up1", {"--manifest-url", "http://h/tavik/beta/tavikversions.ini"}).Code, 0);
    const std::size_t first = FilesBelow(dir.File("up1/tavik/chunks"));
    std::string changed = big;
    for (const std::size_t at : {100000u, 1500000u, 2900000u})
        changed.replace(at, 16384, Noise(16384, at));
    dir.Put("tree/files/big.dat", changed);
    dir.Put("tree/files/copy.dat", changed); // the same bytes again: no chunk and no index twice
    serial = "6";
    const auto run = Make("up2", {"--previous", dir.File("up1/tavik/beta/tavikversions.ini"), "--chunk-store",
                                  dir.File("up1")});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(Rebuilt("up2", "big.dat", {"up2", "up1"}), changed);
    EXPECT_EQ(Rebuilt("up2", "copy.dat", {"up2", "up1"}), changed);
    // Each change touches a chunk or two; one index for both files.
    const std::size_t second = FilesBelow(dir.File("up2/tavik/chunks"));
    EXPECT_GE(second, 4u);
    EXPECT_LE(second, 7u) << "of " << first;

    // Without the store the previous indexes cannot be read: every chunk is written again, with a warning.
    serial = "7";
    const auto blind = Make("up3", {"--previous", dir.File("up2/tavik/beta/tavikversions.ini")});
    ASSERT_EQ(blind.Code, 0) << blind.Err;
    EXPECT_NE(blind.Err.find("are in no --chunk-store"), std::string::npos) << blind.Err;
    EXPECT_GE(FilesBelow(dir.File("up3/tavik/chunks")), first - 2);
    // A store that holds everything (two upload folders) leaves nothing to write but the manifest, live
    // and kept: whole files and copies included.
    serial = "8";
    const auto again = Make("up4", {"--previous", dir.File("up2/tavik/beta/tavikversions.ini"),
                                    "--chunk-store", dir.File("up1"), "--chunk-store", dir.File("up2")});
    ASSERT_EQ(again.Code, 0) << again.Err;
    EXPECT_EQ(FilesBelow(dir.File("up4")), 2u);
    EXPECT_NE(again.Err.find("make: the upload: 2 objects, " +
                             std::to_string(2 * dir.Read("up4/tavik/beta/tavikversions.ini").size()) +
                             " bytes"),
              std::string::npos)
        << again.Err;
}

// What the server holds already stays out of the upload: the previous release's files at the same URLs,
// and whatever a store holds; only a changed file's new objects travel, and make says what they cost.
TEST_F(Chunks, AnUploadHoldsOnlyWhatIsNewWholeFilesIncluded) {
    dir.Put("tree/files/same.txt", std::string(3000, 's'));
    ASSERT_EQ(Make("up1", {url}).Code, 0);
    std::string changed = big;
    changed.replace(2000000, 16384, Noise(16384, 9));
    dir.Put("tree/files/big.dat", changed);
    serial = "6";
    const auto run = Make("up2", {"--previous", dir.File("up1/tavik/beta/tavikversions.ini"), "--chunk-store",
                                  dir.File("up1")});
    ASSERT_EQ(run.Code, 0) << run.Err;
    const auto one = Manifest("up1"), two = Manifest("up2");
    // An unchanged file keeps its URL, a changed one gets a new one.
    for (const char* key : {"same.txt", "small.txt"})
        EXPECT_EQ(one->ReadString("Group (default)", key, ""), two->ReadString("Group (default)", key, ""));
    EXPECT_NE(EntryLocation(one->ReadString("Group (default)", "big.dat", "")),
              EntryLocation(two->ReadString("Group (default)", "big.dat", "")));
    EXPECT_FALSE(Holds("up2", "same.txt.gz"));
    EXPECT_FALSE(Holds("up2", "small.txt"));
    EXPECT_TRUE(Holds("up2", "big.dat.gz")) << "players without keys need the changed file whole";
    // The new objects: the changed file's copy, its index, a chunk or two, and the manifest twice.
    const std::size_t objects = FilesBelow(dir.File("up2"));
    EXPECT_GE(objects, 5u);
    EXPECT_LE(objects, 7u);
    uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.File("up2")))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    EXPECT_NE(run.Err.find("make: the upload: " + std::to_string(objects) + " objects, " +
                           std::to_string(bytes) + " bytes; the server holds "),
              std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("make: --chunks-only would leave " +
                           std::to_string(fs::file_size(FindBelow("up2", "big.dat.gz"))) + " bytes"),
              std::string::npos)
        << run.Err;
    // Every path both uploads hold has the same bytes in both, but the live manifest's.
    for (const auto& entry : fs::recursive_directory_iterator(dir.File("up2"))) {
        const std::string path = fs::relative(entry.path(), dir.File("up2")).generic_string();
        if (entry.is_regular_file() && fs::exists(dir.File("up1/" + path)) &&
            path != "tavik/beta/tavikversions.ini")
            EXPECT_EQ(dir.Read("up1/" + path), dir.Read("up2/" + path)) << path;
    }
}

TEST_F(Chunks, ChunksOnlyLeavesTheWholeLargeFilesOut) {
    const auto run = Make("up", {"--chunks-only"});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(Rebuilt("up", "big.dat", {"up"}), big);
    EXPECT_FALSE(Holds("up", "big.dat"));
    EXPECT_FALSE(Holds("up", "big.dat.gz"));
    EXPECT_TRUE(Holds("up", "small.txt"));
    // The entry still names the plain file at the URL of its content, with the size and SHA-256 the
    // rebuilt file must have.
    const auto ini = Manifest("up");
    EXPECT_EQ(ini->ReadString("Group (default)", "big.dat", ""),
              std::to_string(big.size()) + ";1;files/" + ToHex(Sha256(big)) + "/big.dat");
    EXPECT_EQ(ini->ReadString("Hashes Group (default)", "big.dat", ""), ToHex(Sha256(big)));
}

} // namespace
