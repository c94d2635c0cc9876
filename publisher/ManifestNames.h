// What the manifest's names and values may hold so that the client reads back exactly what was written
// (the ini dialect strips blanks and controls at line ends, cuts names at the first "=", skips lines
// starting with ";", takes "[...]" lines as section headers), and the form of download locations.
#pragma once

#include <string>

namespace tavik::publish {

// Why text cannot be a group name or a file key (empty when it can). what names it in the message.
std::string NameProblem(const std::string& text, const std::string& what);
// Why text cannot be a value on a line of its own (a version, a URL, the patch command); empty when it can.
std::string ValueProblem(const std::string& text, const std::string& what);

// A relative path with "/" between its parts as it goes into a URL: bytes other than letters, digits and
// -._~!$&'()*+,;=:@/ are percent-encoded (so "#", "?", "%", blanks and non-ASCII bytes reach the server).
std::string UrlPath(const std::string& path);

// ASCII letters folded to upper case, as the client compares names.
std::string FoldCase(const std::string& text);

} // namespace tavik::publish
