// The body is received under a temporary name beside the target and moved over it once complete. The
// running executable cannot be overwritten, only renamed: it is set aside as "<name>.old" and removed
// at the next start (RemoveSetAsideExecutable).
#include "platform/ReplacementFile.h"

#include "platform/Errors.h"
#include "platform/PartNames.h"
#include "platform/win32/Native.h"
#include "platform/win32/ReplaceTarget.h"
#include "platform/win32/WideText.h"

#include <random>

namespace tavik {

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
        return MoveOverTarget(Target, [this] {
            return MoveFileExW(Path.c_str(), Target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        });
    }
};

TReplacementFile::TReplacementFile(const std::string& fileName, TInUse inUse)
    : FImpl(std::make_unique<TImpl>()) {
    TImpl& f = *FImpl;
    f.FileName = fileName;
    f.InUse = inUse;
    f.Target = WideNative(fileName);
    DWORD error = TargetReplaceError(f.Target, inUse);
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
