// The Win32 pieces of the platform seam: the executable's location, process start, the system's texts.
#include "common/TempDir.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/win32/LongPath.h"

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

// The command is found as WinExec finds a quoted path: ".exe" is added to a name without extension
// (and to nothing else), batch files run, a blank in the path does not split it. A system program that
// ends at once stands in for the patch command; the batch files leave a mark.
TEST(PlatformWindows, StartsThePatchCommandAsWinExecFindsIt) {
    test::TTempDir dir;
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    std::filesystem::create_directory(dir.File("patch tools"));
    std::filesystem::copy_file(std::string(system) + "\\hostname.exe", dir.File("patch tools\\unpack.exe"));
    dir.Write("patch tools\\batch.bat", "@echo bat>\"%~dp0bat.mark\"\r\n");
    dir.Write("patch tools\\script.cmd", "@echo cmd>\"%~dp0cmd.mark\"\r\n");
    const struct {
        const char* Command;
        bool Started;
        int Code;
        const char* Mark;
    } rows[] = {
        {"patch tools\\unpack", true, 0, nullptr},
        {"patch tools\\unpack.exe", true, 0, nullptr},
        {"patch tools\\batch.bat", true, 0, "patch tools\\bat.mark"},
        {"patch tools\\script.cmd", true, 0, "patch tools\\cmd.mark"},
        {"patch tools\\batch", false, ERROR_FILE_NOT_FOUND, nullptr},
        {"patch tools\\missing.exe", false, ERROR_FILE_NOT_FOUND, nullptr},
    };
    for (const auto& row : rows) {
        int code = -1;
        EXPECT_EQ(StartDetachedProcess(dir.File(row.Command), code), row.Started) << row.Command;
        EXPECT_EQ(code, row.Code) << row.Command;
        if (row.Mark == nullptr)
            continue;
        for (int wait = 0; wait < 200 && !std::filesystem::exists(dir.File(row.Mark)); ++wait)
            Sleep(50);
        EXPECT_TRUE(std::filesystem::exists(dir.File(row.Mark))) << row.Command;
    }
}

TEST(PlatformWindows, SystemTextsHaveNoLineEndOrFullStop) {
    for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
        const std::string text = SysErrorMessage(code);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.back(), '.') << text;
        EXPECT_NE(text.back(), '\n') << text;
    }
}

// A long path reaches the system whole and read as it would read it without the prefix; a short one, and one
// already in the long form, as it is. Without the prefix it is the name the system gives elsewhere.
TEST(PlatformWindows, LongPathsGoToTheSystemInTheirLongForm) {
    const std::wstring deep = std::wstring(100, L'a') + L"\\" + std::wstring(100, L'b') + L"\\file.dat";
    const struct {
        std::wstring Path, Given, Plain;
    } cases[] = {
        {L"C:\\Games\\client.exe", L"C:\\Games\\client.exe", L"C:\\Games\\client.exe"},
        {L"C:\\Games\\" + deep, L"\\\\?\\C:\\Games\\" + deep, L"C:\\Games\\" + deep},
        {L"C:/Games/./x/../" + deep, L"\\\\?\\C:\\Games\\" + deep, L"C:\\Games\\" + deep},
        {L"\\\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep, L"\\\\server\\share\\" + deep},
        {L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep, L"C:\\" + deep},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LongPathSafe(c.Path), c.Given) << c.Path.size();
        EXPECT_EQ(WithoutLongPrefix(LongPathSafe(c.Path)), c.Plain) << c.Path.size();
    }
}

} // namespace
} // namespace tavik
