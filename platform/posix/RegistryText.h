// The text forms of the registry editor's files that the hive reads: the UTF-16LE export of "5.00" files
// and the hex byte lists of typed values ("hex(2):25,00,48,00").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavik::reg {

// UTF-16LE bytes as UTF-8. A lone surrogate gets the three-byte form of its code unit, so no value is
// lost. nullopt for an odd number of bytes.
std::optional<std::string> Utf16LeToUtf8(std::string_view bytes);
// UTF-8 text (the ANSI code page here) as UTF-16LE bytes; a byte that starts no sequence becomes U+FFFD.
std::string Utf8ToUtf16Le(std::string_view text);

// The bytes of a list such as "01,ff,\\\n  02" (line continuations as read); nullopt when it is none.
std::optional<std::string> ParseHexBytes(std::string_view list);
// "01,ff,02".
std::string FormatHexBytes(std::string_view bytes);

} // namespace tavik::reg
