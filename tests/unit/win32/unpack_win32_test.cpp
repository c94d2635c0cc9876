// TavikUnpack on Windows: a file another program holds open without sharing is tried again while the
// run's time lasts, and left as it was, with its copy, once the time is spent.
#include "common/GzipBytes.h"
#include "common/TempDir.h"
#include "common/TreeSnapshot.h"
#include "unpack/OfferedCopies.h"
#include "unpack/Unpacker.h"

#include <windows.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace tavik;
using namespace tavik::unpack;
using tavik::test::TTempDir;

namespace {

// Stands in for the other program: share mode 0 makes other opens of the file for reading, writing
// or deleting fail until the handle is closed.
class Held {
public:
    // OPEN_EXISTING creates nothing, so a missing file shows as IsHeld() being false.
    explicit Held(const std::string& path)
        : FFile(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr)) {}
    ~Held() { Release(); }
    bool IsHeld() const { return FFile != INVALID_HANDLE_VALUE; }
    // May be called twice: the handle is marked invalid after closing, so the destructor does not
    // close it again after an early release.
    void Release() {
        if (FFile != INVALID_HANDLE_VALUE)
            CloseHandle(FFile);
        FFile = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE FFile;
};

class UnpackHeld : public testing::Test {
protected:
    void SetUp() override {
        dir.Write("MANIFEST.LST",
                  "[Groups]\r\n(default)=1\r\n[Group (default)]\r\nclient.exe=1;1;client.exe.gz\r\n");
        dir.Write("client.exe", "old client\r\n");
        dir.Write("client.exe.gz", test::Gzip("new client\r\n"));
    }
    TTempDir dir;
};

TEST_F(UnpackHeld, AHeldFileIsTriedAgainUntilItIsLetGo) {
    for (const char* name : {"client.exe", "client.exe.gz"}) {
        SCOPED_TRACE(name);
        // The first round uses up client.exe.gz and renews client.exe, so each round lays the
        // files out again.
        SetUp();
        Held held(dir.File(name));
        ASSERT_TRUE(held.IsHeld());
        // Letting go after 600 ms falls well inside the 20 seconds, so the first tries fail and a
        // later one succeeds.
        std::thread release([&held] {
            Sleep(600);
            held.Release();
        });
        const std::vector<TOutcome> outcomes =
            UnpackOfferedCopies(dir.Path(), TRetryBudget(std::chrono::seconds(20)));
        // Comes before the assertions, because a failed ASSERT returns at once and destroying a
        // thread that is not joined ends the process.
        release.join();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].Failure, "");
        EXPECT_EQ(dir.Read("client.exe"), "new client\r\n");
        EXPECT_FALSE(std::filesystem::exists(dir.File("client.exe.gz")));
    }
}

TEST_F(UnpackHeld, OnceTheTimeIsSpentTheFileAndItsCopyStayAsTheyWere) {
    const auto before = test::SnapshotTree(dir.Path());
    Held held(dir.File("client.exe"));
    ASSERT_TRUE(held.IsHeld());
    const std::vector<TOutcome> outcomes =
        UnpackOfferedCopies(dir.Path(), TRetryBudget(std::chrono::milliseconds(500)));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_NE(outcomes[0].Failure.find("Cannot create file"), std::string::npos) << outcomes[0].Failure;
    // The handle has to go before the second snapshot, as client.exe cannot be opened while it is
    // held.
    held.Release();
    EXPECT_EQ(test::SnapshotTree(dir.Path()), before);
}

// Five of the seven keys are dropped: a drive prefix, a network share, a stream name, a device
// name and a path that climbs out with "..". What is left keeps the manifest's order and spelling.
TEST(UnpackKeys, WindowsPathTricksNameNoCopy) {
    TMemIniFile manifest("");
    manifest.SetText(
        "[Groups]\r\n(default)=1\r\n[Group (default)]\r\nC:evil.txt=1;1;a.gz\r\n\\evil.txt=1;1;a.gz\r\n"
        "\\\\host\\share\\evil.txt=1;1;a.gz\r\nclient.exe:stream=1;1;a.gz\r\nNUL.txt=1;1;a.gz\r\n"
        "sub\\..\\..\\evil.txt=1;1;a.gz\r\ngood.txt=1;1;a.gz\r\n");
    const std::vector<TOfferedCopy> copies = OfferedCopies(manifest, nullptr);
    // One leading backslash still starts at the package folder.
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].Key, "\\evil.txt");
    EXPECT_EQ(copies[1].Key, "good.txt");
}

} // namespace
