/*
 * Converts typed settings to and from the strings a concrete store keeps. Integers, booleans,
 * floats and binary data are parsed or formatted here and passed to the virtual ReadString and
 * WriteString, while dates and times take the float path. Integer and float reads fall back to the
 * caller's default when the text is absent or doesn't convert in full. The section and value
 * queries are built on the store's own listing methods, so they see just what those return.
 */
#include "ini/IniFile.h"

#include "platform/Errors.h"
#include "platform/HexDigits.h"
#include "platform/TextCase.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace tavik {
namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && SameTextNoCase(text.substr(0, prefix.size()), prefix);
}

// The integer grammar of the stores; a decimal number may reach decimalMax (and -decimalMax - 1), a
// hexadecimal one is a 32-bit pattern read as a signed 32-bit value.
bool ParseInteger(const std::string& text, uint64_t decimalMax, int64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    bool hex = false;
    // The sign comes before the prefix, so "-$10" gives -16 while "$-10" is refused.
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Rejects text with no digits, such as "", "-" or "0x".
    if (i >= text.size())
        return false;
    // One more than decimalMax is let through for now, because the lowest negative number has that
    // magnitude; the positive case is refused after the loop.
    const uint64_t limit = hex ? 0xFFFFFFFFull : decimalMax + 1;
    const uint64_t base = hex ? 16 : 10;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = hex ? HexDigitValue(text[i])
                              : (std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0' : -1);
        if (digit < 0)
            return false;
        // Tests before multiplying, so the magnitude can't wrap. With a limit of 2147483648 and
        // 214748364 read so far, a digit 8 passes (2147483640 / 10 is 214748364) but a 9 fails
        // (2147483639 / 10 is 214748363).
        if (magnitude > (limit - static_cast<uint64_t>(digit)) / base)
            return false;
        magnitude = magnitude * base + static_cast<uint64_t>(digit);
    }
    // The sign is applied to the 32-bit pattern, modulo 2^32: "$FFFFFFFF" gives -1 and
    // "-$FFFFFFFF" gives 1.
    if (hex) {
        const auto pattern = static_cast<uint32_t>(magnitude);
        value = static_cast<int32_t>(negative ? 0u - pattern : pattern);
        return true;
    }
    if (!negative && magnitude > decimalMax)
        return false;
    // Negating while still unsigned also covers the lowest 64-bit value, whose magnitude has no
    // positive signed counterpart.
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

} // namespace

bool TryStrToInt(const std::string& text, int32_t& value) {
    int64_t wide = 0;
    if (!ParseInteger(text, INT32_MAX, wide))
        return false;
    // Nothing is lost in narrowing: decimals were held to the 32-bit range and hexadecimal values
    // are already sign-extended from 32 bits.
    value = static_cast<int32_t>(wide);
    return true;
}

bool TryStrToInt64(const std::string& text, int64_t& value) {
    return ParseInteger(text, INT64_MAX, value);
}

int32_t StrToInt(const std::string& text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

int32_t TCustomIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) {
    int32_t value = 0;
    // A missing value reads as "", which has no digits, so it takes the same way to Default as
    // malformed text.
    return TryStrToInt(ReadString(Section, Ident, ""), value) ? value : Default;
}

void TCustomIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
    WriteString(Section, Ident, std::to_string(Value));
}

bool TCustomIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) {
    // Any nonzero integer counts as true. Words such as "true" don't parse and give Default.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
    WriteString(Section, Ident, Value ? "1" : "0");
}

std::string TCustomIniFile::ReadBinaryStream(const std::string& Section, const std::string& Name) {
    const std::string hex = ReadString(Section, Name, "");
    std::string bytes;
    // Takes two digits per byte and stops at the first bad pair, keeping the bytes before it. An
    // odd last digit is dropped: "4A6" gives the single byte 0x4A.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = HexDigitValue(hex[i]), low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

void TCustomIniFile::WriteBinaryStream(const std::string& Section, const std::string& Name,
                                       const std::string& Value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    // The unsigned type keeps bytes from 0x80 up from becoming negative indexes into digits.
    for (unsigned char byte : Value) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    WriteString(Section, Name, hex);
}

// Dates and times travel as the platform's floating-point day count; text forms are plain numbers.
double TCustomIniFile::ReadFloat(const std::string& Section, const std::string& Name, double Default) {
    const std::string text = ReadString(Section, Name, "");
    // Tested apart because strtod would stop at the terminator of an empty text and so pass the
    // check below with 0.
    if (text.empty())
        return Default;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, so "1.5abc" gives Default, not 1.5.
    return end != nullptr && *end == '\0' ? value : Default;
}

void TCustomIniFile::WriteFloat(const std::string& Section, const std::string& Name, double Value) {
    char buffer[64];
    // Fifteen significant digits keep short decimals short: 0.1 is stored as "0.1", where
    // seventeen would give 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.15g", Value);
    WriteString(Section, Name, buffer);
}

double TCustomIniFile::ReadDate(const std::string& Section, const std::string& Name, double Default) {
    return ReadFloat(Section, Name, Default);
}
double TCustomIniFile::ReadDateTime(const std::string& Section, const std::string& Name, double Default) {
    return ReadFloat(Section, Name, Default);
}
double TCustomIniFile::ReadTime(const std::string& Section, const std::string& Name, double Default) {
    return ReadFloat(Section, Name, Default);
}
void TCustomIniFile::WriteDate(const std::string& Section, const std::string& Name, double Value) {
    WriteFloat(Section, Name, Value);
}
void TCustomIniFile::WriteDateTime(const std::string& Section, const std::string& Name, double Value) {
    WriteFloat(Section, Name, Value);
}
void TCustomIniFile::WriteTime(const std::string& Section, const std::string& Name, double Value) {
    WriteFloat(Section, Name, Value);
}

// Here Section is a prefix to match regardless of case, and the full names that begin with it are
// returned, replacing what Strings held.
void TCustomIniFile::ReadSections(const std::string& Section, TStrings& Strings) {
    TStrings all;
    ReadSections(all);
    Strings.clear();
    for (const std::string& name : all)
        if (StartsWithNoCase(name, Section))
            Strings.push_back(name);
}

bool TCustomIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
    TStrings names;
    ReadSection(Section, names);
    for (const std::string& name : names)
        if (SameTextNoCase(name, Ident))
            return true;
    return false;
}

// A section counts as existing only when ReadSection lists at least one name for it.
bool TCustomIniFile::SectionExists(const std::string& Section) {
    TStrings names;
    ReadSection(Section, names);
    return !names.empty();
}

} // namespace tavik
