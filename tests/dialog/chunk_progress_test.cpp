// The signed mode's deltas as a player sees them: the total before "Update" is what the chunks will cost,
// and both bars count the chunks' bytes while they travel.
#include "common/Noise.h"
#include "dialog/DialogFixture.h"

#include "delta/ChunkIndexer.h"
#include "delta/ChunkManifest.h"
#include "delta/ChunkPlan.h"
#include "delta/ChunkStorage.h"
#include "signing/BuiltInKeys.h"
#include "signing/SignatureLine.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace tavik::test {
namespace {

using namespace tavik::delta;

// Notes every position of both bars.
class TBarsDialog : public TfrmUpdater {
public:
    // FinishLoading is called from this body because only here is the object already a TBarsDialog
    // with its vectors built; a virtual call made in the base constructor would not reach the
    // overrides below.
    TBarsDialog() : TfrmUpdater(nullptr, TDeferLoading{}) { FinishLoading(); }
    void SetPrimaryPosition(int32_t Value) override {
        Primary.push_back(Value);
        TfrmUpdater::SetPrimaryPosition(Value);
    }
    void SetSecondaryPosition(int32_t Value) override {
        Secondary.push_back(Value);
        TfrmUpdater::SetSecondaryPosition(Value);
    }
    std::vector<int32_t> Primary, Secondary;
};

// Installs old as data.pak and offers fresh, which has the same length but differs in three
// stretches of 3000 bytes, so most chunks can come from the installed file. Publish prepares the
// index and the compressed chunks, and Manifest signs a description of them with the key that
// SetUp makes the built-in one.
class TChunkProgress : public TDialogTest {
protected:
    void SetUp() override {
        TDialogTest::SetUp();
        SetBuiltInManifestKeysForTesting({Key.Public});
        old = Noise(600000, 1);
        fresh = old;
        for (const std::size_t at : {90000u, 300000u, 510000u})
            fresh.replace(at, 3000, Noise(3000, at));
        Package.Write("data.pak", old);
        Publish(fresh);
    }
    // Cuts content into chunks for the store and indexes them.
    void Publish(const std::string& content) {
        // Only the index and the store change here; fresh stays as it is, and chunks from an
        // earlier call remain in Stored.
        Source.Write("data.pak", content);
        index = IndexFile(CutterParamsFor(4096), NativePath(Source.File("data.pak")),
                          [this](const TSha256Digest& hash, const uint8_t* data, std::size_t size) {
                              Stored[hash] = CompressChunk(data, size);
                              return static_cast<uint32_t>(Stored[hash].size());
                          });
        indexBytes = FormatChunkIndex(index);
    }
    void TearDown() override {
        TDialogTest::TearDown();
        SetBuiltInManifestKeysForTesting({});
    }

    // The file's size and hash come from fresh, but the index reference from indexBytes, so a test
    // can make the two disagree. Serial rises with each call, so a later manifest is never older
    // than the one before.
    std::string Manifest() {
        const TChunkIndexRef ref{indexBytes.size(), Sha256(indexBytes), "chunks/data.idx"};
        return SignText(
            "[General]\r\nManifestURL=" + Server.Url("/tavik/beta/tavikversions.ini") +
                "\r\nSerial=" + std::to_string(++Serial) + "\r\nBaseURL=" + Server.Url("/files/") +
                "\r\n[Groups]\r\n(default)=1\r\n[Group (default)]\r\ndata.pak=" +
                std::to_string(fresh.size()) + ";2.0.0.0;data.pak\r\n[Hashes Group (default)]\r\n" +
                "data.pak=" + ToHex(Sha256(fresh)) + "\r\n[" + ChunksSectionName("(default)") +
                "]\r\ndata.pak=" + FormatChunkIndexRef(ref) + "\r\n",
            Key);
    }

    TKeyPair Key = GenerateKeyPair();
    TTempDir Source;
    std::string old, fresh, indexBytes;
    TChunkIndex index;
    std::map<TSha256Digest, std::string> Stored;
    int Serial = 0;
};

TEST_F(TChunkProgress, TheTotalAndTheBarsCountTheChunksThatTravel) {
    // The expected numbers come from planning against the installed file, which has to happen
    // before the update replaces it.
    const TChunkPlan plan = PlanChunks(index, {NativePath(Package.File("data.pak"))});
    // Guards the premise: the chunks must cost less than 150000 of the 600000 bytes, or the totals
    // below would not tell a delta from a whole download.
    ASSERT_LT(plan.TravelBytes, fresh.size() / 4);
    TBarsDialog dialog;
    dialog.SetManifestURL(Server.Url("/tavik/beta/tavikversions.ini"));
    dialog.Show();
    Server.Add(Ok(Manifest()));
    Server.Add(Ok(indexBytes));
    dialog.PressScan();
    EXPECT_TRUE(
        dialog.Transcript().starts_with("New updates (" + std::to_string(plan.TravelBytes) + " bytes)"))
        << dialog.Transcript();
    EXPECT_EQ(dialog.Secondary.back(), 1) << "the scan's secondary bar counts groups, not the index";

    // Drops the scan's positions, so that the checks below see only those of the update.
    dialog.Primary.clear();
    dialog.Secondary.clear();
    // One answer for each missing chunk, in the plan's order; chunks found in the old file get
    // none.
    for (const std::size_t i : plan.Missing)
        Server.Add(Ok(Stored.at(index.Chunks[i].Hash)));
    dialog.PressUpdate();
    EXPECT_EQ(Package.Read("data.pak"), fresh);
    EXPECT_EQ(Server.Requests().size(), 2 + plan.Missing.size()) << "the index travelled once, at the scan";
    // One transfer of plan.TravelBytes: the secondary bar only grows, to its end, and so does the primary.
    const int32_t travel = static_cast<int32_t>(plan.TravelBytes);
    EXPECT_EQ(dialog.GetPrimaryMax(), travel);
    EXPECT_EQ(dialog.GetSecondaryMax(), travel);
    for (const std::vector<int32_t>* bar : {&dialog.Primary, &dialog.Secondary}) {
        // More positions than chunks shows that the bars also move within transfers, not just once
        // after each.
        ASSERT_GT(bar->size(), plan.Missing.size());
        EXPECT_TRUE(std::is_sorted(bar->begin(), bar->end()));
        EXPECT_EQ(bar->back(), travel);
    }
}

} // namespace
} // namespace tavik::test

namespace tavik::test {
namespace {

// A changed file whose new content the old one holds whole is pending though nothing travels, and it is
// installed only as the manifest's content, whatever the index says.
TEST_F(TChunkProgress, AChangedFileWhoseChunksAreAllAtHandIsPendingAndInstalled) {
    // Published only to learn where old is cut. Summing the sizes of the first half of the chunks
    // puts the cut exactly on a chunk's end, so shorter ends with a chunk that old holds whole.
    Publish(old);
    uint64_t cut = 0;
    for (std::size_t i = 0; i < index.Chunks.size() / 2; ++i)
        cut += index.Chunks[i].Size;
    // changed must be copied now, because the loop below assigns to fresh.
    const std::string shorter = old.substr(0, cut), changed = fresh;
    struct TCase {
        const char* Name;
        std::string Content, Indexed; // what the manifest's hash names, what its index describes
        bool Whole;                   // the build fails and the whole file follows
    };
    for (const TCase& c : {TCase{"cut where a chunk ends", shorter, shorter, false},
                           TCase{"an index of other bytes", changed, old, true}}) {
        SCOPED_TRACE(c.Name);
        // The previous case has left its own content installed, so each case starts from old
        // again.
        Package.Write("data.pak", old);
        Publish(c.Indexed);
        // Set after Publish, so the manifest promises c.Content while the index describes
        // c.Indexed. In the second case the chunks rebuild old, whose hash is not the promised
        // one, and the whole file has to be fetched.
        fresh = c.Content;
        Server.Add(Ok(Manifest()));
        Server.Add(Ok(indexBytes));
        OpenDialog();
        Press("btnScan");
        EXPECT_TRUE(Dialog->Transcript().starts_with("New updates (0 bytes)")) << Dialog->Transcript();
        EXPECT_TRUE(Button("btnUpdate")->Enabled());
        // Counted after the scan, so that the difference below is the update's requests alone:
        // none when the chunks suffice, one for the whole file.
        const std::size_t asked = Server.Requests().size();
        if (c.Whole)
            Server.Add(Ok(c.Content));
        Press("btnUpdate");
        EXPECT_THAT(ErrorTexts(), ::testing::ElementsAre());
        EXPECT_EQ(Package.Read("data.pak"), c.Content);
        EXPECT_EQ(Server.Requests().size() - asked, c.Whole ? 1u : 0u);
        EXPECT_EQ(Dialog->Transcript().find("Chunks of data.pak failed (") != std::string::npos, c.Whole);
        // Checked in both cases, so a failed build must not leave its working file behind either.
        EXPECT_FALSE(std::filesystem::exists(Package.File(".data.pak.tavikchunks")));
    }
}

} // namespace
} // namespace tavik::test
