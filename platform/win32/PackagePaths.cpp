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
    if (base.size() != 4 ||
        !(SameTextNoCase(base.substr(0, 3), "COM") || SameTextNoCase(base.substr(0, 3), "LPT")))
        return false;
    const unsigned char digit = static_cast<unsigned char>(base[3]);
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

bool IsRefusedPart(std::string_view part) {
    if (part == "..")
        return true;
    if (part.empty())
        return false;
    // Windows drops trailing dots and blanks, so such a part would name another file.
    return part.back() == '.' || part.back() == ' ' || IsDeviceName(part);
}

} // namespace

bool StaysInsideDirectory(const std::string& relativePath) {
    // Drive letters ("C:x", "C:\x") and alternate data streams ("a:b") both need a colon.
    if (relativePath.find(':') != std::string::npos)
        return false;
    // "\x", "\\host\share", "\\?\..." and "\\.\..." all start at a separator.
    if (!relativePath.empty() && IsSeparator(relativePath.front()))
        return false;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= relativePath.size(); ++i) {
        if (i < relativePath.size() && !IsSeparator(relativePath[i]))
            continue;
        if (IsRefusedPart(std::string_view(relativePath).substr(begin, i - begin)))
            return false;
        begin = i + 1;
    }
    return true;
}

} // namespace tavik
