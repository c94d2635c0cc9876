#include "platform/win32/ReplaceTarget.h"

namespace tavik {
namespace {

constexpr int MoveAttempts = 50;
constexpr DWORD MoveRetryMilliseconds = 20;

} // namespace

bool IsRunningImage(const std::wstring& target) {
    return SamePath(target, WidePath(ModuleFileName()));
}

DWORD TargetReplaceError(const std::wstring& target, TInUse inUse) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 0;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return ERROR_ACCESS_DENIED;
    // For a download any other opener holds the file, whatever it shares: the replacement would fail
    // after the transfer, or replace a file in use under its program. Otherwise only a program that
    // denies others writing holds it: a reader that shares does not.
    const DWORD share =
        inUse == TInUse::AnyOpener ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE probe = CreateFileW(target.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return 0;
    }
    const DWORD error = GetLastError();
    return IsRunningImage(target) ? 0 : error;
}

DWORD MoveOverTarget(const std::wstring& target, const std::function<bool()>& move) {
    const bool running = IsRunningImage(target);
    // A reader that does not share deletion holds the name for a moment only: a few short retries.
    DWORD error = 0;
    for (int attempt = 0; attempt < MoveAttempts; ++attempt) {
        if (move())
            return 0;
        error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || running)
            break;
        Sleep(MoveRetryMilliseconds);
    }
    if (!running)
        return error;
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    const std::wstring aside = target + L".old";
    if (!MoveFileExW(target.c_str(), aside.c_str(), flags))
        return error;
    if (move())
        return 0;
    const DWORD failure = GetLastError();
    MoveFileExW(aside.c_str(), target.c_str(), flags); // the old program back where it was
    return failure;
}

} // namespace tavik
