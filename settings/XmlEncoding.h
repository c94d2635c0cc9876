// The 8-bit character sets a settings file may be written in. The document is held as UTF-8 (the
// program's own text); a file in one of these sets is read into UTF-8 and written back in its set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavik::xml {

enum class TCharset {
    Utf8,
    Windows1252,
    Latin1, // ISO-8859-1
    Ascii,  // any other declared name: only its ASCII part is known
};

// The set a declared encoding name stands for (letters in any case). UTF-8 for no name; the names of
// UTF-16 and UTF-32 too, since they are only asked for files whose bytes are not in those forms.
TCharset CharsetOfName(std::string_view name);

// The bytes of a file in Charset (not Utf8) as UTF-8; nullopt when a byte has no character in it.
std::optional<std::string> DecodeToUtf8(std::string_view bytes, TCharset charset);

// True when Charset has a byte for every character of the UTF-8 text.
bool FitsCharset(std::string_view text, TCharset charset);

// The UTF-8 text of a saved document in Charset (not Utf8). A character the set lacks becomes a
// character reference ("&#x20AC;"), which means the same in attribute values and character data, the
// only places such a character can stand (names are checked with FitsCharset first).
std::string EncodeFromUtf8(std::string_view text, TCharset charset);

} // namespace tavik::xml
