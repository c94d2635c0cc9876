// The body is received under a temporary name beside the target and moved over it once complete. The
// running executable cannot be overwritten, only renamed: it is set aside as "<name>.old" and removed
// at the next start (RemoveSetAsideExecutable).
#include "platform/ReplacementFile.h"

#include "platform/Errors.h"
#include "platform/PartNames.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"

#include <random>

namespace tavik {
namespace {

constexpr int MoveAttempts = 50;
constexpr DWORD MoveRetryMilliseconds = 20;

} // namespace

struct TReplacementFile::TImpl {
    std::string FileName; // as the caller named it, for messages
    std::wstring Target;  // native
    std::wstring Path;    // the temporary beside the target
    HANDLE File = INVALID_HANDLE_VALUE;
    TInUse InUse = TInUse::AnyOpener;
    bool Committed = false;
    TDosDateTime Date = 0;

    [[noreturn]] void ThrowCreateError(DWORD error) const {
        throw EFCreateError("Cannot create file \"" + FileName + "\". " +
                            SysErrorMessage(static_cast<int>(error)));
    }

    // 0 when the target can be replaced: absent, or a writable file no other program holds. The running
    // executable is held by the system, but can be renamed aside.
    DWORD ReplaceError() const {
        const DWORD attributes = GetFileAttributesW(Target.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return 0;
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
            return ERROR_ACCESS_DENIED;
        // For a download any other opener holds the file, whatever it shares: the replacement would fail
        // after the transfer, or replace a file in use under its program. Otherwise only a program that
        // denies others writing holds it: a reader that shares does not.
        const DWORD share =
            InUse == TInUse::AnyOpener ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        HANDLE probe = CreateFileW(Target.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
            return 0;
        }
        const DWORD error = GetLastError();
        return IsRunningImage() ? 0 : error;
    }

    bool IsRunningImage() const { return SamePath(Target, WidePath(ModuleFileName())); }

    // What a killed run left beside the target: only names of the temporaries' own pattern.
    void RemoveLeftoverParts() const {
        const std::wstring pattern = Target + WidePath(PartInfix) + L"*";
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(pattern.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return;
        const std::size_t cut = Target.find_last_of(L'\\') + 1; // npos + 1 is 0
        const std::wstring directory = Target.substr(0, cut);
        const std::string name = Utf8(Target.substr(cut));
        do {
            // The search also matches short names and ignores case: the name itself decides.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                IsPartNameOf(Utf8(found.cFileName), name))
                DeleteFileW((directory + found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }

    DWORD OpenBeside() {
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::wstring path = Target + WidePath(PartInfix) + std::to_wstring(random() % 1000000000);
            File = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
            if (File != INVALID_HANDLE_VALUE) {
                Path = path;
                return 0;
            }
            if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
                break;
        }
        return GetLastError();
    }

    DWORD MoveInPlace() const {
        const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
        // A reader that does not share deletion holds the name for a moment only: a few short retries.
        DWORD error = 0;
        for (int attempt = 0; attempt < MoveAttempts; ++attempt) {
            if (MoveFileExW(Path.c_str(), Target.c_str(), flags))
                return 0;
            error = GetLastError();
            if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || IsRunningImage())
                break;
            Sleep(MoveRetryMilliseconds);
        }
        if (!IsRunningImage())
            return error;
        const std::wstring aside = Target + L".old";
        if (!MoveFileExW(Target.c_str(), aside.c_str(), flags))
            return error;
        if (MoveFileExW(Path.c_str(), Target.c_str(), flags))
            return 0;
        const DWORD failure = GetLastError();
        MoveFileExW(aside.c_str(), Target.c_str(), flags); // the old program back where it was
        return failure;
    }
};

TReplacementFile::TReplacementFile(const std::string& fileName, TInUse inUse)
    : FImpl(std::make_unique<TImpl>()) {
    TImpl& f = *FImpl;
    f.FileName = fileName;
    f.InUse = inUse;
    f.Target = WideNative(fileName);
    DWORD error = f.ReplaceError();
    if (error == 0) {
        if (inUse == TInUse::AnyOpener)
            f.RemoveLeftoverParts();
        error = f.OpenBeside();
    }
    if (error != 0)
        f.ThrowCreateError(error);
}

TReplacementFile::~TReplacementFile() {
    if (FImpl->File != INVALID_HANDLE_VALUE)
        CloseHandle(FImpl->File);
    if (!FImpl->Committed && !FImpl->Path.empty())
        DeleteFileW(FImpl->Path.c_str());
}

void TReplacementFile::Write(const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(FImpl->File, data, chunk, &written, nullptr))
            throw Exception("Cannot write file \"" + FImpl->FileName + "\". " +
                            SysErrorMessage(static_cast<int>(GetLastError())));
        data += written;
        size -= written;
    }
}

void TReplacementFile::SetDate(TDosDateTime value) {
    FImpl->Date = value;
}

void TReplacementFile::Commit() {
    TImpl& f = *FImpl;
    FileSetDate(f.File, f.Date); // a failure leaves the time of writing
    const DWORD attributes = GetFileAttributesW(f.Target.c_str());
    HANDLE file = f.File;
    f.File = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file))
        f.ThrowCreateError(GetLastError());
    // The old file's attributes (hidden, system, archive) stay with the name.
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(f.Path.c_str(), attributes);
    if (const DWORD error = f.MoveInPlace(); error != 0)
        f.ThrowCreateError(error);
    f.Committed = true;
}

} // namespace tavik
