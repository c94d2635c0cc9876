#include "platform/TextCase.h"

#include <cwctype>
#include <locale.h>

namespace tavik {
namespace {

// The Unicode tables whatever locale the program runs in.
locale_t UnicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

// The code point of the UTF-8 sequence at text[i] and its length; length 0 for a byte that starts none.
char32_t Decode(std::string_view text, std::size_t i, std::size_t& length) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    length = lead < 0x80                   ? 1
             : lead >= 0xC2 && lead < 0xE0 ? 2
             : lead >= 0xE0 && lead < 0xF0 ? 3
             : lead >= 0xF0 && lead < 0xF5 ? 4
                                           : 0;
    if (length == 0 || i + length > text.size()) {
        length = 0;
        return 0;
    }
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            length = 0;
            return 0;
        }
        c = c << 6 | (next & 0x3F);
    }
    return c;
}

void Encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    const int length = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    out += static_cast<char>((0xF00 >> length) | (c >> (6 * (length - 1))));
    for (int k = length - 2; k >= 0; --k)
        out += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
}

} // namespace

// A byte that is no part of a UTF-8 character stays as it is.
std::string LowerCaseAfterFirst(std::string_view text) {
    const locale_t locale = UnicodeLocale();
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        const char32_t c = Decode(text, i, length);
        if (length == 0) {
            out += text[i++];
            continue;
        }
        if (i == 0)
            Encode(c, out);
        else if (locale != nullptr)
            Encode(static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale)), out);
        else
            Encode(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c, out);
        i += length;
    }
    return out;
}

} // namespace tavik
