// The settings store on the registry itself, with the rules of the hive file that stands in for it
// elsewhere: REG_SZ text, REG_DWORD numbers, every other type refused on reading.
#include "ini/RegistryIniFile.h"

#include "platform/Errors.h"
#include "platform/win32/Native.h"

#include <vector>

namespace tavik {
namespace {

// A registry key that is closed when it goes; empty when it could not be opened.
class TKey {
public:
    TKey() = default;
    ~TKey() {
        if (FKey != nullptr)
            RegCloseKey(FKey);
    }
    // A copy would close the same key a second time.
    TKey(const TKey&) = delete;
    TKey& operator=(const TKey&) = delete;
    // For the opening calls, which write the key here. Use it on an empty TKey only, since a key
    // already held would be overwritten without being closed.
    HKEY* Out() { return &FKey; }
    HKEY Get() const { return FKey; }
    explicit operator bool() const { return FKey != nullptr; }

private:
    HKEY FKey = nullptr;
};

// After Query, Data holds UTF-8 text for REG_SZ and the raw bytes for every other type.
struct TStoredValue {
    DWORD Type = REG_NONE;
    std::string Data;
};

std::string DataTypeError(const std::string& ident) {
    return "Invalid data type for '" + ident + "'";
}

// The wide text the registry holds, up to its first NUL, as UTF-8.
std::string TextFromStored(const std::string& data) {
    // The size is turned from bytes into wide characters, so an odd last byte is dropped. Text
    // stored without a NUL is taken whole.
    std::wstring_view text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    return Utf8(text.substr(0, text.find(L'\0')));
}

// Text as stored, without the terminating NUL the API adds.
std::string StoredText(const std::string& data) {
    return data.substr(0, data.find('\0'));
}

// Puts the bytes together lowest first: 2C 01 00 00 gives 300, and four FF bytes give -1. Missing
// bytes count as zero, so empty data gives 0.
int32_t StoredDWord(const std::string& data) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && i < data.size(); ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    return static_cast<int32_t>(value);
}

} // namespace

struct TRegistryIniFile::TNative {
    TKey Key; // the store's key, opened with full access

    // The value Ident of Section; false when the subkey or the value is missing.
    bool Query(const std::string& Section, const std::string& Ident, TStoredValue& value) const {
        TKey section;
        if (RegOpenKeyExW(Key.Get(), WidePath(Section).c_str(), 0, KEY_READ, section.Out()) != ERROR_SUCCESS)
            return false;
        const std::wstring name = WideText(Ident);
        // When the value does not fit, length returns the size it needs: 600 bytes lead to a
        // second try with 601. It is a loop because the value may grow again between two calls.
        for (DWORD size = 256;;) {
            value.Data.assign(size, '\0');
            DWORD length = size;
            const LONG result = RegQueryValueExW(section.Get(), name.c_str(), nullptr, &value.Type,
                                                 reinterpret_cast<BYTE*>(value.Data.data()), &length);
            if (result == ERROR_FILE_NOT_FOUND)
                return false;
            if (result == ERROR_MORE_DATA) {
                size = length + 1;
                continue;
            }
            // Only a missing value is reported as false; a value that is there but cannot be read
            // throws, so it is not mistaken for an absent one.
            if (result != ERROR_SUCCESS)
                throw ERegistryException("Failed to get data for '" + Ident + "'");
            // Cuts the buffer to the bytes received before the text is decoded.
            value.Data.resize(length);
            if (value.Type == REG_SZ)
                value.Data = TextFromStored(value.Data);
            return true;
        }
    }

    // The section's subkey, created when missing.
    void OpenForWriting(const std::string& Section, TKey& section) const {
        if (RegCreateKeyExW(Key.Get(), WidePath(Section).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            section.Out(), nullptr) != ERROR_SUCCESS)
            throw ERegistryException("Failed to create key " + Section);
    }

    // Each write opens the section anew and closes it on return, also when it throws. Size is in
    // bytes.
    void Set(const std::string& Section, const std::string& Ident, DWORD type, const void* data,
             DWORD size) const {
        TKey section;
        OpenForWriting(Section, section);
        if (RegSetValueExW(section.Get(), WideText(Ident).c_str(), 0, type, static_cast<const BYTE*>(data),
                           size) != ERROR_SUCCESS)
            throw ERegistryException("Failed to set data for '" + Ident + "'");
    }
};

// One leading backslash is dropped, since a subkey path is relative to its root: "\Software\X"
// becomes "Software\X".
TRegistryIniFile::TRegistryIniFile(const std::string& KeyPath)
    : TCustomIniFile(!KeyPath.empty() && KeyPath[0] == '\\' ? KeyPath.substr(1) : KeyPath),
      FNative(std::make_unique<TNative>()) {
    FKeyPath = FileName();
    // A main key that can be neither created nor opened is not reported: reads then give their defaults,
    // so settings that cannot be had never stop the program.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, WidePath(FKeyPath).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        FNative->Key.Out(), nullptr) != ERROR_SUCCESS)
        FUnusable = "Registry key \"HKEY_CURRENT_USER\\" + FKeyPath + "\" cannot be opened";
}

TRegistryIniFile::~TRegistryIniFile() = default;

std::string TRegistryIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                         const std::string& Default) {
    TStoredValue value;
    if (!FNative->Query(Section, Ident, value))
        return Default;
    // A number is shown as signed, in line with ReadInteger: FFFFFFFF reads as "-1".
    if (value.Type == REG_DWORD)
        return std::to_string(StoredDWord(value.Data));
    if (value.Type != REG_SZ)
        throw ERegistryException(DataTypeError(Ident));
    return StoredText(value.Data);
}

// Text with a NUL cannot be stored: it would be cut there.
void TRegistryIniFile::WriteString(const std::string& Section, const std::string& Ident,
                                   const std::string& Value) {
    // The name is checked too, because the system would end it at the NUL and write to a different
    // value.
    if (Value.find('\0') != std::string::npos || Ident.find('\0') != std::string::npos)
        throw ERegistryException("Failed to set data for '" + Ident + "'");
    const std::wstring text = WideText(Value);
    // The stored size is in bytes and includes the terminating NUL: "ab" takes 6.
    FNative->Set(Section, Ident, REG_SZ, text.c_str(),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

int32_t TRegistryIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) {
    TStoredValue value;
    if (!FNative->Query(Section, Ident, value))
        return Default;
    if (value.Type == REG_DWORD)
        return StoredDWord(value.Data);
    if (value.Type != REG_SZ)
        throw ERegistryException(DataTypeError(Ident));
    int32_t number = 0;
    // Text that is no number gives the default, whereas a type other than text or number throws
    // above.
    return TryStrToInt(StoredText(value.Data), number) ? number : Default;
}

void TRegistryIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
    // Checked before Query, which would otherwise look up the name cut at its NUL.
    if (Ident.find('\0') != std::string::npos)
        throw ERegistryException("Failed to set data for '" + Ident + "'");
    TStoredValue existing;
    // A value already stored as text stays text, so 5 is written as "5". A missing value, or one
    // of any other type, becomes a REG_DWORD.
    if (FNative->Query(Section, Ident, existing) && existing.Type == REG_SZ) {
        WriteString(Section, Ident, std::to_string(Value));
        return;
    }
    // The cast keeps the bits, and StoredDWord turns them back into the same signed number.
    const DWORD number = static_cast<DWORD>(Value);
    FNative->Set(Section, Ident, REG_DWORD, &number, sizeof number);
}

void TRegistryIniFile::ReadSection(const std::string& Section, TStrings& Strings) {
    // Cleared first, so a section that cannot be opened gives an empty list and not the caller's
    // old entries.
    Strings.clear();
    TKey section;
    if (RegOpenKeyExW(FNative->Key.Get(), WidePath(Section).c_str(), 0, KEY_READ, section.Out()) !=
        ERROR_SUCCESS)
        return;
    // Room for the longest value name the registry allows, 16383 characters, and its NUL.
    std::vector<wchar_t> name(16384);
    for (DWORD index = 0;; ++index) {
        // Set anew in each round, because the call replaces the buffer size with the length of the
        // name it found.
        DWORD length = static_cast<DWORD>(name.size());
        const LONG result =
            RegEnumValueW(section.Get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        // The end of the list and a real error both stop here; the names gathered so far are kept.
        if (result != ERROR_SUCCESS)
            break;
        Strings.push_back(Utf8(std::wstring_view(name.data(), length)));
    }
}

void TRegistryIniFile::ReadSections(TStrings& Strings) {
    Strings.clear();
    // Key names have at most 255 characters, so with the NUL this is enough. Only direct subkeys
    // are listed, not those nested deeper.
    std::vector<wchar_t> name(256);
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(FNative->Key.Get(), index, name.data(), &length, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS)
            break;
        Strings.push_back(Utf8(std::wstring_view(name.data(), length)));
    }
}

// The empty section clears the opened key itself, which stays.
void TRegistryIniFile::EraseSection(const std::string& Section) {
    const std::wstring section = WidePath(Section);
    // The whole tree below the section goes, nested subkeys included. A section that is not there
    // counts as erased.
    const LONG result = RegDeleteTreeW(FNative->Key.Get(), Section.empty() ? nullptr : section.c_str());
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
        throw ERegistryException("Failed to set data for '" + Section + "'");
}

void TRegistryIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
    TKey section;
    // Opened, not created, so deleting from a missing section does not bring it into being. The
    // right to set values is enough for removing one.
    if (RegOpenKeyExW(FNative->Key.Get(), WidePath(Section).c_str(), 0, KEY_SET_VALUE, section.Out()) !=
        ERROR_SUCCESS)
        return;
    const LONG result = RegDeleteValueW(section.Get(), WideText(Ident).c_str());
    // A value that is already gone is no error, so the call may be repeated.
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
        throw ERegistryException("Failed to set data for '" + Ident + "'");
}

bool TRegistryIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
    TStoredValue value;
    // True for a value of any type, even one that ReadString and ReadInteger refuse.
    return FNative->Query(Section, Ident, value);
}

} // namespace tavik
