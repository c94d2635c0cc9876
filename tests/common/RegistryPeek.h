// A look into the registry under HKEY_CURRENT_USER that bypasses the settings store: what it stored,
// and values of any type placed beside. On Windows the registry itself, elsewhere the hive file of
// the current TConfigHome.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavik::test {

enum class TPeekType { String, DWord, QWord, Binary, ExpandString };

// The values of a key (path below HKEY_CURRENT_USER), in stored order, as "name=sz:text",
// "name=dword:0000002a" or "name=other"; std::nullopt when the key is missing.
std::optional<std::vector<std::string>> PeekValues(const std::string& keyPath);
// The names of the keys directly below a key, as stored.
std::vector<std::string> PeekSubkeys(const std::string& keyPath);
// Places a value, creating the key. String and ExpandString take text, DWord and QWord a decimal number,
// Binary the bytes themselves.
void PlaceValue(const std::string& keyPath, const std::string& name, TPeekType type, const std::string& data);

} // namespace tavik::test
