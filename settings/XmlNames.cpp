/*
 * Decodes UTF-8 strictly and checks the resulting code points against the XML character classes.
 * NextCodePoint does the decoding, and both validators loop over it, stopping at the first bad
 * sequence or disallowed character. They differ on empty input: an empty name is invalid, an empty
 * text is valid.
 */
#include "settings/XmlNames.h"

#include <cstdint>

namespace tavik::xml {
namespace {

bool InRange(char32_t cp, char32_t low, char32_t high) {
    return cp >= low && cp <= high;
}

bool IsNameStartChar(char32_t cp) {
    return cp == ':' || cp == '_' || InRange(cp, 'A', 'Z') || InRange(cp, 'a', 'z') ||
           InRange(cp, 0xC0, 0xD6) || InRange(cp, 0xD8, 0xF6) || InRange(cp, 0xF8, 0x2FF) ||
           InRange(cp, 0x370, 0x37D) || InRange(cp, 0x37F, 0x1FFF) || InRange(cp, 0x200C, 0x200D) ||
           InRange(cp, 0x2070, 0x218F) || InRange(cp, 0x2C00, 0x2FEF) || InRange(cp, 0x3001, 0xD7FF) ||
           InRange(cp, 0xF900, 0xFDCF) || InRange(cp, 0xFDF0, 0xFFFD) || InRange(cp, 0x10000, 0xEFFFF);
}

bool IsNameChar(char32_t cp) {
    return IsNameStartChar(cp) || cp == '-' || cp == '.' || InRange(cp, '0', '9') || cp == 0xB7 ||
           InRange(cp, 0x300, 0x36F) || InRange(cp, 0x203F, 0x2040);
}

// Surrogates, 0xFFFE and 0xFFFF fall into the gaps between these ranges.
bool IsXmlChar(char32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || InRange(cp, 0x20, 0xD7FF) || InRange(cp, 0xE000, 0xFFFD) ||
           InRange(cp, 0x10000, 0x10FFFF);
}

} // namespace

// The caller must make sure that pos is below s.size(), since the lead byte is read unchecked. The
// lead byte gives the length, its own payload bits and the smallest code point that needs that
// length.
bool NextCodePoint(std::string_view s, std::size_t& pos, char32_t& cp) {
    const auto lead = static_cast<unsigned char>(s[pos]);
    int length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        cp = lead;
        ++pos;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    // A sequence cut off by the end of the text fails here, before the loop could read past it.
    if (pos + length > s.size())
        return false;
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(s[pos + i]);
        if ((next & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (next & 0x3F);
    }
    pos += length;
    // The bytes C0 80 decode to 0, below the two-byte minimum of 0x80, and are refused as
    // overlong. By now pos has moved past the sequence even when the result is false.
    return cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

bool IsValidName(const std::string& Name) {
    std::size_t pos = 0;
    char32_t cp = 0;
    while (pos < Name.size()) {
        // Must be taken before NextCodePoint moves pos. The first character has the stricter rule:
        // "a1" is a name, "1a" is not.
        const bool first = pos == 0;
        if (!NextCodePoint(Name, pos, cp) || !(first ? IsNameStartChar(cp) : IsNameChar(cp)))
            return false;
    }
    return !Name.empty();
}

bool IsValidText(const std::string& Text) {
    std::size_t pos = 0;
    char32_t cp = 0;
    while (pos < Text.size())
        if (!NextCodePoint(Text, pos, cp) || !IsXmlChar(cp))
            return false;
    return true;
}

} // namespace tavik::xml
