// The hash record: what was put comes back only under the same stamp, survives a save, and a record that
// is damaged or missing reads as empty.
#include "common/TempDir.h"
#include "platform/FileStamp.h"
#include "platform/Files.h"
#include "signing/HashRecord.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tavik {
namespace {

// Checks that a digest stored under a key and a file stamp is found again only while both match,
// and that stamps taken from real files tell a rewritten file from the earlier one. The record
// tests save through one THashRecord and look through another on the same path, so what is found
// has passed through the file. Stamp supplies fixed defaults, which lets a test change one field
// and leave the others equal.
const TSha256Digest DigestA = Sha256("a"), DigestB = Sha256("b");

// The 2049 and the default time and index return in the hand-written record further down, which
// has to describe this same stamp apart from its change time.
TFileStamp Stamp(uint64_t size, int64_t time = 1700000000123456789, uint64_t index = 7,
                 int64_t change = 1700000000223456789) {
    return TFileStamp{size, time, 2049, index, change};
}

TEST(HashRecord, FindsWhatWasPutUnderTheSameStampOnlyAfterASave) {
    test::TTempDir dir;
    const std::string file = dir.File("record");
    {
        THashRecord record(file);
        // No file exists at this path yet, and opening the record is still no error.
        EXPECT_FALSE(record.Find("a.pak", Stamp(1), false));
        record.Put("a.pak", Stamp(1), DigestA);
        // The write time of -5 lies before the epoch, so the sign has to survive the save as well.
        record.Put("dir\\b c.pak", Stamp(6442450944, -5, 1), DigestB); // a 6 GiB file, keys with blanks
        record.Save();
    }
    THashRecord record(file);
    EXPECT_EQ(record.Find("a.pak", Stamp(1), false), DigestA);
    EXPECT_EQ(record.Find("dir\\b c.pak", Stamp(6442450944, -5, 1), false), DigestB);
    // Another size, time or file number, another key, or a demand for a fresh reading: not found.
    EXPECT_FALSE(record.Find("a.pak", Stamp(2), false));
    // This and the next two lookups each differ from the saved stamp by one in a single field:
    // write time, index, then change time.
    EXPECT_FALSE(record.Find("a.pak", Stamp(1, 1700000000123456790), false));
    EXPECT_FALSE(record.Find("a.pak", Stamp(1, 1700000000123456789, 8), false));
    EXPECT_FALSE(record.Find("a.pak", Stamp(1, 1700000000123456789, 7, 1700000000223456790), false));
    EXPECT_FALSE(record.Find("A.PAK", Stamp(1), false));
    EXPECT_FALSE(record.Find("a.pak", Stamp(1), true));
    // The entry loaded from the file was just refused when a fresh reading was demanded. A Put on
    // this object meets that demand, so the same lookup now succeeds.
    record.Put("a.pak", Stamp(1), DigestA);
    EXPECT_EQ(record.Find("a.pak", Stamp(1), true), DigestA);
}

TEST(HashRecord, KeysNeitherFoundNorPutAreDroppedBySave) {
    test::TTempDir dir;
    const std::string file = dir.File("record");
    {
        THashRecord record(file);
        record.Put("kept", Stamp(1), DigestA);
        record.Put("gone", Stamp(2), DigestB);
        record.Save();
    }
    {
        THashRecord record(file);
        // This lookup is what keeps the entry. Nobody asks for "gone" before Save, so it is left
        // out; a caller has to look up or put each key it wants to keep.
        EXPECT_TRUE(record.Find("kept", Stamp(1), false));
        record.Save();
    }
    THashRecord record(file);
    EXPECT_TRUE(record.Find("kept", Stamp(1), false));
    EXPECT_FALSE(record.Find("gone", Stamp(2), false));
}

TEST(HashRecord, ADamagedRecordReadsAsEmpty) {
    test::TTempDir dir;
    const std::string file = dir.File("record");
    {
        THashRecord record(file);
        record.Put("a.pak", Stamp(1), DigestA);
        record.Save();
    }
    const std::string good = dir.Read("record");
    // The heading is 25 characters long with its newline, so index 30 of the changed-digit case
    // falls in the text after it.
    const std::string damaged[] = {
        good.substr(0, good.size() - 1),            // cut short
        good.substr(0, good.find('\n') + 1),        // only the heading
        "x" + good.substr(1),                       // another heading
        good.substr(0, 30) + "0" + good.substr(31), // a changed digit
        good + "more\n",                            // text after the end
        std::string("\0\xff", 2),                   // no record at all
    };
    for (const std::string& bytes : damaged) {
        dir.Write("record", bytes);
        THashRecord record(file);
        EXPECT_FALSE(record.Find("a.pak", Stamp(1), false)) << bytes;
    }
    std::filesystem::remove(file);
    EXPECT_FALSE(THashRecord(file).Find("a.pak", Stamp(1), false));
}

TEST(HashRecord, ARecordWithoutChangeTimesLoadsAndItsEntriesCountAsChanged) {
    test::TTempDir dir;
    const std::string body =
        "TavikPatch hash record 1\n" + ToHex(DigestA) + " 1 1700000000123456789 2049 7 a.pak\n";
    // The end line holds the SHA-256 of the text before it, heading included, so it is computed
    // from body and follows any edit made there.
    dir.Write("record", body + "end " + ToHex(Sha256(body)) + "\n");
    THashRecord record(dir.File("record"));
    EXPECT_FALSE(record.Find("a.pak", Stamp(1), false));
    // Zero is tried as well, so that a change time absent from the old entry cannot match as if it
    // had been stored as 0.
    EXPECT_FALSE(record.Find("a.pak", Stamp(1, 1700000000123456789, 7, 0), false));
    record.Put("a.pak", Stamp(1), DigestA);
    record.Save();
    // Saving writes the newer heading, so an old record is converted the first time it is saved.
    EXPECT_TRUE(dir.Read("record").starts_with("TavikPatch hash record 2\n"));
    EXPECT_EQ(THashRecord(dir.File("record")).Find("a.pak", Stamp(1), false), DigestA);
}

TEST(HashRecord, AnUnwritableRecordOnlyCostsTime) {
    test::TTempDir dir;
    // The folder "missing" is not created, so Save has nowhere to write. The digest must stay
    // usable in memory all the same.
    THashRecord record(dir.File("missing/record"));
    record.Put("a.pak", Stamp(1), DigestA);
    EXPECT_NO_THROW(record.Save());
    EXPECT_EQ(record.Find("a.pak", Stamp(1), false), DigestA);
}

TEST(FileStamp, TellsSizeAndIdentityOfRegularFilesOnly) {
    test::TTempDir dir;
    dir.Write("sparse", "");
    // The size is 5 GiB plus one byte; cut to 32 bits it would read as 1073741825.
    std::filesystem::resize_file(dir.File("sparse"), 5368709121); // beyond 4 GiB, no blocks taken
    dir.Write("other", "x");
    CreateDir(dir.File("directory"));
    const TDirectoryHandle package(dir.Path());
    const auto sparse = StampRegularFileAt(package, "sparse");
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->Size, 5368709121u);
    // A stamp taken by full path must equal one taken through the directory handle, or entries put
    // by one way would not be found by the other.
    EXPECT_EQ(StampRegularFile(NativePath(dir.File("sparse"))), sparse);
    const auto other = StampRegularFileAt(package, "other");
    ASSERT_TRUE(other);
    EXPECT_NE(other->Index, sparse->Index);
    EXPECT_FALSE(StampRegularFileAt(package, "directory"));
    EXPECT_FALSE(StampRegularFileAt(package, "missing"));
}

TEST(FileStamp, AFileRewrittenWithItsSizeAndTimePutBackHasAnotherStamp) {
    test::TTempDir dir;
    dir.Write("file", "before");
    // Whole seconds, which every platform's library sets exactly.
    const auto time =
        std::chrono::floor<std::chrono::seconds>(std::filesystem::last_write_time(dir.File("file")));
    // Set before the first stamp too, so that both stamps are taken with exactly this write time.
    std::filesystem::last_write_time(dir.File("file"), time);
    const auto before = StampRegularFile(NativePath(dir.File("file")));
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the change time moves in clock ticks
    {
        // Opening with in and out together overwrites in place without truncating or replacing the
        // file, so size and index stay. The block closes the stream before the time is put back; a
        // later flush would move it again.
        std::ofstream file(dir.File("file"), std::ios::binary | std::ios::in | std::ios::out);
        file << "BEFORE";
    }
    std::filesystem::last_write_time(dir.File("file"), time);
    const auto after = StampRegularFile(NativePath(dir.File("file")));
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->Size, before->Size);
    EXPECT_EQ(after->WriteTime, before->WriteTime);
    EXPECT_EQ(after->Index, before->Index);
    // Size, write time and index agree, so on this one file the change time is left to show the
    // rewrite.
    EXPECT_NE(after, before);
}

} // namespace
} // namespace tavik
