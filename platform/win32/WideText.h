// The one conversion between the program's byte strings and the system's UTF-16. Inside the program a
// text is UTF-8; a manifest written before that, on a machine with another ANSI code page, holds names in
// that code page instead. So a piece that is valid UTF-8 is read as UTF-8 and any other piece in the
// ANSI code page: paths piece by piece (the package directory and a key may differ), texts line by line.
#pragma once

#include <string>
#include <string_view>

namespace tavik {

bool IsValidUtf8(std::string_view text);
// A path for a wide call, each part between "\" or "/" taken by the rule above.
std::wstring WidePath(std::string_view path);
// A text for a wide call (a window text, a registry name or value), each line taken by the rule above.
std::wstring WideText(std::string_view text);
// What the system gives back, as UTF-8.
std::string Utf8(std::wstring_view text);
// An environment variable of the process as UTF-8; empty when it is not set.
std::string EnvironmentVariable(const wchar_t* name);

} // namespace tavik
