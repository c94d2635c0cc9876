// The version rules on two versions of any bytes (split at the first NUL byte, or the first line break):
// ParseVersion gives back what formatting its numbers reads as, NeedsUpdate never finds a version newer
// than itself, never finds two versions of one form newer than each other, always finds one of the other
// form newer, and raises only the conversion error, only for an all-digit part above 2147483647.
#include "FuzzCheck.h"
#include "platform/Errors.h"
#include "updater/VersionRules.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace tavik;

namespace {

// What ParseVersion does: true, false, or the conversion error (which must be for a part too large).
enum class TParsed { Four, Text, TooLarge };

TParsed Parse(const std::string& S, int32_t (&parts)[4]) {
    try {
        return ParseFourPartVersion(S, parts[0], parts[1], parts[2], parts[3]) ? TParsed::Four
                                                                               : TParsed::Text;
    } catch (const EConvertError& error) {
        const std::string message = error.what();
        const std::size_t open = message.find('\''), close = message.rfind('\'');
        FUZZ_CHECK(open == 0 && close > open + 1);
        const std::string part = message.substr(open + 1, close - open - 1);
        FUZZ_CHECK(IsAllDigits(part) && part.find_first_not_of('0') != std::string::npos);
        const std::string digits = part.substr(part.find_first_not_of('0'));
        FUZZ_CHECK(digits.size() > 10 || (digits.size() == 10 && digits > "2147483647"));
        FUZZ_CHECK(S.find(part) != std::string::npos);
        return TParsed::TooLarge;
    }
}

void CheckParse(const std::string& S) {
    int32_t parts[4] = {-1, -1, -1, -1};
    const TParsed parsed = Parse(S, parts);
    if (parsed == TParsed::Text)
        FUZZ_CHECK(parts[0] == -1 && parts[1] == -1 && parts[2] == -1 && parts[3] == -1);
    if (parsed != TParsed::Four)
        return;
    const std::string again = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
                              std::to_string(parts[2]) + "." + std::to_string(parts[3]);
    int32_t back[4] = {};
    FUZZ_CHECK(ParseFourPartVersion(again, back[0], back[1], back[2], back[3]));
    for (int i = 0; i < 4; ++i)
        FUZZ_CHECK(parts[i] >= 0 && back[i] == parts[i]);
}

// NeedsUpdate, or nothing when the conversion error ends it.
int Newer(const std::string& installed, const std::string& offered) {
    try {
        return IsNewerVersion(installed, offered) ? 1 : 0;
    } catch (const EConvertError&) {
        return -1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find('\0');
    if (split == std::string::npos)
        split = input.find('\n');
    const std::string a = input.substr(0, split);
    const std::string b = split == std::string::npos ? std::string() : input.substr(split + 1);
    CheckParse(a);
    CheckParse(b);

    int32_t partsA[4] = {}, partsB[4] = {};
    const TParsed formA = Parse(a, partsA), formB = Parse(b, partsB);
    const int ab = Newer(a, b), ba = Newer(b, a);
    const bool raises = formA == TParsed::TooLarge || formB == TParsed::TooLarge;
    FUZZ_CHECK((ab == -1) == raises && (ba == -1) == raises);
    FUZZ_CHECK(raises || Newer(a, a) == 0);
    if (raises)
        return 0;
    if (formA != formB)
        FUZZ_CHECK(ab == 1 && ba == 1);
    else
        FUZZ_CHECK(!(ab == 1 && ba == 1));
    if (formA == TParsed::Text && formB == TParsed::Text)
        FUZZ_CHECK(ab == (a < b ? 1 : 0));
    return 0;
}
