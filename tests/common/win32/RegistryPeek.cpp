/*
 * Reads and writes values through the Win32 registry calls, in the same "name=sz:", "name=dword:"
 * and "name=other" forms as the POSIX counterpart, so that tests can expect one text on both.
 * Paths are relative to HKEY_CURRENT_USER, so a redirection made with RegOverridePredefKey, as
 * TConfigHome does, applies here too.
 */
#include "common/RegistryPeek.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>

namespace tavik::test {

std::optional<std::vector<std::string>> PeekValues(const std::string& keyPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<std::string> values;
    for (DWORD index = 0;; ++index) {
        char name[16384];
        // Both lengths are in-out parameters that the call overwrites with actual sizes, so they
        // must be set to the full capacity again for each value.
        DWORD nameLength = sizeof name, type = 0, size = 65536;
        std::string data(size, '\0');
        if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                          &size) != ERROR_SUCCESS)
            break;
        data.resize(size);
        if (type == REG_SZ) {
            // The stored data usually includes the terminating NUL, but need not; cutting at the
            // first one handles both, since substr with npos keeps everything.
            values.push_back(std::string(name, nameLength) + "=sz:" + data.substr(0, data.find('\0')));
        } else if (type == REG_DWORD && size == 4) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%08lx", *reinterpret_cast<const DWORD*>(data.data()));
            values.push_back(std::string(name, nameLength) + "=dword:" + digits);
        } else {
            values.push_back(std::string(name, nameLength) + "=other");
        }
    }
    RegCloseKey(key);
    return values;
}

std::vector<std::string> PeekSubkeys(const std::string& keyPath) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        // Key names are limited to 255 characters, so this holds the longest one and its
        // terminator.
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

void PlaceValue(const std::string& keyPath, const std::string& name, TPeekType type,
                const std::string& data) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create " + keyPath);
    LONG result = ERROR_SUCCESS;
    if (type == TPeekType::DWord) {
        // A long has 32 bits on Windows, so stol would throw for "4294967295"; stoll takes it and
        // the cast keeps the low 32 bits.
        const DWORD number = static_cast<DWORD>(std::stoll(data));
        result = RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    } else if (type == TPeekType::QWord) {
        const uint64_t number = std::stoull(data);
        result = RegSetValueExA(key, name.c_str(), 0, REG_QWORD, reinterpret_cast<const BYTE*>(&number), 8);
    } else {
        const DWORD kind = type == TPeekType::String   ? REG_SZ
                           : type == TPeekType::Binary ? REG_BINARY
                                                       : REG_EXPAND_SZ;
        // String types are stored with their terminator, which c_str() supplies, while binary data
        // keeps its exact length: "abc" takes 4 bytes as REG_SZ and 3 as REG_BINARY.
        const DWORD size = static_cast<DWORD>(data.size() + (kind == REG_BINARY ? 0 : 1));
        result =
            RegSetValueExA(key, name.c_str(), 0, kind, reinterpret_cast<const BYTE*>(data.c_str()), size);
    }
    // Closed before the result is checked, so that the throw does not leak the handle.
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        throw std::runtime_error("cannot set " + name);
}

} // namespace tavik::test
