// Names that compare without letter case fold the ASCII letters only, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace tavik {

inline char FoldAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool SameTextNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

// The text with every letter after its first character in lower case, for any script the system knows
// (a title made from a file name: "MÉGAPATCH" gives "Mégapatch").
std::string LowerCaseAfterFirst(std::string_view text);

} // namespace tavik
