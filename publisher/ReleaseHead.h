// The release's own values in [General]: its serial and the URL it is published at, and the warnings
// about its expiry.
#pragma once

#include "ini/IniFile.h"
#include "publisher/MakeManifest.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace tavik::publish {

// --serial, checked to be above the previous manifest's (previous may be nullptr); else that one + 1;
// else the time of the release as YYYYMMDDHHMMSS (said on log). Throws Exception when none can be.
uint64_t ReleaseSerial(const TMakeOptions& options, TCustomIniFile* previous, std::ostream* log);
// --manifest-url, else the previous manifest's ManifestURL; empty when neither names one.
std::string ReleaseManifestUrl(const TMakeOptions& options, TCustomIniFile* previous);
// Warns on log (nullptr: none) of a release without --expires or with one that has passed.
void WarnExpiry(const TMakeOptions& options, std::ostream* log);

} // namespace tavik::publish
