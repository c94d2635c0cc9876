// A file only its owner may read or write, for secret keys.
#pragma once

#include <string>

namespace tavik {

// Creates the file (an existing one, or a symbolic link in its place, is refused) readable and writable
// by its owner only from the first moment, and writes bytes to it. Throws EFCreateError "Cannot create
// file \"%s\". %s" naming the file; a file it created is removed again when writing fails.
void WriteOwnerOnlyFile(const std::string& nativePath, const std::string& bytes);

// The permission bits (as octal digits, e.g. "0644") of a file that users other than its owner may read
// or write; empty when only its owner may, or the system keeps no such bits (Windows: its folder's rules).
std::string OpenToOthers(const std::string& nativePath);

} // namespace tavik
