/*
 * Carries out file work through the wide Win32 calls: attribute tests, whole-file reads and
 * writes, error texts, and the renaming of the running program. The whole-file functions throw
 * with the system's text, while the tests return a bool and the rename helpers drop their results.
 * To replace the program, its image is first set aside as ".old" and the new file then takes the
 * name. Restoring moves the old image back if that name is still free, and removal clears the
 * ".old" once it no longer runs.
 */
#include "platform/Files.h"

#include "platform/Errors.h"
#include "platform/ExecutablePath.h"
#include "platform/TextCase.h"
#include "platform/win32/Native.h"

#include <algorithm>

namespace tavik {
namespace {

// The failure value has all bits set, the directory bit among them, so callers compare with it
// before testing a bit.
DWORD Attributes(const std::string& path) {
    return GetFileAttributesW(WideNative(path).c_str());
}

// A handle that is closed when it goes.
class THandle {
public:
    explicit THandle(HANDLE handle) : FHandle(handle) {}
    ~THandle() {
        if (FHandle != INVALID_HANDLE_VALUE)
            CloseHandle(FHandle);
    }
    // A copy would close the same handle twice.
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return FHandle; }

private:
    HANDLE FHandle;
};

} // namespace

const char* const PathNameSeparators = "\\:";
const char NativePathSeparator = '\\';

bool FileExists(const std::string& path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The system refuses to delete a read-only file itself; a directory is no file.
bool DeleteFile(const std::string& path) {
    const DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return false;
    return DeleteFileW(WideNative(path).c_str()) != 0;
}

bool CreateDir(const std::string& path) {
    return CreateDirectoryW(WideNative(path).c_str(), nullptr) != 0;
}

// There is no handle-relative open in the file API: the handle keeps the directory's path.
TDirectoryHandle::TDirectoryHandle(const std::string& path) : FNative(std::make_unique<TNative>()) {
    // The path stays empty for anything but an existing directory, and IsOpen reads that as not
    // open.
    if (!DirectoryExists(path))
        return;
    FNative->Path = NativePath(path);
    // The closing backslash lets callers append a relative name directly.
    if (FNative->Path.empty() || FNative->Path.back() != '\\')
        FNative->Path += '\\';
}

TDirectoryHandle::~TDirectoryHandle() = default;

bool TDirectoryHandle::IsOpen() const {
    return !FNative->Path.empty();
}

std::string ModuleFileName() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        // A truncated name returns the full buffer size, so only a smaller length is a whole name;
        // otherwise the buffer grows from 260 to 520, 1040 and so on.
        if (length < buffer.size()) {
            buffer.resize(length);
            return Utf8(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Compares names, not the files behind them: both are made absolute, lose the long-path prefix and
// are matched ordinally without regard to case. Two hard links to one file therefore differ. A
// path that cannot be expanded into the buffer is compared as given.
bool SamePath(const std::wstring& a, const std::wstring& b) {
    auto full = [](const std::wstring& path) {
        wchar_t buffer[MAX_PATH * 4];
        const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, buffer, nullptr);
        return WithoutLongPrefix(length == 0 || length >= MAX_PATH * 4 ? path : std::wstring(buffer, length));
    };
    const std::wstring fullA = full(a), fullB = full(b);
    return CompareStringOrdinal(fullA.data(), static_cast<int>(fullA.size()), fullB.data(),
                                static_cast<int>(fullB.size()), TRUE) == CSTR_EQUAL;
}

std::string RunningExecutablePath() {
    return ModuleFileName();
}

// The system's text without its line end and final full stop (the error box adds its own).
std::string SysErrorMessage(int error) {
    wchar_t* buffer = nullptr;
    // The system allocates the text, so it gets the address of the pointer and LocalFree releases
    // it. Ignoring inserts keeps a "%1" in a message from asking for arguments that are not
    // passed.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text =
        length > 0 && buffer != nullptr ? Utf8(std::wstring_view(buffer, length)) : std::string();
    LocalFree(buffer);
    // The unsigned cast keeps UTF-8 bytes above 0x7F from counting as negative and being stripped
    // as blanks.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "System error.  Code: " + std::to_string(error) : text;
}

std::string ReadWholeFile(const std::string& path) {
    // Throws, so nothing after a call to it runs; the handle object closes the file on the way
    // out.
    auto fail = [&](DWORD error) {
        throw EFOpenError("Cannot open file \"" + path + "\". " + SysErrorMessage(static_cast<int>(error)));
    };
    // Sharing delete too, so a writer may rename a new version over the file while it is read.
    const THandle file(CreateFileW(WideNative(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE)
        fail(GetLastError());
    std::string bytes;
    char block[65536];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file.Get(), block, sizeof block, &count, nullptr))
            fail(GetLastError());
        // A successful read of no bytes is the end of the file.
        if (count == 0)
            break;
        bytes.append(block, count);
    }
    return bytes;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    auto fail = [&](DWORD error) {
        throw EFCreateError("Cannot create file \"" + path + "\". " +
                            SysErrorMessage(static_cast<int>(error)));
    };
    // An existing file is emptied by this open, before the first byte is written. Sharing nothing
    // makes it fail while another program has the file open.
    HANDLE handle = CreateFileW(WideNative(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        fail(GetLastError());
    std::size_t written = 0;
    while (written < bytes.size()) {
        DWORD count = 0;
        // At most 1 MiB a call, which also keeps the count within a DWORD: 2.5 MiB goes out as 1,
        // 1 and 0.5.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        if (!WriteFile(handle, bytes.data() + written, chunk, &count, nullptr)) {
            // Taken before the close, which may set another error.
            const DWORD error = GetLastError();
            CloseHandle(handle);
            fail(error);
        }
        written += count;
    }
    // Closed by hand rather than by THandle, so that a failing close is reported too.
    if (!CloseHandle(handle))
        fail(GetLastError());
}

void AppendToFile(const std::string& path, const std::string& bytes) {
    // With append access alone the system puts the write at the end of the file, without a seek. A
    // missing file is created; others may read meanwhile but not write.
    const THandle file(CreateFileW(WideNative(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file.Get() == INVALID_HANDLE_VALUE ||
        !WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        throw EFCreateError("Cannot create file \"" + path + "\". " +
                            SysErrorMessage(static_cast<int>(GetLastError())));
}

// The running image cannot be overwritten, only renamed: a replacement left it as "<name>.old".
void RemoveSetAsideExecutable() {
    const std::string aside = ExecutableDirectory() + ExecutableFileName() + ".old";
    DeleteFileW(WideNative(aside).c_str());
}

// A running image cannot be overwritten, but it can be renamed.
void SetAsideRunningExecutable() {
    const std::wstring self = WideNative(ExecutableDirectory() + ExecutableFileName());
    // Replaces an ".old" left by an earlier round.
    MoveFileExW(self.c_str(), (self + L".old").c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void RestoreSetAsideExecutable() {
    const std::wstring self = WideNative(ExecutableDirectory() + ExecutableFileName());
    // Acts only if no file has the program's name; without the replace flag the move cannot
    // overwrite one that appears after the test.
    if (GetFileAttributesW(self.c_str()) == INVALID_FILE_ATTRIBUTES)
        MoveFileExW((self + L".old").c_str(), self.c_str(), MOVEFILE_WRITE_THROUGH);
}

// A running image cannot be deleted: one that still runs stays for the next start.
void RemoveSetAsideProgram(const std::string& directory, const std::string& program) {
    // The directory must bring its own separator: "C:\App\" and "tool" give "C:\App\tool.exe.old".
    DeleteFileW(WideNative(directory + program + ".exe.old").c_str());
}

} // namespace tavik
