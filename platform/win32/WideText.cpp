/*
 * Converts between byte strings and UTF-16 for the wide system calls. WidePath and WideText differ
 * only in the separators they hand to Widen, which cuts the text there and lets Append choose a
 * code page for each piece by asking IsValidUtf8. Utf8 goes the other way and has no such choice
 * to make. EnvironmentVariable reads through the wide call and returns its result by Utf8. No
 * state is kept between calls.
 */
#include "platform/win32/WideText.h"

#include <windows.h>

namespace tavik {
namespace {

void Append(std::wstring& out, std::string_view piece) {
    if (piece.empty())
        return;
    // The bytes C3 A9 are valid UTF-8 and are read as one character. A lone E9 announces two more
    // bytes that do not come, so its piece is read in the ANSI code page.
    const UINT codePage = IsValidUtf8(piece) ? CP_UTF8 : CP_ACP;
    // The first call has no output buffer and only returns the number of wide characters needed.
    // The input length is given, so no terminator is counted or written.
    const int length =
        MultiByteToWideChar(codePage, 0, piece.data(), static_cast<int>(piece.size()), nullptr, 0);
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(length));
    MultiByteToWideChar(codePage, 0, piece.data(), static_cast<int>(piece.size()), out.data() + at, length);
}

// Converts piece by piece, the separators (ASCII, the same in both encodings) kept as they are.
std::wstring Widen(std::string_view text, std::string_view separators) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t begin = 0;
    // The loop runs one step past the end so that the piece after the last separator is converted
    // too. For "a/b" it appends "a" at i = 1 and "b" at i = 3. Two separators in a row give an
    // empty piece, which Append ignores.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && separators.find(text[i]) == std::string_view::npos)
            continue;
        Append(out, text.substr(begin, i - begin));
        if (i < text.size())
            out += static_cast<wchar_t>(text[i]);
        begin = i + 1;
    }
    return out;
}

} // namespace

// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // The range allowed for the second byte. Only that byte is narrowed by the lead byte;
        // later ones may be anything from 0x80 to 0xBF.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // After E0 a second byte below A0 would be an overlong form. After ED one above 9F
            // would be a surrogate: U+D800 would be ED A0 80.
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            // After F0 the lower limit again bars overlong forms. After F4 the upper limit stops
            // at U+10FFFF, which is F4 8F BF BF.
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else
            return false;
        // A sequence cut off by the end of the text is invalid; this check also keeps the loop
        // below inside the text.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

std::wstring WidePath(std::string_view path) {
    return Widen(path, "\\/");
}

std::wstring WideText(std::string_view text) {
    return Widen(text, "\r\n");
}

std::string Utf8(std::wstring_view text) {
    // The system call treats a length of zero as an error, so empty text is answered here.
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr,
                        nullptr);
    return out;
}

std::string EnvironmentVariable(const wchar_t* name) {
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        // A value of 300 characters does not fit the first 260, so the call returns 301; the next
        // round has room and returns 300. It is a loop because the value may grow between two
        // calls.
        const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length < value.size()) { // the length of the value, or 0 when it is not set
            value.resize(length);
            return Utf8(value);
        }
        value.resize(length); // the size needed, its terminator included
    }
}

} // namespace tavik
