// Deltas: the cutter gives the same chunks for the same bytes on every system and finds the unchanged
// parts of a changed file; the index reader takes only well-formed indexes; a player's old copy and kept
// part supply what they hold, and the file built from them and fetched chunks is the new file or nothing.
#include "common/Noise.h"
#include "common/TempDir.h"
#include "delta/ChunkAssembler.h"
#include "delta/ChunkFetchAhead.h"
#include "delta/ChunkIndexer.h"
#include "delta/ChunkPlan.h"
#include "delta/ChunkStorage.h"
#include "platform/Errors.h"
#include "platform/KeptPart.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <set>

using namespace tavik;
using namespace tavik::delta;
using tavik::test::Noise;
using tavik::test::TTempDir;

namespace {

// An average of 4096 bytes cuts the test files, some hundred thousand bytes long, into many
// chunks, so a small edit touches only a small share of them.
const TCutterParams Small = CutterParamsFor(4096);

// A store in memory, as the server holds it.
struct TStore {
    // Compressed chunks by the hash of their content; a chunk that occurs twice lands on the same
    // entry.
    std::map<TSha256Digest, std::string> Chunks;
    // Compared with the length of a plan's Missing list, to show that nothing is fetched twice or
    // without need.
    std::size_t Fetches = 0;
    // Cuts and hashes the file at path and fills Chunks on the way. The callback returns the
    // compressed size, which is what a fetch of that chunk costs.
    TChunkIndex Index(const std::string& path, const TCutterParams& params = Small) {
        return IndexFile(params, path,
                         [this](const TSha256Digest& hash, const uint8_t* data, std::size_t size) {
                             const std::string stored = CompressChunk(data, size);
                             Chunks[hash] = stored;
                             return static_cast<uint32_t>(stored.size());
                         });
    }
    // The returned function holds a pointer to this store, so the store must outlive it. An
    // unknown hash throws out of at() instead of giving an empty body, and the call is counted
    // even then.
    TFetchChunk Fetch() {
        return [this](const TChunk& chunk) {
            ++Fetches;
            return Chunks.at(chunk.Hash);
        };
    }
};

// Runs the cutter and keeps only the offset and size of each chunk, in the order the cutter
// reports them.
std::vector<std::pair<uint64_t, std::size_t>> Cuts(const TCutterParams& params, const std::string& path) {
    std::vector<std::pair<uint64_t, std::size_t>> cuts;
    CutFile(params, path, [&](uint64_t offset, const uint8_t*, std::size_t size) {
        cuts.push_back({offset, size});
    });
    return cuts;
}

// The cut points of fixed bytes, the same under Wine as here: a change of the gear table, the masks or
// the order of the tests in NextCut changes this digest, and every index published before with it.
TEST(Cutter, SameBytesGiveTheSameChunksOnEverySystem) {
    TTempDir dir;
    // The digest below rests on these exact bytes too, so a change in what Noise gives for this
    // size and seed alters it just as a change of the cutter does.
    dir.Write("noise", Noise(3 << 20, 7));
    std::string cuts;
    for (const auto& [offset, size] : Cuts(CutterParamsFor(65536), dir.File("noise")))
        cuts += std::to_string(offset) + "+" + std::to_string(size) + "\n";
    EXPECT_EQ(ToHex(Sha256(cuts)), "0beb097587f54184586dc26594e064efed8b8a3954a8ed0475b950496429f437")
        << cuts;
}

TEST(Cutter, ChunksStayWithinTheirBoundsAndCoverTheFile) {
    TTempDir dir;
    for (const uint32_t average : {1024u, 4096u, 65536u}) {
        const TCutterParams params = CutterParamsFor(average);
        dir.Write("noise", Noise(2 << 20, average));
        // Equal bytes give a cutter that looks at content nothing to tell one place from another;
        // the bounds must hold there as well.
        dir.Write("zeros", std::string(1 << 20, '\0'));
        for (const char* name : {"noise", "zeros"}) {
            const auto cuts = Cuts(params, dir.File(name));
            // The offset where the next chunk has to start. Comparing it with each cut rules out
            // gaps and overlaps, and its last value must be the file's size, so a lost tail shows
            // too.
            uint64_t next = 0;
            for (std::size_t i = 0; i < cuts.size(); ++i) {
                EXPECT_EQ(cuts[i].first, next);
                EXPECT_LE(cuts[i].second, params.Max);
                // The last chunk ends where the file ends and may be shorter than Min, so only
                // those before it are held to the lower bound.
                if (i + 1 < cuts.size()) {
                    EXPECT_GE(cuts[i].second, params.Min);
                }
                next += cuts[i].second;
            }
            EXPECT_EQ(next, dir.Read(name).size()) << name;
        }
        // Sizes cluster around the average on varied bytes.
        const auto cuts = Cuts(params, dir.File("noise"));
        // For an average of 1024 the mean must lie between 614.4 and 1638.4, which for these 2 MiB
        // means roughly 1280 to 3413 chunks.
        const double mean = double(2 << 20) / cuts.size();
        EXPECT_GT(mean, average * 0.6) << average;
        EXPECT_LT(mean, average * 1.6) << average;
    }
    // An empty file gives no chunk at all, not one chunk of size zero.
    dir.Write("empty", "");
    EXPECT_TRUE(Cuts(Small, dir.File("empty")).empty());
}

TEST(Cutter, AnInsertionChangesOnlyTheChunksAroundIt) {
    TTempDir dir;
    const std::string old = Noise(1 << 20, 3);
    dir.Write("old", old);
    dir.Write("new", old.substr(0, 500000) + "inserted bytes" + old.substr(500000));
    std::set<std::size_t> oldSizes;
    // The old cuts as they should appear in the new file. The inserted text is 14 bytes long, so a
    // chunk at 600000 is looked for at 600014, while one that starts before 500000 keeps its
    // offset.
    std::set<std::pair<uint64_t, std::size_t>> shifted;
    for (const auto& [offset, size] : Cuts(Small, dir.File("old")))
        shifted.insert({offset < 500000 ? offset : offset + 14, size});
    std::size_t same = 0, total = 0;
    for (const auto& cut : Cuts(Small, dir.File("new"))) {
        same += shifted.count(cut);
        ++total;
    }
    // At most two chunks of the new file may lack a counterpart. If the cut points depended on the
    // distance from the file's start, nearly all those after the insertion would differ.
    EXPECT_GE(same, total - 2);
}

TEST(Cutter, RefusesParametersItCannotCutWith) {
    // Among these are an average of 1000, which is no power of two, a minimum equal to the
    // average, a maximum equal to the average and a maximum of 32 MiB.
    const TCutterParams cases[] = {{256, 1000, 4000},  {256, 512, 4096},   {32, 4096, 16384},
                                   {4096, 4096, 8192}, {1024, 4096, 4096}, {1024, 4096, 32u << 20}};
    for (const TCutterParams& params : cases)
        EXPECT_FALSE(CutterParamsProblem(params).empty()) << params.Min << " " << params.Average;
    // An empty text means that the parameters can be used.
    EXPECT_EQ(CutterParamsProblem(CutterParamsFor(65536)), "");
}

TEST(ChunkIndex, ReadsWhatItWritesAndRefusesDamage) {
    // The file size must be the sum of the chunk sizes, here 4000 + 1000. The damage cases below
    // start from this valid index and spoil it in one place at a time.
    TChunkIndex index{CutterParamsFor(4096), StoredZlib, 5000, {}};
    index.Chunks.push_back({Sha256("a"), 4000, 3000});
    // The stored size may exceed the plain size, as 1020 does 1000, because bytes that do not
    // shrink still carry the stream's own overhead.
    index.Chunks.push_back({Sha256("b"), 1000, 1020});
    const std::string good = FormatChunkIndex(index);
    // A header of 40 bytes, then 40 for each chunk: 32 of hash, 4 of size and 4 of stored size.
    // The offsets patched below rely on this layout.
    ASSERT_EQ(good.size(), 40u + 2 * 40);
    const TChunkIndex read = ParseChunkIndex(good);
    EXPECT_EQ(read.FileSize, 5000u);
    ASSERT_EQ(read.Chunks.size(), 2u);
    EXPECT_EQ(read.Chunks[1].Hash, Sha256("b"));
    EXPECT_EQ(read.Chunks[1].StoredSize, 1020u);

    // Overwrites as many bytes as it is given, so the length stays the same and a refusal comes
    // from the changed field. Values holding zero bytes need an explicit length, or the literal
    // would end at the first zero.
    const auto patched = [&](std::size_t at, std::string bytes) {
        std::string copy = good;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    // Each damaged index with a part of the message it must cause. Numbers are little-endian: 89
    // 13 at offset 24 makes the file size 5001 against chunks of 5000, and 01 40 makes a chunk
    // size of 16385. The count at offset 32 becomes 2^60 - 1, which times 40 no longer fits in 64
    // bits. A wrong chunk size also spoils the sum, so the expected text fixes that the size is
    // tested first.
    const std::pair<std::string, std::string> cases[] = {
        {"", "no index header"},
        {good.substr(0, 39), "no index header"},
        {patched(0, "X"), "no index header"},
        {good.substr(0, good.size() - 1), "does not hold"},
        {good + std::string(40, '\0'), "does not hold"},
        {patched(32, std::string("\xff\xff\xff\xff\xff\xff\xff\x0f", 8)), "does not hold"},
        {patched(12, std::string("\x00\x30\x00\x00", 4)), "power of two"},
        {patched(20, std::string("\x02", 1)), "unknown chunk storage"},
        {patched(24, std::string("\x89\x13", 2)), "add up"},
        {patched(40 + 32, std::string("\x00\x00\x00\x00", 4)), "size the cutter never gives"},
        {patched(40 + 32, std::string("\x01\x40\x00\x00", 4)), "size the cutter never gives"},
        {patched(40 + 36, std::string("\x00\x00\x00\x00", 4)), "stored size"},
        {patched(40 + 36, std::string("\x00\x00\x01\x00", 4)), "stored size"},
        {patched(40 + 40, std::string(reinterpret_cast<const char*>(Sha256("a").data()), 32)),
         "chunks 0 and 1 have one hash and two sizes"},
    };
    for (const auto& [bytes, why] : cases) {
        try {
            ParseChunkIndex(bytes);
            // This records a failure without throwing, so the handler below is not entered and the
            // remaining cases still run.
            ADD_FAILURE() << "accepted: " << why;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
            // A result of 0 from rfind with start 0 means that the message begins with this
            // prefix.
            EXPECT_EQ(std::string(e.what()).rfind("Damaged chunk index: ", 0), 0u);
        }
    }
    // The directory is named by the first two hex digits of the hash, and the file by the whole
    // hash.
    EXPECT_EQ(ChunkLocation(Sha256("a")),
              "chunks/ca/ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb.z");
}

TEST(ChunkStorage, ExpandsOnlyAWholeStreamOfTheGivenSize) {
    // Half noise and half one repeated letter, so the stream is sure to shrink while still holding
    // bytes that do not compress.
    const std::string plain = Noise(3000, 1) + std::string(3000, 'x');
    const std::string stored = CompressChunk(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
    EXPECT_LT(stored.size(), plain.size());
    EXPECT_EQ(ExpandChunk(stored, 6000), plain);
    // Bytes that do not shrink are stored as they are, inside the same kind of stream.
    const std::string noise = Noise(32768, 2);
    const std::string kept = CompressChunk(reinterpret_cast<const uint8_t*>(noise.data()), noise.size());
    EXPECT_LE(kept.size(), noise.size() + 16);
    EXPECT_EQ(ExpandChunk(kept, 32768), noise);
    // Sizes one below and one above the true 6000, a stream missing its last byte, one with a byte
    // too many, and two that are no stream. The size is given from outside, so a sound stream of
    // another length must fail as well.
    for (const auto& [bytes, size] :
         std::vector<std::pair<std::string, uint32_t>>{{stored, 5999},
                                                       {stored, 6001},
                                                       {stored.substr(0, stored.size() - 1), 6000},
                                                       {stored + "x", 6000},
                                                       {"not zlib", 6000},
                                                       {"", 6000}})
        EXPECT_THROW(ExpandChunk(bytes, size), Exception) << bytes.size() << " " << size;
}

// Sets up an update from old to fresh: the old bytes lie in a file that serves as seed, and the
// store holds the chunks of the new one. Tests plan with PlanChunks and then build with
// AssembleChunks. GoogleTest makes a new fixture for each test, so damage done to the store or to
// the seed does not reach the next.
class Rebuild : public testing::Test {
protected:
    void SetUp() override {
        old = Noise(600000, 11);
        std::string changed = old;
        for (const std::size_t at : {50000u, 250000u, 420000u})
            changed.replace(at, 2000, Noise(2000, at));
        // Inserted after the three overwrites, whose offsets therefore count as in the old file.
        // These 15 bytes shift all that follows: what lies at 500000 in old lies at 500015 in
        // fresh.
        changed.insert(300000, "a few new bytes");
        fresh = changed + changed.substr(100000, 40000); // a run that repeats: fetched once
        dir.Write("old", old);
        dir.Write("new", fresh);
        index = store.Index(dir.File("new"));
        // The hash of the whole file, which a finished build has to match.
        hash = Sha256(fresh);
    }
    // The part as the program opens it, beside the file it becomes.
    std::unique_ptr<TKeptPart> Part() {
        // Callers write *Part(), and the temporary lives to the end of that statement. The part is
        // thus closed before the next line reads it or opens it again, while its file stays on
        // disk.
        std::unique_ptr<TKeptPart> part = TKeptPart::Open(dir.File("part"), dir.File("target"));
        if (!part)
            throw Exception("no part");
        return part;
    }
    TTempDir dir;
    std::string old, fresh;
    TStore store;
    TChunkIndex index;
    TSha256Digest hash{};
};

TEST_F(Rebuild, FetchesOnlyTheChangedChunksAndBuildsTheNewFile) {
    // A seed that does not exist is passed over, and the one after it is still used. The build
    // below gets the same list of seeds as the plan.
    const TChunkPlan plan = PlanChunks(index, {dir.File("missing seed"), dir.File("old")});
    EXPECT_EQ(plan.KeptBytes, 0u);
    // The edits touch only some 6000 of the 640015 bytes, so even with the whole chunks around
    // them more than 80 percent must come from the old file.
    EXPECT_GT(plan.LocalBytes, fresh.size() * 8 / 10);
    EXPECT_LT(plan.Missing.size(), index.Chunks.size() / 4);
    // The cost of a plan is counted in compressed bytes, as they travel, not in the plain sizes of
    // the chunks.
    uint64_t travel = 0;
    for (const std::size_t i : plan.Missing)
        travel += index.Chunks[i].StoredSize;
    EXPECT_EQ(plan.TravelBytes, travel);
    EXPECT_TRUE(ChunksPayOff(plan, fresh.size()));
    AssembleChunks(index, plan, {dir.File("missing seed"), dir.File("old")}, *Part(), hash, store.Fetch());
    EXPECT_EQ(dir.Read("part"), fresh);
    EXPECT_EQ(store.Fetches, plan.Missing.size());
    // Seeds are only read: the old file must come through a build unchanged.
    EXPECT_EQ(dir.Read("old"), old);
}

TEST_F(Rebuild, WithoutASeedEveryChunkTravelsAndTheWholeCopyIsCheaper) {
    const TChunkPlan plan = PlanChunks(index, {dir.File("none")});
    // The new file repeats a run of its own, yet that does not count as local; only seeds could
    // supply local bytes here, and there are none.
    EXPECT_EQ(plan.LocalBytes, 0u);
    // At equal cost the whole copy wins: chunks have to be strictly cheaper to pay off.
    EXPECT_FALSE(ChunksPayOff(plan, plan.TravelBytes));
    AssembleChunks(index, plan, {}, *Part(), hash, store.Fetch());
    EXPECT_EQ(dir.Read("part"), fresh);
}

// A copy overwritten in places: every chunk whose bytes are still where the new file has them counts,
// also where the overwrites made the cutter cut the copy elsewhere for a while.
TEST_F(Rebuild, EveryChunkStillInPlaceInTheOldCopyIsLocal) {
    std::string copy = fresh;
    std::vector<std::size_t> runs;
    // Overwrites 300 bytes every 23000, at 7000, 30000 and so on, as long as a run ends inside the
    // file.
    for (std::size_t at = 7000; at + 300 < copy.size(); at += 23000) {
        copy.replace(at, 300, Noise(300, at));
        runs.push_back(at);
    }
    dir.Write("copy", copy);
    // A chunk is local unless each of its places overlaps an overwrite.
    std::set<TSha256Digest> damaged, intact;
    uint64_t offset = 0;
    for (const TChunk& chunk : index.Chunks) {
        bool hit = false;
        // Two half-open ranges overlap when each starts before the other ends. A run at 7000 ends
        // at 7300, so a chunk that starts at 7300 is not hit.
        for (const std::size_t at : runs)
            hit = hit || (at < offset + chunk.Size && at + 300 > offset);
        (hit ? damaged : intact).insert(chunk.Hash);
        offset += chunk.Size;
    }
    std::size_t missing = 0;
    // Counts a hash only if no place of it stayed intact, and once however often it occurs, since
    // a missing chunk is fetched once.
    for (const TSha256Digest& chunk : damaged)
        missing += intact.count(chunk) == 0;
    const TChunkPlan plan = PlanChunks(index, {dir.File("copy")});
    // Exact on purpose: a larger number means that intact chunks were overlooked, a smaller one
    // that overwritten bytes were taken for good.
    EXPECT_EQ(plan.Missing.size(), missing);
    AssembleChunks(index, plan, {dir.File("copy")}, *Part(), hash, store.Fetch());
    EXPECT_EQ(dir.Read("part"), fresh);
}

// One hash at two sizes, which the reader refuses, given to the plan all the same: a chunk is found by
// its hash and size together, so the chunk of the other size is not taken from where the first lies.
TEST_F(Rebuild, AnIndexGivingOneHashTwoSizesFindsEachChunkOnlyAtItsOwnSize) {
    TChunkIndex lying = index;
    // With equal sizes the copied hash would not contradict anything, and the rest of the test
    // would prove nothing.
    ASSERT_NE(lying.Chunks[0].Size, lying.Chunks[1].Size);
    lying.Chunks[1].Hash = lying.Chunks[0].Hash;
    EXPECT_THROW(ParseChunkIndex(FormatChunkIndex(lying)), Exception);
    // The seed is the new file itself, so each chunk with its true hash is found and only the
    // altered one can be missing.
    const TChunkPlan plan = PlanChunks(lying, {dir.File("new")});
    ASSERT_EQ(plan.Sources.size(), lying.Chunks.size());
    EXPECT_TRUE(plan.Sources[0]);
    EXPECT_FALSE(plan.Sources[1]);
    EXPECT_EQ(plan.Missing, std::vector<std::size_t>{1});
    EXPECT_EQ(plan.LocalBytes, fresh.size() - lying.Chunks[1].Size);
    // For the copied hash the store hands over chunk 0, whose size is not the one that chunk 1
    // states, so the build has to fail.
    EXPECT_THROW(AssembleChunks(lying, plan, {dir.File("new")}, *Part(), hash, store.Fetch()), Exception);
}

TEST_F(Rebuild, ADamagedChunkStopsWithThePartKeptAndTheNextTryResumes) {
    const TChunkPlan plan = PlanChunks(index, {dir.File("old")});
    // The third missing chunk gets damaged, so that two fetched ones are already in the part when
    // the build stops.
    ASSERT_GE(plan.Missing.size(), 3u);
    const TSha256Digest damaged = index.Chunks[plan.Missing[2]].Hash;
    // A reference into the store: assigning to it changes what the next fetch hands over, and a
    // std::map keeps it valid.
    std::string& bytes = store.Chunks[damaged];
    const std::string good = bytes;
    // A sound stream that expands to the right size but to other bytes, so neither the expansion
    // nor the size gives it away, only the hash.
    bytes =
        CompressChunk(reinterpret_cast<const uint8_t*>(Noise(index.Chunks[plan.Missing[2]].Size, 1).data()),
                      index.Chunks[plan.Missing[2]].Size);
    try {
        AssembleChunks(index, plan, {dir.File("old")}, *Part(), hash, store.Fetch());
        ADD_FAILURE() << "a damaged chunk was taken";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(ToHex(damaged)), std::string::npos) << e.what();
    }
    const std::string part = dir.Read("part");
    ASSERT_GT(part.size(), 0u);
    // What is kept is an exact start of the new file, with nothing of the damaged chunk in it.
    EXPECT_EQ(part, fresh.substr(0, part.size()));

    bytes = good;
    store.Fetches = 0;
    const TChunkPlan resumed = PlanChunks(index, {dir.File("old")}, Part().get());
    // The whole part counts as kept, so it ended at the end of a chunk with no half-written one
    // behind it.
    EXPECT_EQ(resumed.KeptBytes, part.size());
    // Chunks are written in file order, so the two missing ones before the damaged one are in the
    // part and need no second fetch.
    EXPECT_EQ(resumed.Missing.size(), plan.Missing.size() - 2);
    AssembleChunks(index, resumed, {dir.File("old")}, *Part(), hash, store.Fetch());
    EXPECT_EQ(dir.Read("part"), fresh);
    EXPECT_EQ(store.Fetches, resumed.Missing.size());
}

TEST_F(Rebuild, AKeptPartWithForeignBytesKeepsOnlyItsMatchingStart) {
    dir.Write("part", fresh.substr(0, 200000) + "junk from elsewhere");
    const TChunkPlan plan = PlanChunks(index, {dir.File("old")}, Part().get());
    // Only whole chunks that match count, so the kept length falls a little short of the 200000
    // good bytes. The lower bound leaves ample room for the chunk that the junk cuts into.
    EXPECT_GT(plan.KeptBytes, 150000u);
    EXPECT_LE(plan.KeptBytes, 200000u);
    AssembleChunks(index, plan, {dir.File("old")}, *Part(), hash, store.Fetch());
    EXPECT_EQ(dir.Read("part"), fresh);
}

TEST_F(Rebuild, ASeedChangedAfterThePlanLeavesNoPart) {
    const TChunkPlan plan = PlanChunks(index, {dir.File("old")});
    // The same length as before, so the size of the seed does not show that its bytes were
    // replaced after the plan.
    dir.Write("old", Noise(old.size(), 99));
    EXPECT_THROW(AssembleChunks(index, plan, {dir.File("old")}, *Part(), hash, store.Fetch()), Exception);
    // Nothing stays behind here, unlike after a damaged fetched chunk, where the good start is
    // kept for the next try.
    EXPECT_EQ(dir.Read("part"), "");
}

// Whatever another hand put where the part goes, the part is a file of its own: the plan keeps nothing
// of what a link names, and the build never writes through it.
TEST_F(Rebuild, ALinkWhereThePartGoesIsNeverFollowed) {
    // The linked file holds a true start of the new file. If the link were followed, the plan
    // would count those bytes as kept, and the check for zero would show it.
    const std::string start = fresh.substr(0, 200000); // what a kept part could hold
    const struct {
        const char* Name;
        void (*Make)(const std::filesystem::path& victim, const std::filesystem::path& at,
                     std::error_code& error);
    } cases[] = {
        {"a symbolic link", [](const auto& victim, const auto& at,
                               auto& error) { std::filesystem::create_symlink(victim, at, error); }},
        {"a hard link", [](const auto& victim, const auto& at,
                           auto& error) { std::filesystem::create_hard_link(victim, at, error); }},
    };
    for (const auto& c : cases) {
        // Clears what the round before left, or the link could not be created and the case would
        // be skipped.
        std::filesystem::remove(dir.File("part"));
        dir.Write("victim", start);
        std::error_code error;
        c.Make(dir.File("victim"), dir.File("part"), error);
        // Some systems do not let every user or file system create such links; the case is then
        // reported and passed over, not failed.
        if (error) {
            std::cout << "skipped here: " << c.Name << " (" << error.message() << ")\n";
            continue;
        }
        // Opened once and used for both plan and build, so both work on the same part.
        std::unique_ptr<TKeptPart> part = Part();
        const TChunkPlan plan = PlanChunks(index, {dir.File("old")}, part.get());
        EXPECT_EQ(plan.KeptBytes, 0u) << c.Name;
        AssembleChunks(index, plan, {dir.File("old")}, *part, hash, store.Fetch());
        part.reset(); // Windows: read once closed
        EXPECT_EQ(dir.Read("part"), fresh) << c.Name;
        EXPECT_EQ(dir.Read("victim"), start) << c.Name;
    }
}

// A batch of slots transfers that ends the newest and the oldest fetch by turns, so hand-over in order is
// the fetcher's.
class TFakeBatch final : public TDownloadBatch {
public:
    explicit TFakeBatch(std::size_t slots) : FSlots(slots) {}
    std::map<std::string, std::string> Bodies; // by URL; a URL not here fails as a 404 would
    std::vector<std::string> Started, Stopped;
    std::size_t MostAtOnce = 0;

    // The caller has to ask this before it starts a fetch: Start does not refuse one beyond the
    // slots, and the unsigned difference would then wrap around.
    std::size_t Room() const override { return FSlots - FRunning.size(); }
    bool Start(TBatchDownload&) override { throw std::logic_error("no downloads here"); }
    void Stop(TBatchDownload&, bool) override {}
    // Keeps only a pointer, so the fetch must stay where it is until it is done or stopped.
    void Start(TBatchFetch& fetch) override {
        FRunning.push_back(&fetch);
        Started.push_back(fetch.Url);
        MostAtOnce = std::max(MostAtOnce, FRunning.size());
    }
    // Also records a fetch that is no longer running; the erase then simply finds nothing.
    void Stop(TBatchFetch& fetch) override {
        std::erase(FRunning, &fetch);
        Stopped.push_back(fetch.Url);
    }
    // Ends exactly one fetch for each call and returns false once none is running, so a loop that
    // waits for more can stop.
    bool Wait() override {
        if (FRunning.empty())
            return false;
        // Even calls take the newest, odd ones the oldest. With 1, 2 and 3 running, the first call
        // ends 3 and the second ends 1.
        const auto at = FWaits++ % 2 ? FRunning.begin() : FRunning.end() - 1;
        TBatchFetch& fetch = **at;
        FRunning.erase(at);
        if (const auto body = Bodies.find(fetch.Url); body != Bodies.end()) {
            fetch.Body.Text = body->second;
            fetch.OnWork(static_cast<int64_t>(body->second.size()));
        } else {
            // Stored, not thrown, so that the fetcher can raise it when the turn of that chunk
            // comes.
            fetch.Failure = std::make_exception_ptr(Exception("404 Not Found"));
        }
        fetch.Done = true;
        return true;
    }

private:
    std::size_t FSlots;
    std::size_t FWaits = 0;
    std::vector<TBatchFetch*> FRunning;
};

TEST(ChunkFetchAhead, HandsChunksOverInOrderWithFewHeldAndStopsTheRestOnAFailure) {
    std::vector<TChunk> chunks(12);
    TFakeBatch batch(3);
    uint64_t total = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // One differing byte gives each chunk its own hash and thereby its own URL.
        chunks[i].Hash[0] = static_cast<uint8_t>(i + 1);
        chunks[i].Size = 100;
        chunks[i].StoredSize = static_cast<uint32_t>(10 + i);
        // Chunk 7 gets no body, so its fetch fails, possibly while earlier chunks are still being
        // handed over.
        if (i != 7)
            batch.Bodies["s/" + ChunkLocation(chunks[i].Hash)] = std::string(chunks[i].StoredSize, 'a' + i);
        if (i < 7)
            total += chunks[i].StoredSize;
    }
    uint64_t travelled = 0;
    {
        // The callback gets the running total, which is why it assigns and does not add. The inner
        // block ends the fetcher's life before the checks on what was stopped.
        TChunkFetchAhead ahead(batch, "s/", chunks, [&](uint64_t count) { travelled = count; });
        for (std::size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(ahead.Fetch(chunks[i]), std::string(chunks[i].StoredSize, 'a' + i)) << i;
            // Never more started than handed over plus twice the slots.
            EXPECT_LE(batch.Started.size(), i + 1 + 6) << i;
        }
        // What travelled: those handed over and those that arrived ahead of their turn.
        EXPECT_GE(travelled, total);
        // The seven chunks handed over hold 10 to 16 bytes, 91 in all. Up to six more may have
        // arrived, none above 21 bytes, which gives at most 91 + 126 = 217.
        EXPECT_LE(travelled, total + 6 * 21);
        EXPECT_EQ(batch.MostAtOnce, 3u);
        EXPECT_THROW(ahead.Fetch(chunks[9]), Exception); // out of order
        EXPECT_THROW(ahead.Fetch(chunks[7]), Exception); // its 404
    }
    // Those still under way were stopped; none was started twice.
    EXPECT_FALSE(batch.Stopped.empty());
    // All three slots are free again, so no pointer to a fetch of the destroyed fetcher is left in
    // the batch.
    EXPECT_EQ(batch.Room(), 3u);
    EXPECT_EQ(std::set<std::string>(batch.Started.begin(), batch.Started.end()).size(), batch.Started.size());
}

TEST(ChunkFetchAhead, ABodyOfAnotherSizeIsADamagedChunk) {
    TChunk chunk;
    chunk.Size = 100;
    chunk.StoredSize = 20;
    TFakeBatch batch(2);
    // One byte less than the index states. The transfer itself succeeds, so the fetcher has to
    // compare the lengths.
    batch.Bodies["s/" + ChunkLocation(chunk.Hash)] = std::string(19, 'x');
    TChunkFetchAhead ahead(batch, "s/", {chunk}, nullptr);
    try {
        ahead.Fetch(chunk);
        FAIL() << "a short chunk was taken";
    } catch (const Exception& error) {
        EXPECT_NE(std::string(error.what()).find("Damaged chunk"), std::string::npos) << error.what();
    }
}

} // namespace
