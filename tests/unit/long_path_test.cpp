// A package file whose path passes 260 characters (a deep package folder and a long key) is created,
// replaced, read, stamped, dated and deleted through the engine's own file calls. On Windows these give
// such paths to the system in their long form ("\\?\"), which it takes without the long-path setting.
#include "common/TempDir.h"
#include "platform/FileStamp.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"
#include "platform/InputFile.h"
#include "platform/ReplacementFile.h"

#include <gtest/gtest.h>

using namespace tavik;

namespace {

void Replace(const std::string& path, const std::string& bytes, TDosDateTime date) {
    TReplacementFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.SetDate(date);
    file.Commit();
}

TEST(LongPaths, AFileBeyond260CharactersIsCreatedReplacedReadStampedAndDeleted) {
    test::TTempDir dir;
    std::string path = dir.Path();
    for (const char part : {'a', 'b', 'c', 'd'}) {
        path += std::string(70, part);
        ASSERT_TRUE(CreateDir(path)) << path.size();
        path += "\\";
    }
    path += "file.dat";
    ASSERT_GT(path.size(), 300u);
    const TDosDateTime first = DateTimeToFileDate({2026, 5, 1, 10, 20, 30});
    const TDosDateTime second = DateTimeToFileDate({2026, 6, 2, 11, 22, 34});

    Replace(path, "first", first);
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(FileAge(path), first);
    Replace(path, "second", second);
    EXPECT_EQ(ReadWholeFile(path), "second");
    {
        TInputFile input(path);
        char bytes[16];
        EXPECT_EQ(input.Read(bytes, sizeof bytes), 6u);
    }
    const std::optional<TFileStamp> stamp = StampRegularFile(NativePath(path));
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->Size, 6u);
    FileSetDateByName(path, first);
    EXPECT_EQ(FileAge(path), first);
    EXPECT_TRUE(DeleteFile(path));
    EXPECT_FALSE(FileExists(path));
}

} // namespace
