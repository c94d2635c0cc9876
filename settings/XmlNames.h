// Checks on the UTF-8 text a settings document may hold, since the DOM writes whatever it is given.
#pragma once

#include <string>
#include <string_view>

namespace tavik::xml {

// Decodes the UTF-8 sequence at Pos into Cp and moves Pos past it; false for an ill-formed, overlong or
// surrogate sequence (Pos is then left anywhere within it).
bool NextCodePoint(std::string_view s, std::size_t& pos, char32_t& cp);

// True when Name is valid UTF-8 and matches the XML 1.0 Name production (element and attribute names).
bool IsValidName(const std::string& Name);

// True when Text is valid UTF-8 made only of XML 1.0 characters (no NUL, no other C0 control but
// tab, line feed and carriage return).
bool IsValidText(const std::string& Text);

} // namespace tavik::xml
