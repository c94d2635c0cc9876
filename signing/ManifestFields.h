// The names a signed manifest adds, each read from the ini dialect as the client reads the rest:
//   [General] Serial=<decimal>               raised by the publisher with every release
//   [General] Expires=YYYY-MM-DDTHH:MM:SSZ   optional; UTC
//   [General] ManifestURL=<URL>              where the manifest is published; clients take it from there only
//   [General] HttpsManifestURL=<URL>         optional: ManifestURL's https form, also bound (a move to https)
//   [Hashes Group G] K=<64 hex digits>       SHA-256 of the bytes at the download location of K in group G
//   [Contents Group G] K=<size>;<64 hex>     size and SHA-256 of the plain K, for K offered as a .gz copy
// Old clients never read these names, so a signed manifest means the same to them as an unsigned one.
#pragma once

#include "ini/IniFile.h"
#include "signing/Sha256.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavik {

// Seconds since 1970-01-01 00:00:00 UTC.
using TUnixTime = int64_t;

// Plain decimal digits only (no sign, no blanks), at most 19 of them.
std::optional<uint64_t> ParseSerial(std::string_view text);
// "YYYY-MM-DDTHH:MM:SSZ" naming a real moment of the years 1970 to 9999.
std::optional<TUnixTime> ParseUtcTime(std::string_view text);
std::string FormatUtcTime(TUnixTime time);

// [General] Serial: std::nullopt when missing or not a serial.
std::optional<uint64_t> ReadSerial(TCustomIniFile& manifest);

struct TExpiry {
    bool Present = false;          // the name is there
    std::optional<TUnixTime> Time; // its value, when it is a valid time
};
TExpiry ReadExpires(TCustomIniFile& manifest);

// [General] ManifestURL: std::nullopt when missing.
std::optional<std::string> ReadManifestUrl(TCustomIniFile& manifest);
// Whether two URLs name the same manifest: scheme and host (with the port) without letter case, the rest
// exactly.
bool SameManifestUrl(std::string_view a, std::string_view b);

extern const char* const HttpsManifestUrlName;
// [General] HttpsManifestURL when it is the https form of ManifestURL; std::nullopt otherwise.
std::optional<std::string> ReadHttpsManifestUrl(TCustomIniFile& manifest);
// Whether https is http's upgrade: "https://" for "http://", the same host (without letter case) and the
// same path and all after it exactly; port 443 (or none) for 80 (or none), else the same port. No user
// name, no other scheme, host or path.
bool IsHttpsFormOf(std::string_view https, std::string_view http);

// "Hashes Group " + group.
std::string HashSectionName(const std::string& group);
// The digest of key in group; std::nullopt when missing or not 64 hex digits.
std::optional<TSha256Digest> ReadFileHash(TCustomIniFile& manifest, const std::string& group,
                                          const std::string& key);

// "Contents Group " + group.
std::string ContentsSectionName(const std::string& group);

// What a gzip copy unpacks to.
struct TPlainContent {
    uint64_t Size = 0;
    TSha256Digest Sha256{};
};
// "<decimal size>;<64 hex digits>"; std::nullopt for anything else.
std::optional<TPlainContent> ParsePlainContent(std::string_view text);
// The plain content of key in group; std::nullopt when missing or not of that form.
std::optional<TPlainContent> ReadPlainContent(TCustomIniFile& manifest, const std::string& group,
                                              const std::string& key);

// The size field of a manifest entry (the text before its first ";") as plain decimal digits, which is
// how signed manifests write it; std::nullopt for anything else.
std::optional<uint64_t> DeclaredSize(std::string_view entry);

} // namespace tavik
