// The client's checks of signed manifests, for the update engine to hand to DownloadToFile. Each returns
// nullptr when the program has no built-in keys: then nothing is checked and nothing is stored, exactly as
// in a client built without them. The checks throw ETrustError with the text the user sees.
#pragma once

#include "ini/IniFile.h"
#include "net/DownloadCheck.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tavik {

// The manifest from manifestUrl must be signed by a built-in key, name manifestUrl as its ManifestURL,
// carry a serial not below the highest one accepted before for that URL, and not have expired. Accepting it
// raises the recorded serial (the user's record of accepted manifests, before the file is replaced).
std::unique_ptr<TDownloadCheck> ManifestDownloadCheck(const std::string& manifestUrl);

// The download of key in group must have exactly the entry's declared size (a longer body is stopped as
// soon as it passes that size) and the SHA-256 of [Hashes Group <group>]. Throws at once when the
// manifest gives no such hash or no plain decimal size.
std::unique_ptr<TDownloadCheck> PackageDownloadCheck(TCustomIniFile& manifest, const std::string& group,
                                                     const std::string& key, const std::string& entry);

// The highest serial accepted for manifestUrl: from the user's record (SerialRecord.h), else as earlier
// versions kept it in the program's settings. Throws ETrustError when either cannot be read or holds
// something that is no serial: then no serial can be trusted.
std::optional<uint64_t> AcceptedManifestSerial(const std::string& manifestUrl);
// Raises the recorded serial of manifestUrl (never lowers it).
void RememberManifestSerial(const std::string& manifestUrl, uint64_t serial);

} // namespace tavik
