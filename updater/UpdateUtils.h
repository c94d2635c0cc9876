// Free helpers of the update engine that need no dialog state. Strings are byte strings; positions 1-based.
#pragma once

#include <cstdint>
#include <string>

namespace tavik {

class TCustomIniFile;

// 1-based position of the last occurrence of Sub in S; 0 when none or either is empty.
int LastPos(const std::string& Sub, const std::string& S);
// Creates Path and its missing parents (cut at "\" and "/"); returns whether the last creation, of Path
// itself, succeeded (false when it exists). Never throws.
bool CreateDirectoryPath(const std::string& Path);
// The file version "a.b.c.d" of an executable image's version resource, or "".
std::string GetFileVersionString(const std::string& FileName);
// Manifest entry fields: "size;version;location". The size is a decimal number in the signed 64-bit range
// or a hexadecimal 32-bit pattern; 0 when the field does not convert.
int64_t EntrySize(const std::string& Entry);
std::string EntryVersion(const std::string& Entry);
std::string EntryLocation(const std::string& Entry);
// True when a location ends in ".gz" (case-sensitive): the download is a compressed copy.
bool IsCompressedLocation(const std::string& Location);
// True when a key names a package file inside the executable's directory: not empty, and no ".." part
// (split at "\" or "/").
bool IsPackageKey(const std::string& Key);
// The URL of a location in Group of Manifest: unchanged when it contains "http://" (or, in the signed mode,
// where httpsToo is set, "https://"), else the group's base URL (or, when that is empty, "BaseURL")
// followed by it.
std::string ResolveManifestURL(TCustomIniFile& Manifest, const std::string& Group,
                               const std::string& Location, bool httpsToo = false);

} // namespace tavik
