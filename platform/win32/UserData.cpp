/*
 * Finds the current user's folders for the program's data and state, and judges whether others
 * could change a given folder. The two directory functions build on environment variables and
 * return a path ending in a backslash, or an empty string when there is none to use. In
 * FolderRefusal an empty string means the opposite, no objection, and any other text is the reason
 * for refusing.
 */
#include "platform/UserData.h"

#include "platform/Files.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"

#include <aclapi.h>
#include <memory>
#include <vector>

namespace tavik {

// The roaming application data folder, as the user's profile gives it; only an absolute one counts.
std::string UserDataDirectory() {
    std::string folder = EnvironmentVariable(L"APPDATA");
    if (folder.empty())
        return {};
    // Accepts "C:\x", "C:/x" and network paths such as "\\server\share". "C:x" is refused, since
    // it depends on the drive's current folder.
    const bool absolute =
        (folder.size() > 2 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/')) ||
        folder.rfind("\\\\", 0) == 0;
    if (!absolute)
        return {};
    if (folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return folder + "TavikPatch\\";
}

// Unlike UserDataDirectory, this creates the folder. Results of the single creations are ignored,
// because a level that exists already also reports failure; the attributes read at the end decide.
std::string UserStateDirectory() {
    const std::string local = EnvironmentVariable(L"LOCALAPPDATA");
    if (local.empty())
        return {};
    // For "C:\U\Local\TavikPatch" the search from index 3 skips the root, the loop creates "C:\U"
    // and "C:\U\Local", and the call after it creates the last level.
    const std::string path = local + "\\TavikPatch";
    // Every missing level, parent first (a fresh profile may lack the folder itself).
    for (std::size_t i = path.find_first_of("\\/", 3); i != std::string::npos;
         i = path.find_first_of("\\/", i + 1))
        CreateDirectoryW(WidePath(path.substr(0, i)).c_str(), nullptr);
    CreateDirectoryW(WidePath(path).c_str(), nullptr);
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return {};
    return path + "\\";
}

namespace {

// What may change a folder's content or its rights.
constexpr DWORD WriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                              FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                              GENERIC_ALL;

// Returns the raw TOKEN_USER block, empty on failure. Its Sid points into the same buffer, so the
// vector must outlive every use of that pointer.
std::vector<char> CurrentUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    // This call is expected to fail; it is made to learn the size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size))
        user.clear();
    CloseHandle(token);
    return user;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    return IsWellKnownSid(sid, type) != FALSE;
}

struct TLocalFree {
    void operator()(void* memory) const { LocalFree(memory); }
};

} // namespace

std::string FolderRefusal(const std::string& folder) {
    std::wstring path = WideNative(folder);
    // Stops at three characters, so "C:\" keeps its backslash; "C:" alone would name the drive's
    // current folder.
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A folder that does not exist yet is no objection; other errors, such as denied access, come
    // back as the system's message.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? std::string()
                   : SysErrorMessage(static_cast<int>(error));
    }
    // The attributes are those of the link, not of its target. A junction also carries the
    // directory attribute, so the next test would let it through.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return "it is a link";
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return "it is no folder";
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return "its owner and rights cannot be read";
    // The owner and dacl pointers lie inside this descriptor, so it is held until the function
    // returns.
    const std::unique_ptr<void, TLocalFree> hold(descriptor);
    const std::vector<char> user = CurrentUser();
    if (user.empty())
        return "the program's own user cannot be read";
    const PSID self = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    // An owner may rewrite a folder's rights whatever its entries say, so the entries alone would
    // not settle it.
    if (owner == nullptr || !EqualSid(owner, self))
        return "it belongs to another user";
    // A missing list grants everybody full access, whereas an empty one grants nothing and passes
    // the loop below.
    if (dacl == nullptr)
        return "everyone may write in it";
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            return "its rights cannot be read";
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // Deny entries take rights away, and inherit-only entries apply to children, not to this
        // folder.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        // One write bit is enough to refuse: another account with read access passes, but read
        // plus FILE_APPEND_DATA does not. The system and the administrators are exempt.
        if ((allowed->Mask & WriteRights) != 0 && !EqualSid(sid, self) &&
            !IsWellKnown(sid, WinLocalSystemSid) && !IsWellKnown(sid, WinBuiltinAdministratorsSid))
            return "others may write in it";
    }
    return {};
}

} // namespace tavik
