// Base64 (the standard alphabet, with padding) as signatures and keys are written in text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavik {

std::string Base64Encode(std::string_view bytes);
// Only the canonical form decodes: the standard alphabet, padding to a multiple of four, no blanks, and
// unused bits zero, so every value has exactly one text. std::nullopt for anything else.
std::optional<std::string> Base64Decode(std::string_view text);

} // namespace tavik
