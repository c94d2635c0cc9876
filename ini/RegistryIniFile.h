// The settings store on a registry key under HKEY_CURRENT_USER: a section is a subkey, a key a named
// value. On Windows that is the registry itself; elsewhere the registry is the per-user hive file
// ${XDG_CONFIG_HOME:-$HOME/.config}/TavikPatch/ HKEY_CURRENT_USER.reg; every change is written to it at once
// (locked, re-read, renamed into place).
#pragma once

#include "ini/IniFile.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavik {

namespace reg {
class THive;
struct TValue;
} // namespace reg

// Failures raise ERegistryException: "Failed to create key %s", "Failed to set data for '%s'",
// "Failed to get data for '%s'", "Invalid data type for '%s'", or a message naming a hive file that
// cannot be read (the file is then never rewritten).
class TRegistryIniFile : public TCustomIniFile {
public:
    // KeyPath is relative to HKEY_CURRENT_USER (a leading "\" is ignored); the key and its missing
    // parents are created. The hive's location is taken from the environment now.
    explicit TRegistryIniFile(const std::string& KeyPath);
    ~TRegistryIniFile() override;

    // A REG_DWORD value reads as its signed decimal text; other non-string types raise
    // "Invalid data type for '%s'".
    std::string ReadString(const std::string& Section, const std::string& Ident,
                           const std::string& Default) override;
    // Values are REG_SZ; CR, LF and NUL cannot be stored in a hive line and raise "Failed to set data".
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) override;
    // REG_DWORD, or REG_SZ text (the default when it is no integer); other types raise.
    int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) override;
    // Keeps an existing REG_SZ value REG_SZ; writes REG_DWORD otherwise.
    void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) override;
    void ReadSection(const std::string& Section, TStrings& Strings) override;
    // The subkeys of the key.
    void ReadSections(TStrings& Strings) override;
    using TCustomIniFile::ReadSections;
    // "name=value" per value, through ReadString.
    void ReadSectionValues(const std::string& Section, TStrings& Strings) override;
    // Deletes the subkey with everything below it; the empty section clears the key itself.
    void EraseSection(const std::string& Section) override;
    void DeleteKey(const std::string& Section, const std::string& Ident) override;
    // Nothing to do: every change is already in the hive.
    void UpdateFile() override {}
    bool ValueExists(const std::string& Section, const std::string& Ident) override;

    // Why the store could not be opened, naming the hive file or the key; "" when it was. An unusable store
    // answers every read with its default and stores nothing.
    const std::string& Unusable() const { return FUnusable; }

private:
    std::string SectionPath(const std::string& Section) const;
    reg::THive Read(const std::string& failure) const;
    // A copy of the value Ident in Section; none when the key or the value is missing.
    std::optional<reg::TValue> StoredValue(const std::string& Section, const std::string& Ident) const;
    // Applies one change under the hive's lock; Apply returns whether anything changed.
    void Change(const std::function<bool(reg::THive&)>& Apply, const std::string& failure) const;

    struct TNative; // the open key where the OS has a registry of its own
    std::unique_ptr<TNative> FNative;
    std::string FHivePath;
    std::string FKeyPath; // full path from HKEY_CURRENT_USER
    std::string FUnusable;
};

} // namespace tavik
