// File times through the platform: the local-time round trip, and read-only files left alone.
#include "common/FileTime.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;

// Sets and reads file times as DOS date values on temporary files, and checks which files a time
// change or a deletion must leave alone. A test makes its own directory, acts through the platform
// calls, then compares the result with the write time in seconds or with std::filesystem.
// MakeReadOnly takes away all three write bits but gives back only the owner's. The tests that use
// it undo it at their end, while the temporary directory still exists.
void MakeReadOnly(const std::string& path, bool readOnly) {
    const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(path, readOnly ? write : fs::perms::owner_write,
                    readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

// 2023-10-29, when Berlin's clocks went back from 03:00 CEST to 02:00 CET: 02:30 local happened twice.
TEST(FileTimes, TheRepeatedHourRoundTripsExactly) {
    const test::TScopedTimeZone zone("Europe/Berlin");
    test::TTempDir dir;
    dir.Write("FILES.LST", "");
    // The first two are 00:30 and 01:30 UTC on that day, both 02:30 on a Berlin wall clock. All
    // six are even numbers, so the two-second step of a DOS time loses nothing.
    const int64_t moments[] = {1698539400, 1698543000, 1698537600, 1698546600, 1720000000, 1700000000};
    std::vector<TDosDateTime> ages;
    for (const int64_t moment : moments) {
        const TDosDateTime local = DateTimeToFileDate(UtcToLocalDateTime(moment));
        FileSetDateByName(dir.File("FILES.LST"), local);
        EXPECT_EQ(test::LastWriteSeconds(dir.File("FILES.LST")), moment) << moment;
        EXPECT_EQ(FileAge(dir.File("FILES.LST")), local) << moment;
        ages.push_back(local);
    }
    // With the offset of its own date, each of the pair would become 02:30 and the way back could
    // restore only one.
    EXPECT_NE(ages[0], ages[1]) << "two moments an hour apart must not share a local time";
}

TEST(FileTimes, ReadOnlyFileKeepsItsTime) {
    test::TTempDir dir;
    dir.Write("data.pak", "x");
    FileSetDateByName(dir.File("data.pak"), DateTimeToFileDate({2001, 1, 1, 12, 0, 0}));
    const int64_t before = test::LastWriteSeconds(dir.File("data.pak"));
    MakeReadOnly(dir.File("data.pak"), true);
    FileSetDateByName(dir.File("data.pak"), DateTimeToFileDate({2011, 6, 1, 12, 0, 0}));
    EXPECT_EQ(test::LastWriteSeconds(dir.File("data.pak")), before);
    MakeReadOnly(dir.File("data.pak"), false);
}

TEST(FileTimes, InvalidOrMissingValuesChangeNothing) {
    test::TTempDir dir;
    dir.Write("data.pak", "x");
    FileSetDateByName(dir.File("data.pak"), DateTimeToFileDate({2001, 1, 1, 12, 0, 0}));
    const int64_t before = test::LastWriteSeconds(dir.File("data.pak"));
    // Zero, a 30 February and -1, the answer FileAge gives below when there is no file. One check
    // after the loop covers all three.
    for (const TDosDateTime value : {0, DateTimeToFileDate({2001, 2, 30, 12, 0, 0}), -1})
        FileSetDateByName(dir.File("data.pak"), value);
    FileSetDateByName(dir.File("missing.pak"), DateTimeToFileDate({2001, 1, 1, 12, 0, 0}));
    EXPECT_EQ(test::LastWriteSeconds(dir.File("data.pak")), before);
    EXPECT_FALSE(fs::exists(dir.File("missing.pak")));
    EXPECT_EQ(FileAge(dir.File("missing.pak")), -1);
    EXPECT_EQ(FileAge(dir.Path()), -1);
}

TEST(FileDeletion, ReadOnlyFileAndDirectoriesAreNotDeleted) {
    test::TTempDir dir;
    dir.Write("withdrawn.dll", "x");
    dir.Write("writable.dll", "x");
    fs::create_directory(dir.File("folder"));
    MakeReadOnly(dir.File("withdrawn.dll"), true);
    // On POSIX, removing a name needs write permission on the directory, not on the file, so this
    // refusal has to come from a look at the file itself.
    EXPECT_FALSE(DeleteFile(dir.File("withdrawn.dll")));
    EXPECT_FALSE(DeleteFile(dir.File("folder")));
    EXPECT_FALSE(DeleteFile(dir.File("missing.dll")));
    EXPECT_TRUE(DeleteFile(dir.File("writable.dll")));
    EXPECT_TRUE(fs::exists(dir.File("withdrawn.dll")));
    EXPECT_TRUE(fs::is_directory(dir.File("folder")));
    EXPECT_FALSE(fs::exists(dir.File("writable.dll")));
    MakeReadOnly(dir.File("withdrawn.dll"), false);
}

} // namespace
} // namespace tavik
