// Whole-file reads and writes of the tool's outputs (manifests, public keys).
#pragma once

#include <string>
#include <string_view>

namespace tavik::publish {

// Throws EFOpenError "Cannot open file \"%s\". %s" naming the file.
std::string ReadFileBytes(const std::string& nativePath);
// Writes a complete new file beside the old one and renames it into place, so a failure never leaves
// half a manifest. Throws EFCreateError naming the file.
void ReplaceFileBytes(const std::string& nativePath, std::string_view bytes);

} // namespace tavik::publish
