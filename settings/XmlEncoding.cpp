/*
 * Converts text between single-byte character sets and UTF-8, one character at a time. CharOfByte
 * and ByteOfChar are the two directions of one mapping: decoding feeds the first into AppendUtf8,
 * encoding feeds NextCodePoint into the second and falls back to a character reference. Neither
 * mapping has a branch for Utf8, which would be handled like Latin1, so callers must deal with
 * that value before converting.
 */
#include "settings/XmlEncoding.h"

#include "platform/TextCase.h"
#include "settings/XmlNames.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace tavik::xml {
namespace {

// Bytes 0x80 to 0x9F of windows-1252; the five bytes the set leaves free stand for the C1 controls of
// the same number, as the system's conversion reads them. Bytes from 0xA0 are those of ISO-8859-1.
constexpr std::array<char32_t, 32> Windows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return SameTextNoCase(name, n); });
}

// Byte 0x80 is table index 0, so it becomes 0x20AC in Windows1252, while in Latin1 it stays 0x80.
// No value means the set does not define the byte.
std::optional<char32_t> CharOfByte(uint8_t byte, TCharset charset) {
    if (byte < 0x80)
        return byte;
    if (charset == TCharset::Ascii)
        return std::nullopt;
    if (charset == TCharset::Windows1252 && byte < 0xA0)
        return Windows1252High[byte - 0x80];
    return byte;
}

std::optional<uint8_t> ByteOfChar(char32_t c, TCharset charset) {
    if (c < 0x80)
        return static_cast<uint8_t>(c);
    if (charset == TCharset::Ascii || c > 0xFFFF)
        return std::nullopt;
    if (charset == TCharset::Windows1252) {
        const auto found = std::find(Windows1252High.begin(), Windows1252High.end(), c);
        if (found != Windows1252High.end())
            return static_cast<uint8_t>(0x80 + (found - Windows1252High.begin()));
        // A code from 0x80 to 0x9F that is not in the table has lost its slot to another
        // character. Falling through would write 0x80 as byte 0x80, which reads back as 0x20AC.
        if (c < 0xA0)
            return std::nullopt;
    }
    return c <= 0xFF ? std::optional<uint8_t>(static_cast<uint8_t>(c)) : std::nullopt;
}

// Three bytes are enough because CharOfByte yields nothing above 0x2122; a code past 0xFFFF would
// come out wrong. For example, 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& text, char32_t c) {
    if (c < 0x80) {
        text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        text.push_back(static_cast<char>(0xC0 | c >> 6));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xE0 | c >> 12));
        text.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The longest reference, for 0x10FFFF, takes 10 characters and a terminator, so the buffer has
// room to spare.
std::string CharacterReference(char32_t c) {
    char reference[16];
    std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(c));
    return reference;
}

} // namespace

TCharset CharsetOfName(std::string_view name) {
    if (name.empty() || IsOneOf(name, {"UTF-8", "UTF8", "UTF-16", "UTF-32", "UCS-2", "UCS-4"}))
        return TCharset::Utf8;
    if (IsOneOf(name, {"windows-1252", "cp1252", "x-cp1252"}))
        return TCharset::Windows1252;
    if (IsOneOf(name, {"ISO-8859-1", "ISO8859-1", "ISO_8859-1", "ISO_8859-1:1987", "latin1", "l1",
                       "iso-ir-100", "csISOLatin1", "IBM819", "CP819"}))
        return TCharset::Latin1;
    // An unknown name is not an error here. DecodeToUtf8 still accepts the file if its bytes are
    // all below 0x80, and returns nullopt at the first higher one.
    return TCharset::Ascii;
}

std::optional<std::string> DecodeToUtf8(std::string_view bytes, TCharset charset) {
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 4);
    for (const char byte : bytes) {
        const std::optional<char32_t> c = CharOfByte(static_cast<uint8_t>(byte), charset);
        if (!c)
            return std::nullopt;
        AppendUtf8(text, *c);
    }
    return text;
}

// Ill-formed UTF-8 counts as not fitting; empty text fits.
bool FitsCharset(std::string_view text, TCharset charset) {
    char32_t c = 0;
    for (std::size_t pos = 0; pos < text.size();)
        if (!NextCodePoint(text, pos, c) || !ByteOfChar(c, charset))
            return false;
    return true;
}

std::string EncodeFromUtf8(std::string_view text, TCharset charset) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        // NextCodePoint may already have moved pos when it fails, so the start is kept to copy
        // exactly one byte and resume right behind it.
        const std::size_t start = pos;
        char32_t c = 0;
        if (!NextCodePoint(text, pos, c)) {
            // The document holds UTF-8 only (read through this set, values checked when written); a
            // stray byte would be passed on as it is.
            bytes.push_back(text[start]);
            pos = start + 1;
            continue;
        }
        if (const std::optional<uint8_t> byte = ByteOfChar(c, charset))
            bytes.push_back(static_cast<char>(*byte));
        else
            bytes += CharacterReference(c);
    }
    return bytes;
}

} // namespace tavik::xml
