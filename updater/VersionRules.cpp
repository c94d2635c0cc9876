/*
 * Decides whether an offered version replaces an installed one: both texts are split at their
 * first three dots, and whether all four parts are digits picks a numeric or a bytewise
 * comparison.
 */
#include "updater/VersionRules.h"

#include "ini/IniFile.h"

#include <array>

namespace tavik {
namespace {

// The text before the first three dots, and everything after the third; missing parts are empty.
std::array<std::string, 4> SplitVersion(const std::string& S) {
    std::array<std::string, 4> parts;
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = S.find('.', start);
        // "1.2" leaves as "1" and three empty parts, which the digit test then rejects.
        if (dot == std::string::npos)
            return parts;
        parts[i] = S.substr(start, dot - start);
        start = dot + 1;
    }
    // Further dots stay in here: "1.2.3.4.5" ends in "4.5", so it is no four-part version.
    parts[3] = S.substr(start);
    return parts;
}

} // namespace

bool IsAllDigits(const std::string& S) {
    if (S.empty())
        return false;
    for (char c : S)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool ParseFourPartVersion(const std::string& S, int32_t& A, int32_t& B, int32_t& C, int32_t& D) {
    const std::array<std::string, 4> parts = SplitVersion(S);
    for (const std::string& part : parts)
        if (!IsAllDigits(part))
            return false;
    A = StrToInt(parts[0]);
    B = StrToInt(parts[1]);
    C = StrToInt(parts[2]);
    D = StrToInt(parts[3]);
    return true;
}

bool IsNewerVersion(const std::string& Installed, const std::string& Offered) {
    std::array<int32_t, 4> installed{}, offered{};
    const bool i = ParseFourPartVersion(Installed, installed[0], installed[1], installed[2], installed[3]);
    const bool o = ParseFourPartVersion(Offered, offered[0], offered[1], offered[2], offered[3]);
    if (i != o)
        return true;
    if (i)
        return offered > installed;
    // std::string compares bytes as unsigned values, a prefix first.
    return Installed < Offered;
}

} // namespace tavik
