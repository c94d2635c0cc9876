#include "ini/RegistryIniFile.h"

#include "platform/Errors.h"
#include "platform/UserData.h"
#include "platform/posix/RegistryHive.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace tavik {
namespace {

const char* const RootKey = "HKEY_CURRENT_USER";

// An I/O failure on the hive; each operation reports it with its own message.
struct THiveIoError {};

std::string HiveDirectory() {
    const std::string directory = UserDataDirectory();
    if (directory.empty())
        throw THiveIoError{};
    return directory.substr(0, directory.size() - 1);
}

class THiveLock {
public:
    THiveLock(const std::string& hivePath, bool exclusive)
        : FFd(open((hivePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (FFd < 0)
            throw THiveIoError{};
        while (flock(FFd, exclusive ? LOCK_EX : LOCK_SH) != 0)
            if (errno != EINTR) {
                close(FFd);
                throw THiveIoError{};
            }
    }
    ~THiveLock() { close(FFd); } // closing releases the lock
    THiveLock(const THiveLock&) = delete;
    THiveLock& operator=(const THiveLock&) = delete;

private:
    int FFd;
};

reg::THive LoadHive(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        if (errno == ENOENT)
            return {};
        throw THiveIoError{};
    }
    std::string text;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        throw THiveIoError{};
    return reg::THive::Parse(text, path);
}

// Written beside the hive and renamed over it, so a reader never sees half a file.
void SaveHive(const std::string& path, const reg::THive& hive) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        throw THiveIoError{};
    const std::string text = hive.Format();
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0 || written < text.size() || std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        throw THiveIoError{};
    }
}

// Parts must be non-empty single-line names: anything else cannot stand in a "[path]" line (which ends
// at its last "]", so brackets inside a name are fine).
bool IsValidKeyPath(const std::string& path) {
    if (path.find_first_of("\r\n") != std::string::npos || path.back() == '\\')
        return false;
    return path.find("\\\\") == std::string::npos;
}

bool IsStorable(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

std::string DataTypeError(const std::string& ident) {
    return "Invalid data type for '" + ident + "'";
}

} // namespace

TRegistryIniFile::TRegistryIniFile(const std::string& KeyPath)
    : TCustomIniFile(!KeyPath.empty() && KeyPath[0] == '\\' ? KeyPath.substr(1) : KeyPath) {
    FKeyPath = FileName().empty() ? RootKey : std::string(RootKey) + "\\" + FileName();
    const std::string failure = "Failed to create key " + FileName();
    if (!IsValidKeyPath(FKeyPath))
        throw ERegistryException(failure);
    try {
        const std::string directory = HiveDirectory();
        std::error_code error;
        // The folder also holds the record of accepted serials, which wants it the user's alone.
        if (std::filesystem::create_directories(directory, error))
            std::filesystem::permissions(directory, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
        FHivePath = directory + "/HKEY_CURRENT_USER.reg";
    } catch (const THiveIoError&) {
        throw ERegistryException(failure);
    }
    // A hive that cannot be read or written does not stop the program: the store then answers every read
    // with its default and stores nothing, leaving the file exactly as it was.
    try {
        Change([this](reg::THive& hive) { return hive.CreateKey(FKeyPath); },
               "Registry file \"" + FHivePath + "\" cannot be read or written");
    } catch (const std::exception& error) {
        FUnusable = error.what();
        FHivePath.clear();
    }
}

struct TRegistryIniFile::TNative {};

TRegistryIniFile::~TRegistryIniFile() = default;

std::string TRegistryIniFile::SectionPath(const std::string& Section) const {
    return Section.empty() ? FKeyPath : FKeyPath + "\\" + Section;
}

std::optional<reg::TValue> TRegistryIniFile::StoredValue(const std::string& Section,
                                                         const std::string& Ident) const {
    reg::THive hive = Read("Failed to get data for '" + Ident + "'");
    reg::TKey* key = hive.FindKey(SectionPath(Section));
    const reg::TValue* value = key != nullptr ? reg::THive::FindValue(*key, Ident) : nullptr;
    return value != nullptr ? std::optional<reg::TValue>(*value) : std::nullopt;
}

reg::THive TRegistryIniFile::Read(const std::string& failure) const {
    if (FHivePath.empty())
        return {};
    try {
        THiveLock lock(FHivePath, false);
        return LoadHive(FHivePath);
    } catch (const THiveIoError&) {
        throw ERegistryException(failure);
    }
}

void TRegistryIniFile::Change(const std::function<bool(reg::THive&)>& Apply,
                              const std::string& failure) const {
    if (FHivePath.empty())
        return;
    try {
        THiveLock lock(FHivePath, true);
        reg::THive hive = LoadHive(FHivePath);
        if (Apply(hive))
            SaveHive(FHivePath, hive);
    } catch (const THiveIoError&) {
        throw ERegistryException(failure);
    }
}

std::string TRegistryIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                         const std::string& Default) {
    const std::optional<reg::TValue> value = StoredValue(Section, Ident);
    if (!value)
        return Default;
    if (value->Type == reg::TValueType::DWord)
        return std::to_string(static_cast<int32_t>(value->DWord));
    if (value->Type != reg::TValueType::String)
        throw ERegistryException(DataTypeError(Ident));
    return value->Text;
}

void TRegistryIniFile::WriteString(const std::string& Section, const std::string& Ident,
                                   const std::string& Value) {
    const std::string path = SectionPath(Section);
    if (!IsValidKeyPath(path))
        throw ERegistryException("Failed to create key " + Section);
    if (!IsStorable(Ident) || !IsStorable(Value))
        throw ERegistryException("Failed to set data for '" + Ident + "'");
    Change(
        [&](reg::THive& hive) {
            hive.CreateKey(path);
            reg::THive::SetValue(*hive.FindKey(path), reg::TValue{Ident, reg::TValueType::String, Value, 0});
            return true;
        },
        "Failed to set data for '" + Ident + "'");
}

int32_t TRegistryIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) {
    const std::optional<reg::TValue> value = StoredValue(Section, Ident);
    if (!value)
        return Default;
    if (value->Type == reg::TValueType::DWord)
        return static_cast<int32_t>(value->DWord);
    if (value->Type != reg::TValueType::String)
        throw ERegistryException(DataTypeError(Ident));
    int32_t number = 0;
    return TryStrToInt(value->Text, number) ? number : Default;
}

void TRegistryIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
    const std::string path = SectionPath(Section);
    if (!IsValidKeyPath(path))
        throw ERegistryException("Failed to create key " + Section);
    if (!IsStorable(Ident))
        throw ERegistryException("Failed to set data for '" + Ident + "'");
    Change(
        [&](reg::THive& hive) {
            hive.CreateKey(path);
            reg::TKey& key = *hive.FindKey(path);
            const reg::TValue* existing = reg::THive::FindValue(key, Ident);
            if (existing != nullptr && existing->Type == reg::TValueType::String)
                reg::THive::SetValue(key,
                                     reg::TValue{Ident, reg::TValueType::String, std::to_string(Value), 0});
            else
                reg::THive::SetValue(
                    key, reg::TValue{Ident, reg::TValueType::DWord, "", static_cast<uint32_t>(Value)});
            return true;
        },
        "Failed to set data for '" + Ident + "'");
}

void TRegistryIniFile::ReadSection(const std::string& Section, TStrings& Strings) {
    reg::THive hive = Read("Failed to get data for '" + Section + "'");
    Strings.clear();
    if (reg::TKey* key = hive.FindKey(SectionPath(Section)))
        for (const reg::TValue& value : key->Values)
            Strings.push_back(value.Name);
}

void TRegistryIniFile::ReadSections(TStrings& Strings) {
    Strings = Read("Failed to get data for '" + FileName() + "'").SubkeyNames(FKeyPath);
}

void TRegistryIniFile::EraseSection(const std::string& Section) {
    const std::string path = SectionPath(Section);
    Change(
        [&](reg::THive& hive) {
            if (!Section.empty())
                return hive.DeleteTree(path);
            // The opened key itself stays; only what it holds goes.
            reg::TKey* key = hive.FindKey(path);
            const bool hadValues = key != nullptr && !key->Values.empty();
            if (key != nullptr)
                key->Values.clear();
            bool removed = false;
            for (const std::string& name : hive.SubkeyNames(path))
                removed = hive.DeleteTree(path + "\\" + name) || removed;
            return hadValues || removed;
        },
        "Failed to set data for '" + Section + "'");
}

void TRegistryIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
    const std::string path = SectionPath(Section);
    Change(
        [&](reg::THive& hive) {
            reg::TKey* key = hive.FindKey(path);
            reg::TValue* value = key != nullptr ? reg::THive::FindValue(*key, Ident) : nullptr;
            if (value == nullptr)
                return false;
            key->Values.erase(key->Values.begin() + (value - key->Values.data()));
            return true;
        },
        "Failed to set data for '" + Ident + "'");
}

bool TRegistryIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
    return StoredValue(Section, Ident).has_value();
}

} // namespace tavik
