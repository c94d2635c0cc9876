// TavikUnpack's work in-process: offered copies become their files with the copies' times; a damaged copy,
// or one that does not unpack to what the manifest says, leaves the file and the copy exactly as they were
// and nothing beside them; only copies the manifest offers are touched, inside the package only.
#include "common/FileTime.h"
#include "common/GzipBytes.h"
#include "common/TempDir.h"
#include "common/TreeSnapshot.h"
#include "signing/Sha256.h"
#include "unpack/OfferedCopies.h"
#include "unpack/UnpackReport.h"
#include "unpack/Unpacker.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tavik;
using namespace tavik::unpack;
using tavik::test::Gzip;
using tavik::test::SnapshotTree;
using tavik::test::TTempDir;

namespace {

namespace fs = std::filesystem;

// Builds the contents entry the manifest uses, size and SHA-256 separated by a semicolon: "new
// client\n" gives 11;, followed by 64 hex digits.
std::string Contents(const std::string& plain) {
    return std::to_string(plain.size()) + ";" + ToHex(Sha256(plain));
}

// A budget of no time, so a replacement that fails is reported at once and the failure tests do
// not wait for retries.
const TRetryBudget NoWaiting(std::chrono::milliseconds(0));

class Unpack : public testing::Test {
protected:
    // The package is a folder of the temporary directory, so a key can aim at the folder around it.
    std::string Package() const { return dir.File("pkg/"); }
    // A manifest offering client.exe as a copy, with contents when given.
    void Manifest(const std::string& contents, const std::string& more = "") const {
        // With empty contents the whole contents section is left out, so the manifest says nothing
        // about what the copy must unpack to. The copy is then judged by its own gzip checks.
        dir.Put(
            "pkg/MANIFEST.LST",
            "[Groups]\r\n(default)=1\r\n[Group (default)]\r\n"
            "client.exe=10;1.0.0.1;client.exe.gz\r\n" +
                more +
                (contents.empty() ? "" : "[Contents Group (default)]\r\nclient.exe=" + contents + "\r\n"));
    }
    std::vector<TOutcome> Run() const { return UnpackOfferedCopies(Package(), NoWaiting); }

    // Each test gets its own temporary directory. Package() puts the package one level below it,
    // and its trailing slash lets file names be appended directly.
    TTempDir dir;
};

TEST_F(Unpack, ACopyBecomesItsFileWithTheCopysTimeAndModeAndIsRemoved) {
    const std::string plain = "new client\n";
    Manifest(Contents(plain));
    dir.Put("pkg/client.exe", "old client\n");
    fs::permissions(dir.File("pkg/client.exe"), fs::perms(0755));
    // The mode compared at the end is the one the old client.exe had, read back because a system
    // may not keep all the bits asked for. Replacing the file must not reset it.
    const auto mode = fs::status(dir.File("pkg/client.exe")).permissions();
    dir.Put("pkg/client.exe.gz", Gzip(plain));
    // An even second, which a DOS date-time carries exactly.
    const std::chrono::sys_seconds copyTime(std::chrono::seconds(1700000000));
    // Set after the copy is written, since writing would move the time again. The unpacked file
    // has to carry this time and not the moment of unpacking.
    fs::last_write_time(dir.File("pkg/client.exe.gz"), std::chrono::file_clock::from_sys(copyTime));

    const std::vector<TOutcome> outcomes = Run();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].Key, "client.exe");
    // An empty Failure is how an outcome reports success; AnyFailed and LogLines below agree with
    // it.
    EXPECT_EQ(outcomes[0].Failure, "");
    EXPECT_EQ(dir.Read("pkg/client.exe"), plain);
    EXPECT_FALSE(fs::exists(dir.File("pkg/client.exe.gz")));
    EXPECT_EQ(test::LastWriteSeconds(dir.File("pkg/client.exe")), 1700000000);
    EXPECT_EQ(fs::status(dir.File("pkg/client.exe")).permissions(), mode);
    EXPECT_EQ(LogLines(outcomes), "Unpacked client.exe\r\n");
    EXPECT_FALSE(AnyFailed(outcomes));
    EXPECT_TRUE(test::PartialFiles(SnapshotTree(Package())).empty());
}

TEST_F(Unpack, WithoutContentsAnyIntactCopyIsUnpackedAndANewFileIsCreated) {
    const std::string plain(100000, 'x');
    // No client.exe exists beforehand and no contents are given. The 10 in the manifest's line for
    // the file does not limit the result: 100000 bytes are unpacked without complaint.
    Manifest("");
    dir.Put("pkg/client.exe.gz", Gzip(plain));
    const std::vector<TOutcome> outcomes = Run();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].Failure, "");
    EXPECT_EQ(dir.Read("pkg/client.exe"), plain);
    EXPECT_FALSE(fs::exists(dir.File("pkg/client.exe.gz")));
}

TEST_F(Unpack, ADamagedCopyLeavesTheFileAndTheCopyAsTheyWere) {
    const std::string plain =
        "new client, long enough to be compressed into a few bytes: " + std::string(2000, 'c');
    const std::string good = Gzip(plain);
    // Returns the good copy with one byte replaced. It works on its own string, so the cases do
    // not build on each other's damage.
    auto with = [&](std::size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // Same length as the plain text with another last byte, so the size agrees and only the
    // SHA-256 can tell the two apart.
    const std::string otherPlain = plain.substr(0, plain.size() - 1) + "d";
    struct TCase {
        const char* Name;
        std::string Copy;
        std::string Contents; // empty: the manifest says nothing
        // A part of the message that must appear in Failure. It ties each case to its own check,
        // so a copy refused for some other reason fails the test.
        std::string Reason;
    };
    // A gzip file ends in 8 bytes: the CRC, then the length, lowest byte first. Byte size - 8 is
    // thus the first of the CRC, and size - 1 the top byte of the length, 0 for so short a text,
    // so writing 1 makes it wrong. The zlib case swaps the 10-byte gzip header for a zlib one. The
    // last case unpacks to one byte more than 67108864, 64 MiB, which is the bound when no
    // contents are given.
    const TCase cases[] = {
        {"truncated", good.substr(0, good.size() / 2), "", "truncated"},
        {"cut before its trailer", good.substr(0, good.size() - 4), "", "truncated"},
        {"bad CRC", with(good.size() - 8, static_cast<char>(good[good.size() - 8] ^ 1)), "",
         "incorrect data check"},
        {"wrong length field", with(good.size() - 1, 1), "", "incorrect length check"},
        {"damaged data", with(good.size() / 2, static_cast<char>(good[good.size() / 2] ^ 0x55)), "",
         "damaged"},
        {"trailing data", good + "x", "", "data after the end"},
        {"a second member", good + Gzip("more"), "", "data after the end"},
        {"not gzip", "plain text, not compressed", "", "not a gzip file"},
        {"zlib wrapper", "\x78\x9c" + good.substr(10), "", "not a gzip file"},
        {"empty", "", "", "the copy is empty"},
        {"past the manifest's size", good, Contents(plain.substr(1)), "unpacks to more than"},
        {"short of the manifest's size", good, Contents(plain + "!"),
         "unpacks to " + std::to_string(plain.size()) + " bytes, not the " +
             std::to_string(plain.size() + 1)},
        {"not the manifest's SHA-256", good, Contents(otherPlain), "SHA-256"},
        {"past its bound", Gzip(std::string(MinimumUnpackLimit + 1, '\0')), "",
         "unpacks to more than 67108864 bytes"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Manifest(c.Contents);
        dir.Put("pkg/client.exe", "old client\n");
        dir.Put("pkg/client.exe.gz", c.Copy);
        // Taken after this case's files are in place and right before the run. Equality afterwards
        // covers the old file, the copy and any leftover at once.
        const auto before = SnapshotTree(Package());
        const std::vector<TOutcome> outcomes = Run();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_NE(outcomes[0].Failure.find(c.Reason), std::string::npos) << outcomes[0].Failure;
        EXPECT_EQ(SnapshotTree(Package()), before);
        EXPECT_TRUE(AnyFailed(outcomes));
        // The log line carries the whole failure message, so what was matched in part above is
        // also what the log shows.
        EXPECT_EQ(LogLines(outcomes), "Failed client.exe: " + outcomes[0].Failure + "\r\n");
    }
}

TEST_F(Unpack, OnlyOfferedCopiesInsideThePackageAreTouched) {
    const std::string plain = "theme\n";
    // Each default entry has its own reason to be passed over: two keys lead out of the package,
    // one path ends in .GZ, one entry is empty, one offers no gzip copy and one has no copy on
    // disk. Unlisted is a group that [Groups] does not name.
    dir.Put("pkg/MANIFEST.LST", "[Groups]\r\n(default)=1\r\nExtras=0\r\n[Group (default)]\r\n"
                                "..\\outside.txt=5;1;outside.txt.gz\r\n"
                                "sub/../../escape.txt=5;1;escape.txt.gz\r\n"
                                "upper.txt=5;1;upper.txt.GZ\r\n"
                                "withdrawn.txt=\r\n"
                                "plain.txt=5;1;plain.txt\r\n"
                                "absent.txt=5;1;absent.txt.gz\r\n"
                                "[Group Extras]\r\nmusic\\theme.ogg=5;1;music/theme.ogg.gz\r\n"
                                "[Group Unlisted]\r\nunlisted.txt=5;1;unlisted.txt.gz\r\n");
    // The player chose Extras, which the manifest leaves out by default.
    dir.Put("pkg/FILES.LST", "[Groups]\r\n(default)=1\r\nExtras=1\r\n");
    // Intact copies lie exactly where the two keys leading outside point. If such a key were
    // followed, the copy would unpack and the snapshot would show it.
    dir.Put("outside.txt.gz", Gzip("outside"));
    dir.Put("escape.txt.gz", Gzip("escape"));
    // These are intact gzip files as well, so it is the choice of copies that must leave them
    // alone, not a failure to unpack.
    for (const char* own : {"pkg/upper.txt.gz", "pkg/withdrawn.txt.gz", "pkg/plain.txt.gz",
                            "pkg/unlisted.txt.gz", "pkg/saves/mine.gz", "pkg/music/theme.ogg.gz.gz"})
        dir.Put(own, Gzip(own));
    dir.Put("pkg/music/theme.ogg.gz", Gzip(plain));
    // Covers the whole temporary directory and not just the package, so that a change outside it
    // is seen too.
    const auto before = SnapshotTree(dir.Path());

    const std::vector<TOutcome> outcomes = Run();
    ASSERT_EQ(outcomes.size(), 1u);
    // The outcome keeps the key as the manifest spells it, with a backslash, although the file on
    // disk is reached through a folder.
    EXPECT_EQ(outcomes[0].Key, "music\\theme.ogg");
    EXPECT_EQ(outcomes[0].Failure, "");
    EXPECT_EQ(dir.Read("pkg/music/theme.ogg"), plain);
    auto after = SnapshotTree(dir.Path());
    auto expected = before;
    // Two differences are allowed: the copy is gone and its file is there. Each is taken out of
    // the snapshot that has it, in the system's own separator, and everything else must be equal.
    expected.erase(fs::path("pkg/music/theme.ogg.gz").make_preferred().string());
    after.erase(fs::path("pkg/music/theme.ogg").make_preferred().string());
    EXPECT_EQ(after, expected);
}

TEST_F(Unpack, AKeyTwoSelectedGroupsOfferIsUnpackedOnceToWhatEitherSays) {
    const std::string plain = "shared\n";
    dir.Put("pkg/MANIFEST.LST",
            "[Groups]\r\nA=1\r\nB=1\r\n[Group A]\r\nshared.dat=5;1;a/shared.dat.gz\r\n"
            "[Group B]\r\nSHARED.DAT=5;1;b/shared.dat.gz\r\nshared.dat=5;2;b/shared.dat.gz\r\n"
            "[Contents Group A]\r\nshared.dat=" +
                Contents("older\n") + "\r\n[Contents Group B]\r\nshared.dat=" + Contents(plain) + "\r\n");
    // Both groups are on by the manifest's own defaults, A=1 and B=1, so both offer the key.
    TMemIniFile manifest(Package() + "MANIFEST.LST");
    const std::vector<TOfferedCopy> copies = OfferedCopies(manifest, nullptr);
    ASSERT_EQ(copies.size(), 2u) << "keys are compared as the file system of Linux compares names";
    EXPECT_EQ(copies[1].Key, "SHARED.DAT");
    // The two spellings stay separate keys, but shared.dat itself stands in both groups. It
    // becomes one entry holding both contents lines, and a copy may match either.
    ASSERT_EQ(copies[0].Contents.size(), 2u);
    // The copy lies beside its file, under the key with .gz added. The folders a/ and b/ in the
    // manifest's entries have no part in finding it. Its content matches group B's line and not
    // A's.
    dir.Put("pkg/shared.dat.gz", Gzip(plain));
    const std::vector<TOutcome> outcomes = Run();
    // At least one, because SHARED.DAT is a key of its own, and whether it finds a file here
    // depends on how the file system treats case.
    ASSERT_GE(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].Failure, "");
    EXPECT_EQ(dir.Read("pkg/shared.dat"), plain);
}

// A group the player has not selected offered nothing that lies here: its contents line never vouches
// for a copy. Selection as the updater reads it: FILES.LST's line, else the manifest's default.
TEST_F(Unpack, OnlyTheSelectedGroupsContentsLineDecides) {
    // Both texts are 7 bytes long, so a size check cannot tell them apart: only the SHA-256 of the
    // right group's contents line decides.
    const std::string inA = "from A\n", inB = "from B\n";
    const std::string manifest =
        "[Groups]\r\nA=1\r\nB=0\r\n[Group A]\r\nshared.dat=7;1;a/shared.dat.gz\r\n"
        "[Group B]\r\nshared.dat=7;2;b/shared.dat.gz\r\nonly-b.dat=7;2;b/only-b.dat.gz\r\n"
        "[Contents Group A]\r\nshared.dat=" +
        Contents(inA) + "\r\n[Contents Group B]\r\nshared.dat=" + Contents(inB) + "\r\n";
    const struct {
        const char* Name;
        const char* Installed; // FILES.LST; nullptr: none
        std::string Copy;
        bool Unpacked;
        // Whether group B is selected and so offers only-b.dat, a key that group A does not have.
        bool OnlyBOffered;
    } cases[] = {
        {"by the manifest's default, B's content is refused", nullptr, inB, false, false},
        {"by the manifest's default, A's content is taken", nullptr, inA, true, false},
        {"FILES.LST deselects B", "[Groups]\r\nB=0\r\n", inB, false, false},
        {"FILES.LST selects B alone", "[Groups]\r\nA=0\r\nB=1\r\n", inB, true, true},
        {"FILES.LST selects B alone, A's content is refused", "[Groups]\r\nA=0\r\nB=1\r\n", inA, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The package is rebuilt for each case. A FILES.LST left from the previous case would
        // select groups in one that is meant to go by the manifest's defaults.
        fs::remove_all(dir.File("pkg"));
        dir.Put("pkg/MANIFEST.LST", manifest);
        if (c.Installed)
            dir.Put("pkg/FILES.LST", c.Installed);
        dir.Put("pkg/shared.dat", "old\n");
        dir.Put("pkg/shared.dat.gz", Gzip(c.Copy));
        dir.Put("pkg/only-b.dat.gz", Gzip("b only\n"));
        const std::vector<TOutcome> outcomes = Run();
        // One of the two groups is selected in each case and both offer shared.dat, so there is
        // always one outcome; only-b.dat adds a second when B is selected. A refused copy counts
        // as an outcome too.
        ASSERT_EQ(outcomes.size(), c.OnlyBOffered ? 2u : 1u);
        EXPECT_EQ(outcomes[0].Key, "shared.dat");
        EXPECT_EQ(outcomes[0].Failure.empty(), c.Unpacked) << outcomes[0].Failure;
        // Either the copy's content in full or the old file untouched; a refusal must not leave
        // anything in between.
        EXPECT_EQ(dir.Read("pkg/shared.dat"), c.Unpacked ? c.Copy : "old\n");
        EXPECT_EQ(fs::exists(dir.File("pkg/only-b.dat.gz")), !c.OnlyBOffered)
            << "a copy no selected group offers is left alone";
    }
}

TEST_F(Unpack, AFileThatCannotBeReplacedIsReportedAndKeepsItsCopy) {
    Manifest("");
    // A folder named like the target stands in the way. The copy itself is intact and without
    // contents to match, so the replacement is the one step left to fail.
    fs::create_directories(dir.File("pkg/client.exe"));
    dir.Put("pkg/client.exe.gz", Gzip("new"));
    const auto before = SnapshotTree(Package());
    const std::vector<TOutcome> outcomes = Run();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_NE(outcomes[0].Failure.find("Cannot create file"), std::string::npos) << outcomes[0].Failure;
    EXPECT_EQ(SnapshotTree(Package()), before);
    const std::string text = FailureText(outcomes);
    // The text for the player names the file and the reason, and says that another attempt will
    // follow. That is why the copy has to stay in place.
    EXPECT_NE(text.find("client.exe: Cannot create file"), std::string::npos) << text;
    EXPECT_NE(text.find("the next update will try again"), std::string::npos) << text;
}

TEST_F(Unpack, TheLogIsAppendedToAndAMissingManifestIsAFailure) {
    // Started outside the package (no MANIFEST.LST beside it): a failure that names the folder.
    const std::vector<TOutcome> outcomes = Run();
    // A missing manifest gives one outcome under the manifest's own name, not an exception, so it
    // reaches the log and the failure text like any other failure.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].Key, "MANIFEST.LST");
    EXPECT_EQ(outcomes[0].Failure, "there is none in " + Package() +
                                       " (TavikUnpack works in its own folder: put it beside TavikPatch)");
    EXPECT_TRUE(AnyFailed(outcomes));
    // The third field is a remark on an outcome that succeeded: c.txt is still logged as unpacked,
    // with the remark after a semicolon.
    AppendUnpackLog(dir.Path(), {{"a.txt", "", ""}});
    AppendUnpackLog(dir.Path(),
                    {{"b.txt", "truncated", ""}, {"c.txt", "", "its copy c.txt.gz could not be removed"}});
    // The line of the first call must still be there after the second one, ahead of the two new
    // lines: the log grows and is not rewritten.
    EXPECT_EQ(dir.Read("unpack.log"), "Unpacked a.txt\r\nFailed b.txt: truncated\r\n"
                                      "Unpacked c.txt; its copy c.txt.gz could not be removed\r\n");
}

} // namespace
