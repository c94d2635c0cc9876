/*
 * Decides which texts survive a trip through the ini form, and encodes paths for URLs. NameProblem
 * is the stricter test, as a name also stands before the "=" and at the start of its line. Both
 * tests return the reason for a refusal, or an empty string.
 */
#include "publisher/ManifestNames.h"

#include <cstring>

namespace tavik::publish {
namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative and count as
// controls. A tab is refused too.
bool HasControl(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            return true;
    return false;
}

bool BlankAtEnd(const std::string& text) {
    return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

} // namespace

std::string NameProblem(const std::string& text, const std::string& what) {
    const std::string quoted = what + " \"" + text + "\"";
    // Must come before the test of text.front() below, which needs at least one character.
    if (text.empty())
        return what + " is empty";
    if (HasControl(text))
        return quoted + " holds a control character";
    if (BlankAtEnd(text))
        return quoted + " starts or ends with a blank";
    if (text.find('=') != std::string::npos)
        return quoted + " holds \"=\"";
    if (text.front() == ';' || text.front() == '[')
        return quoted + " starts with \"" + text.front() + "\"";
    return {};
}

std::string ValueProblem(const std::string& text, const std::string& what) {
    if (HasControl(text))
        return what + " \"" + text + "\" holds a control character";
    if (BlankAtEnd(text))
        return what + " \"" + text + "\" starts or ends with a blank";
    return {};
}

std::string UrlPath(const std::string& path) {
    static const char Kept[] = "-._~!$&'()*+,;=:@/";
    static const char Digits[] = "0123456789ABCDEF";
    std::string url;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // strchr also finds the terminating zero of Kept, so a zero byte has to be excluded first.
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            (byte != 0 && std::strchr(Kept, c))) {
            url.push_back(c);
        } else {
            // A blank, 0x20, becomes "%20": high four bits first, then the low four.
            url.push_back('%');
            url.push_back(Digits[byte >> 4]);
            url.push_back(Digits[byte & 15]);
        }
    }
    return url;
}

std::string FoldCase(const std::string& text) {
    std::string folded = text;
    for (char& c : folded)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

} // namespace tavik::publish
