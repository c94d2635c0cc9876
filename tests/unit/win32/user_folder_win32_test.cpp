// The per-user folders hold the program's records only when they are the user's own: owned by the user,
// and write rights for no one but the user, SYSTEM and the Administrators, as Windows' own profile
// folders are.
#include "common/TempDir.h"
#include "platform/UserData.h"

#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>

namespace tavik {
namespace {

// Gives the folder a protected DACL that grants these rights to Everyone and full control to its user.
bool GrantEveryone(const std::string& folder, DWORD rights) {
    EXPLICIT_ACCESSW entries[2]{};
    wchar_t everyone[] = L"EVERYONE", owner[] = L"CURRENT_USER";
    BuildExplicitAccessWithNameW(&entries[0], everyone, rights, GRANT_ACCESS, NO_INHERITANCE);
    BuildExplicitAccessWithNameW(&entries[1], owner, GENERIC_ALL, GRANT_ACCESS, NO_INHERITANCE);
    PACL acl = nullptr;
    if (SetEntriesInAclW(2, entries, nullptr, &acl) != ERROR_SUCCESS)
        return false;
    std::wstring path(folder.begin(), folder.end());
    const DWORD result = SetNamedSecurityInfoW(
        path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
        nullptr, acl, nullptr);
    LocalFree(acl);
    return result == ERROR_SUCCESS;
}

TEST(UserFolderWindows, TheUsersOwnFolderIsUsedAndOneOthersMayWriteIsRefused) {
    test::TTempDir dir;
    const std::string own = dir.File("own");
    CreateDirectoryW(std::wstring(own.begin(), own.end()).c_str(), nullptr);
    EXPECT_EQ(FolderRefusal(dir.File("own") + "\\"), "");
    EXPECT_EQ(FolderRefusal(dir.File("missing") + "\\"), "");
    dir.Write("file", "x");
    EXPECT_EQ(FolderRefusal(dir.File("file")), "it is no folder");
    const std::string shared = dir.File("shared");
    CreateDirectoryW(std::wstring(shared.begin(), shared.end()).c_str(), nullptr);
    if (!GrantEveryone(shared, FILE_GENERIC_READ | FILE_ADD_FILE))
        GTEST_SKIP() << "the system keeps no rights on folders here";
    EXPECT_EQ(FolderRefusal(shared), "others may write in it");
    ASSERT_TRUE(GrantEveryone(shared, FILE_GENERIC_READ));
    EXPECT_EQ(FolderRefusal(shared), "");
}

} // namespace
} // namespace tavik
