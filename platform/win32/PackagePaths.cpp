#include "platform/PackagePaths.h"

#include "platform/TextCase.h"

#include <string_view>

namespace tavik {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9 (also with the superscript digits the ANSI code page has), CONIN$
// and CONOUT$, whatever follows a dot and whatever blanks stand before it.
bool IsDeviceName(std::string_view part) {
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (SameTextNoCase(base, name))
            return true;
    if (base.size() < 4 ||
        !(SameTextNoCase(base.substr(0, 3), "COM") || SameTextNoCase(base.substr(0, 3), "LPT")))
        return false;
    // The superscripts in the ANSI code page, or in UTF-8 (C2 B9, C2 B2, C2 B3).
    const std::string_view digit = base.substr(3);
    const auto superscript = [](unsigned char c) { return c == 0xB9 || c == 0xB2 || c == 0xB3; };
    if (digit.size() == 2)
        return static_cast<unsigned char>(digit[0]) == 0xC2 &&
               superscript(static_cast<unsigned char>(digit[1]));
    const unsigned char c = static_cast<unsigned char>(digit[0]);
    return digit.size() == 1 && ((c >= '1' && c <= '9') || superscript(c));
}

// Why a part would name another file than its text says, "" when it names its own.
const char* PartRefusal(std::string_view part) {
    if (part.empty())
        return "";
    // Windows drops trailing dots and blanks, so such a part would name another file.
    if (part.back() == '.' || part.back() == ' ')
        return "a name ends in a dot or a blank";
    return IsDeviceName(part) ? "a reserved device name" : "";
}

} // namespace

std::string PathRefusal(const std::string& relativePath) {
    if (HasParentPart(relativePath))
        return "a \"..\" part leaves the folder";
    // Drive letters ("C:x", "C:\x") and alternate data streams ("a:b") both need a colon.
    if (relativePath.find(':') != std::string::npos)
        return "a drive or a stream (\":\")";
    // "\\host\share", "\\?\..." and "\\.\..." start with two separators; one leading separator still
    // starts at the directory, since the system reads a doubled separator inside a path as one.
    if (relativePath.size() >= 2 && IsSeparator(relativePath[0]) && IsSeparator(relativePath[1]))
        return "a network or device path";
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= relativePath.size(); ++i) {
        if (i < relativePath.size() && !IsSeparator(relativePath[i]))
            continue;
        if (const char* why = PartRefusal(std::string_view(relativePath).substr(begin, i - begin)); *why)
            return why;
        begin = i + 1;
    }
    return {};
}

} // namespace tavik
