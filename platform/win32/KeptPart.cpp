// The part is held open sharing only reading, so no other program writes, renames or removes it while it
// grows, and it is renamed into place through that same handle. Reparse points (links, junctions) at its
// name are removed, never opened through.
#include "platform/KeptPart.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/win32/Native.h"
#include "platform/win32/ReplaceTarget.h"

#include <vector>

namespace tavik {
namespace {

constexpr DWORD NoFollow = FILE_FLAG_OPEN_REPARSE_POINT;

// A plain file with one name, opened without following a reparse point; INVALID_HANDLE_VALUE otherwise.
HANDLE OpenPlainFile(const std::wstring& name, DWORD access) {
    HANDLE file = CreateFileW(name.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | NoFollow, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return file;
    BY_HANDLE_FILE_INFORMATION info{};
    // The checks run on the opened handle, not on the name, so what was checked is what gets used.
    // A second hard link is refused because writing here would change the file under its other
    // name too.
    if (!GetFileInformationByHandle(file, &info) || info.nNumberOfLinks != 1 ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(file);
        // Set after CloseHandle, which may change the last error. Open relies on it to tell this
        // case from a file that is not there.
        SetLastError(ERROR_FILE_EXISTS); // something is there
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// A new hidden file at name, whatever was there before (a link itself removed).
HANDLE CreateFresh(const std::wstring& name, DWORD access) {
    // The result may be ignored: if something still stands at the name, a directory for one,
    // CREATE_NEW fails instead of opening it.
    DeleteFileW(name.c_str());
    return CreateFileW(name.c_str(), access, FILE_SHARE_READ, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_HIDDEN | NoFollow, nullptr);
}

// The part's state as last seen through the handle. Remember stores it after the program's own
// writes and CheckUnchanged compares it with the present one. The change time also moves when only
// metadata was touched.
struct TKnown {
    uint64_t Size = 0;
    LARGE_INTEGER WriteTime{};
    LARGE_INTEGER ChangeTime{};
    bool operator==(const TKnown& other) const {
        return Size == other.Size && WriteTime.QuadPart == other.WriteTime.QuadPart &&
               ChangeTime.QuadPart == other.ChangeTime.QuadPart;
    }
};

// Fills known only when both queries succeed; otherwise it stays as it was and GetLastError holds
// the reason.
bool Look(HANDLE file, TKnown& known) {
    FILE_STANDARD_INFO standard{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        return false;
    known.Size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
    known.WriteTime = basic.LastWriteTime;
    known.ChangeTime = basic.ChangeTime;
    return true;
}

std::string ErrorText() {
    return SysErrorMessage(static_cast<int>(GetLastError()));
}

} // namespace

struct TKeptPart::TImpl {
    std::string Name;  // engine path, for messages
    std::wstring Wide; // native
    std::wstring Target;
    HANDLE File = INVALID_HANDLE_VALUE;
    TKnown Known;

    [[noreturn]] void ThrowWriteError(const std::string& why) const {
        throw Exception("Cannot write file \"" + Name + "\". " + why);
    }

    // Must follow every write or cut made here, or the next Append would take the program's own
    // change for a foreign one.
    void Remember() {
        if (!Look(File, Known))
            ThrowWriteError(ErrorText());
    }
};

TKeptPart::TKeptPart(std::unique_ptr<TImpl> impl, std::string fileName)
    : FImpl(std::move(impl)), FFileName(std::move(fileName)) {}

TKeptPart::~TKeptPart() {
    if (FImpl->File != INVALID_HANDLE_VALUE)
        CloseHandle(FImpl->File);
}

// Gives nullptr when no part can be kept, so the caller needs another way to write, and throws
// when the target itself cannot be replaced. The target is checked before the part is touched, so
// an existing part survives that error.
std::unique_ptr<TKeptPart> TKeptPart::Open(const std::string& partName, const std::string& fileName) {
    auto impl = std::make_unique<TImpl>();
    impl->Name = partName;
    impl->Wide = WideNative(partName);
    impl->Target = WideNative(fileName);
    const DWORD attributes = GetFileAttributesW(impl->Target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return nullptr; // a link the user made is followed, which a rename beside it would not do
    if (const DWORD error = TargetReplaceError(impl->Target, TInUse::AnyOpener))
        throw EFCreateError("Cannot create file \"" + fileName + "\". " +
                            SysErrorMessage(static_cast<int>(error)));
    // DELETE access is what lets MoveIntoPlace rename the file through this same handle.
    const DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE;
    impl->File = OpenPlainFile(impl->Wide, access);
    // Read before CreateFresh changes the last error. It is true only when no part was there; an
    // unusable one replaced by an empty file leaves it false.
    const bool fresh = impl->File == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND;
    if (impl->File == INVALID_HANDLE_VALUE)
        impl->File = CreateFresh(impl->Wide, access);
    if (impl->File == INVALID_HANDLE_VALUE || !Look(impl->File, impl->Known))
        return nullptr;
    std::unique_ptr<TKeptPart> part(new TKeptPart(std::move(impl), fileName));
    part->FFresh = fresh;
    return part;
}

uint64_t TKeptPart::Size() const {
    return FImpl->Known.Size;
}

std::size_t TKeptPart::ReadAt(uint64_t offset, char* data, std::size_t size) {
    OVERLAPPED at{};
    // The 64-bit offset is split in two halves: 0x140000001 gives OffsetHigh 1 and Offset
    // 0x40000001. Such a read also moves the handle's file pointer, so Append sets its position
    // anew.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    // A positioned read at or past the end fails with ERROR_HANDLE_EOF; read is then 0, which
    // tells the caller there is no more.
    if (!ReadFile(FImpl->File, data, chunk, &read, &at) && GetLastError() != ERROR_HANDLE_EOF)
        throw Exception("Cannot read file \"" + FImpl->Name + "\". " + ErrorText());
    return read;
}

void TKeptPart::Append(const char* data, std::size_t size) {
    TImpl& f = *FImpl;
    CheckUnchanged();
    LARGE_INTEGER end{};
    // Writing starts at the remembered size, which CheckUnchanged has just confirmed to be the
    // real end.
    end.QuadPart = static_cast<LONGLONG>(f.Known.Size);
    if (!SetFilePointerEx(f.File, end, nullptr, FILE_BEGIN))
        f.ThrowWriteError(ErrorText());
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(f.File, data, chunk, &written, nullptr)) {
            // The text is taken first because Remember makes system calls of its own. Remember
            // then counts in what earlier rounds wrote, so a later Append continues from the
            // file's real end.
            const std::string why = ErrorText();
            f.Remember();
            f.ThrowWriteError(why);
        }
        data += written;
        size -= written;
    }
    f.Remember();
}

void TKeptPart::CheckUnchanged() {
    TKnown now;
    if (!Look(FImpl->File, now))
        FImpl->ThrowWriteError(ErrorText());
    if (!(now == FImpl->Known)) {
        // Set before the throw, so this case can be told from an ordinary write error, which
        // leaves the flag alone.
        FChanged = true;
        FImpl->ThrowWriteError("The kept part was changed by another program.");
    }
}

void TKeptPart::Cut(uint64_t size) {
    // SetEndOfFile cuts at the file pointer, so the pointer is moved first. A size beyond the end
    // would lengthen the file instead.
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(FImpl->File, end, nullptr, FILE_BEGIN) || !SetEndOfFile(FImpl->File))
        FImpl->ThrowWriteError(ErrorText());
    FImpl->Remember();
}

// The open handle is the part: no other program could rename or replace it while this one held it.
bool TKeptPart::Holds(uint64_t size) const {
    return FImpl->Known.Size == size;
}

// Gives "" on success and the system's error text otherwise. Date and attributes are set before
// the rename, so the file already has them when it appears under its final name.
std::string TKeptPart::MoveIntoPlace(TDosDateTime date) {
    TImpl& f = *FImpl;
    FileSetDate(f.File, date); // a failure leaves the time of writing
    // The old file's attributes (hidden, system, archive) stay with the name; a new file is not hidden.
    const DWORD old = GetFileAttributesW(f.Target.c_str());
    // The times stay zero, which tells the system to leave them alone, so the date set above is
    // kept.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = old != INVALID_FILE_ATTRIBUTES ? old : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(f.File, FileBasicInfo, &basic, sizeof basic);
    // The rename structure counts its name in bytes, not characters: 10 wide characters make 20.
    // The zeroed buffer leaves a NUL behind the name.
    const std::size_t nameBytes = f.Target.size() * sizeof(wchar_t);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::copy(f.Target.begin(), f.Target.end(), rename->FileName);
    const DWORD error = MoveOverTarget(f.Target, [&] {
        return SetFileInformationByHandle(f.File, FileRenameInfo, rename,
                                          static_cast<DWORD>(buffer.size())) != 0;
    });
    if (error != 0)
        return SysErrorMessage(static_cast<int>(error));
    return {};
}

void RemoveKeptFile(const std::string& name) {
    DeleteFileW(WideNative(name).c_str());
}

// Looks at the first 4096 bytes only and cuts at the first line feed, or keeps them all when there
// is none. A missing, refused or unreadable file gives "", the same as an empty line.
std::string ReadKeptLine(const std::string& name) {
    HANDLE file = OpenPlainFile(WideNative(name), GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string text(4096, '\0');
    DWORD read = 0;
    if (!ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr))
        read = 0;
    CloseHandle(file);
    text.resize(read);
    return text.substr(0, text.find('\n'));
}

bool WriteKeptLine(const std::string& name, const std::string& line) {
    HANDLE file = CreateFresh(WideNative(name), GENERIC_WRITE);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::string text = line + '\n';
    DWORD written = 0;
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    // CloseHandle stands first so that the file is closed even when the write failed.
    return CloseHandle(file) && ok;
}

} // namespace tavik
