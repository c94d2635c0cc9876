#include "platform/posix/RegistryText.h"

#include "platform/HexDigits.h"

#include <cstdint>

namespace tavik::reg {
namespace {

void AppendUtf8(std::string& text, uint32_t c) {
    if (c < 0x80) {
        text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        text.push_back(static_cast<char>(0xC0 | c >> 6));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | c >> 12));
        text.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | c >> 18));
        text.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void AppendUtf16Le(std::string& bytes, uint32_t unit) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
}

// The code point of the sequence at pos, advancing pos past it; U+FFFD for one byte that starts none.
// The three-byte form of a surrogate is taken as that code unit, as the reader above writes it.
uint32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint32_t lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    const std::size_t length = lead >= 0xC2 && lead < 0xE0   ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    uint32_t c = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool valid = length != 0 && pos + length <= text.size();
    for (std::size_t i = 1; valid && i < length; ++i) {
        valid = (byte(pos + i) & 0xC0) == 0x80;
        c = c << 6 | (byte(pos + i) & 0x3F);
    }
    constexpr uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!valid || c < Least[length] || c > 0x10FFFF) {
        ++pos;
        return 0xFFFD;
    }
    pos += length;
    return c;
}

// Blanks, line breaks and the backslash that continues a line stand between the bytes of a list.
void SkipSeparation(std::string_view list, std::size_t& pos) {
    while (pos < list.size()) {
        const char c = list[pos];
        if (c == ' ' || c == '\t' || c == '\n' ||
            (c == '\\' && pos + 1 < list.size() && list[pos + 1] == '\n'))
            ++pos;
        else
            break;
    }
}

} // namespace

std::optional<std::string> Utf16LeToUtf8(std::string_view bytes) {
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    const auto unit = [&](std::size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1])
                                                                          << 8);
    };
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 2 < bytes.size()) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(text, c);
    }
    return text;
}

std::string Utf8ToUtf16Le(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (std::size_t pos = 0; pos < text.size();) {
        const uint32_t c = NextCodePoint(text, pos);
        if (c < 0x10000) {
            AppendUtf16Le(bytes, c);
        } else {
            AppendUtf16Le(bytes, 0xD800 + ((c - 0x10000) >> 10));
            AppendUtf16Le(bytes, 0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return bytes;
}

std::optional<std::string> ParseHexBytes(std::string_view list) {
    std::string bytes;
    std::size_t pos = 0;
    SkipSeparation(list, pos);
    while (pos < list.size()) {
        int value = HexDigitValue(list[pos]);
        if (value < 0)
            return std::nullopt;
        if (++pos < list.size() && HexDigitValue(list[pos]) >= 0)
            value = value * 16 + HexDigitValue(list[pos++]);
        bytes.push_back(static_cast<char>(value));
        SkipSeparation(list, pos);
        if (pos == list.size())
            break;
        if (list[pos] != ',')
            return std::nullopt;
        ++pos;
        SkipSeparation(list, pos);
        if (pos == list.size())
            return std::nullopt; // a list does not end in a comma
    }
    return bytes;
}

std::string FormatHexBytes(std::string_view bytes) {
    static const char Digits[] = "0123456789abcdef";
    std::string list;
    for (const char c : bytes) {
        if (!list.empty())
            list.push_back(',');
        list.push_back(Digits[static_cast<uint8_t>(c) >> 4]);
        list.push_back(Digits[static_cast<uint8_t>(c) & 0x0F]);
    }
    return list;
}

} // namespace tavik::reg
