// The temporary names a replacement receives its body under, beside the file it replaces:
// "<name>.part-" and one to nine digits. A run killed during a transfer leaves one behind; the next
// replacement of the same file removes it, and nothing else.
#pragma once

#include <string_view>

namespace tavik {

inline constexpr std::string_view PartInfix = ".part-";

// True when entry is name followed by the infix and one to nine digits (name compared exactly).
inline bool IsPartNameOf(std::string_view entry, std::string_view name) {
    if (entry.size() <= name.size() + PartInfix.size() || entry.substr(0, name.size()) != name ||
        entry.substr(name.size(), PartInfix.size()) != PartInfix)
        return false;
    const std::string_view digits = entry.substr(name.size() + PartInfix.size());
    if (digits.size() > 9)
        return false;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace tavik
