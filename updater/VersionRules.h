// The version rules of the update engine as free functions, which the dialog's ParseVersion and
// NeedsUpdate use and the fuzz target reaches without a dialog.
#pragma once

#include <cstdint>
#include <string>

namespace tavik {

// Not empty, and every byte an ASCII digit.
bool IsAllDigits(const std::string& S);

// A four-part version: the text before each of the first three dots and everything after the third, each
// all digits. Then true, with the numbers in A to D; else false, A to D untouched. Throws EConvertError
// "'%s' is not a valid integer value" for a part above 2147483647, the parts before it already stored.
bool ParseFourPartVersion(const std::string& S, int32_t& A, int32_t& B, int32_t& C, int32_t& D);

// Whether Offered is to be fetched over Installed: a version of the other form always; two four-part
// versions by their numbers; two texts by their bytes (unsigned, a prefix first). Throws as above.
bool IsNewerVersion(const std::string& Installed, const std::string& Offered);

} // namespace tavik
