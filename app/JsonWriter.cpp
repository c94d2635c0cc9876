/*
 * Builds JSON by appending to one string per object or array, with the outer braces or brackets
 * added only when Text() is asked for. Each object member passes through Name, which writes the
 * comma and the key, and the adding methods return the object itself so that calls chain. A nested
 * object or array is copied in as its finished text, so members added to it later do not show up.
 * Repeated names are not detected: both members are printed.
 */
#include "app/JsonWriter.h"

namespace tavik {
namespace {

const char Hex[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence at text[at], 0 when there is none (overlong forms, surrogates
// and code points past U+10FFFF are invalid).
std::size_t SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // at must lie inside text, because the lead byte is read before any length is checked.
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so the leads
    // start at C2.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would encode something under U+0800, which fits in two
        // bytes; after ED one above 9F would give a surrogate (ED A0 80 is U+D800).
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // The same for four bytes: F0 needs at least 90 to reach U+10000, and F4 at most 8F to
        // stay within U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    // The length test stands first so that a sequence cut off by the end of text is refused
    // without reading past it.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string JsonString(std::string_view value) {
    std::string text = "\"";
    for (std::size_t i = 0; i < value.size();) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c >= 0x80) {
            const std::size_t length = SequenceLength(value, i);
            if (length == 0) {
                text += "\\ufffd";
                // Only one byte is skipped, so the next one is tried as a lead again: E2 82 41
                // becomes two U+FFFD and then "A".
                ++i;
            } else {
                text.append(value.substr(i, length));
                i += length;
            }
            continue;
        }
        ++i;
        switch (c) {
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                text += "\\u00";
                text += Hex[c >> 4];
                text += Hex[c & 15];
            } else
                text += static_cast<char>(c);
        }
    }
    return text + "\"";
}

void TJsonObject::Name(std::string_view name) {
    if (!FMembers.empty())
        FMembers += ",";
    FMembers += JsonString(name) + ":";
}

TJsonObject& TJsonObject::String(std::string_view name, std::string_view value) {
    Name(name);
    FMembers += JsonString(value);
    return *this;
}

TJsonObject& TJsonObject::Number(std::string_view name, int64_t value) {
    Name(name);
    FMembers += std::to_string(value);
    return *this;
}

TJsonObject& TJsonObject::Number(std::string_view name, uint64_t value) {
    Name(name);
    FMembers += std::to_string(value);
    return *this;
}

TJsonObject& TJsonObject::Bool(std::string_view name, bool value) {
    Name(name);
    FMembers += value ? "true" : "false";
    return *this;
}

TJsonObject& TJsonObject::Object(std::string_view name, const TJsonObject& value) {
    Name(name);
    FMembers += value.Text();
    return *this;
}

TJsonObject& TJsonObject::Array(std::string_view name, const TJsonArray& value) {
    Name(name);
    FMembers += value.Text();
    return *this;
}

void TJsonArray::Next() {
    // An item is never empty text (an empty string is still two quotes), so a non-empty FItems
    // means a comma is due.
    if (!FItems.empty())
        FItems += ",";
}

TJsonArray& TJsonArray::String(std::string_view value) {
    Next();
    FItems += JsonString(value);
    return *this;
}

TJsonArray& TJsonArray::Object(const TJsonObject& value) {
    Next();
    FItems += value.Text();
    return *this;
}

} // namespace tavik
