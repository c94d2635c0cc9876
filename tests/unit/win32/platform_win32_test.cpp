// The Win32 pieces of the platform seam: the executable's location, process start, the system's texts.
#include "common/TempDir.h"
#include "platform/Files.h"
#include "platform/Process.h"

#include <windows.h>

#include <filesystem>
#include <gtest/gtest.h>

namespace tavik {
namespace {

TEST(PlatformWindows, ExecutableDirectoryEndsInABackslashAndHoldsTheProgram) {
    const std::string directory = ExecutableDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), '\\');
    EXPECT_EQ(ExecutableFileName(), "platform_win32_test.exe");
    EXPECT_TRUE(FileExists(directory + ExecutableFileName()));
}

TEST(PlatformWindows, PathsAreCutAtBackslashAndColon) {
    EXPECT_EQ(ExtractFilePath("C:\\Games\\Tavik\\client.exe"), "C:\\Games\\Tavik\\");
    EXPECT_EQ(ExtractFileName("C:\\Games\\Tavik\\client.exe"), "client.exe");
    EXPECT_EQ(ExtractFilePath("C:client.exe"), "C:");
    EXPECT_EQ(ExtractFileName("C:client.exe"), "client.exe");
    EXPECT_EQ(NativePath("data/maps\\a.map"), "data\\maps\\a.map");
}

TEST(PlatformWindows, StartingAMissingProgramGivesTheSystemsCode) {
    test::TTempDir dir;
    int code = 0;
    EXPECT_FALSE(StartDetachedProcess(dir.File("missing.exe"), code));
    EXPECT_EQ(code, ERROR_FILE_NOT_FOUND);
    dir.Write("notes.exe", "no program");
    EXPECT_FALSE(StartDetachedProcess(dir.File("notes.exe"), code));
    EXPECT_EQ(code, ERROR_BAD_EXE_FORMAT);
}

// A path with a blank stays one program; the started program runs on its own. A system program that
// ends at once stands in for the patch command.
TEST(PlatformWindows, StartsAProgramWhosePathHasABlank) {
    test::TTempDir dir;
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    std::filesystem::create_directory(dir.File("patch tools"));
    const std::string program = dir.File("patch tools\\hostname.exe");
    std::filesystem::copy_file(std::string(system) + "\\hostname.exe", program);
    int code = -1;
    EXPECT_TRUE(StartDetachedProcess(program, code));
    EXPECT_EQ(code, 0);
}

TEST(PlatformWindows, SystemTextsHaveNoLineEndOrFullStop) {
    for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
        const std::string text = SysErrorMessage(code);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.back(), '.') << text;
        EXPECT_NE(text.back(), '\n') << text;
    }
}

} // namespace
} // namespace tavik
