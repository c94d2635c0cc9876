// The record of the manifests a client with built-in keys accepted: per manifest URL the highest serial,
// in a file of the user's data folder that only the program writes (whole, through a temporary file),
// closed by the SHA-256 of the lines before it, so that damage of any kind shows:
//   TavikPatch manifest serials
//   8 http://host/tavik/beta/tavikversions.ini
//   sha256 <64 hex digits>
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavik {

using TSerials = std::map<std::string, uint64_t>; // manifest URL -> highest accepted serial

// The serials of a record's text; std::nullopt when the text is no whole record, with badLine the
// 1-based line where that shows.
std::optional<TSerials> ParseSerialRecord(std::string_view text, std::size_t& badLine);
// Throws Exception for a URL that cannot stand on a line of its own.
std::string FormatSerialRecord(const TSerials& serials);

// The record of this user: UserDataDirectory() + "ManifestSerials.txt"; "" when the user has none.
std::string SerialRecordPath();

// False when nothing was ever written at path (serials left empty). Throws ETrustError naming the file when
// it cannot be read or is damaged: then no serial can be trusted, so no signed manifest either.
bool LoadSerialRecord(const std::string& path, TSerials& serials);

// Raises url's serial in the record at path to at least serial, never lowering it, and keeps what other
// processes recorded meanwhile. Throws ETrustError for a damaged record, EFCreateError when it cannot be
// written.
void RaiseRecordedSerial(const std::string& path, const std::string& url, uint64_t serial);

} // namespace tavik
