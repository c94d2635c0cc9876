/*
 * Encodes bytes as padded Base64 and decodes it strictly. Both directions pass three bytes at a
 * time through a 24-bit group that is split into four 6-bit values. Sextet inverts Alphabet, so
 * the two must keep the same order.
 */
#include "signing/Base64.h"

#include <cstdint>

namespace tavik {
namespace {

const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j)
            group = group << 8 | (j < n ? static_cast<uint8_t>(bytes[i + j]) : 0u);
        // n bytes need n + 1 letters, and the rest is padding. The single byte 0x4D makes the
        // group 0x4D0000, giving the values 19 and 16 and the text "TQ==".
        for (std::size_t j = 0; j < 4; ++j)
            text.push_back(j <= n ? Alphabet[group >> (18 - 6 * j) & 63] : '=');
    }
    return text;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding is recognised only in the final group and for at most two characters. An "="
        // anywhere else, as in "T===", reaches Sextet and is rejected, as are spaces and line
        // breaks.
        const std::size_t padding = !last ? 0 : text[i + 3] != '=' ? 0 : text[i + 2] != '=' ? 1 : 2;
        uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int value = j < 4 - padding ? Sextet(text[i + j]) : 0;
            if (value < 0)
                return std::nullopt;
            group = group << 6 | static_cast<uint32_t>(value);
        }
        // Bits below the last whole byte must be zero, or two texts would decode to the same bytes.
        if ((padding == 1 && (group & 0xff) != 0) || (padding == 2 && (group & 0xffff) != 0))
            return std::nullopt;
        for (std::size_t j = 0; j < 3 - padding; ++j)
            bytes.push_back(static_cast<char>(group >> (16 - 8 * j) & 0xff));
    }
    return bytes;
}

} // namespace tavik
