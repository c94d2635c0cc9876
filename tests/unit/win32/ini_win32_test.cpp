// An ini file that exists but cannot be read: another program holds it without sharing.
#include "common/TempDir.h"
#include "ini/MemIniFile.h"
#include "platform/Errors.h"
#include "platform/Files.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace tavik {
namespace {

TEST(IniFileErrorsWindows, FileHeldByAnotherProgramNamesTheFile) {
    test::TTempDir dir;
    dir.Write("FILES.LST", "[Groups]\r\n");
    HANDLE held = CreateFileA(dir.File("FILES.LST").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    try {
        TMemIniFile ini(dir.File("FILES.LST"));
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open file \"" + dir.File("FILES.LST") + "\". " +
                                                 SysErrorMessage(ERROR_SHARING_VIOLATION));
    }
    CloseHandle(held);
}

} // namespace
} // namespace tavik
