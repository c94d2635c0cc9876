// make --rollout and the rollout command: a release offered to a share of players, the others staying on the
// previous release's signed manifest (the fallback), which the upload folder keeps for good.
#pragma once

#include "ini/IniFile.h"
#include "publisher/MakeManifest.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace tavik::publish {

struct TRolloutHead {
    uint32_t Hundredths = 0;
    std::string
        FallbackUrl; // the previous release's kept manifest: releases/SERIAL.ini beside its ManifestURL
    uint64_t FallbackSize = 0;
    std::string FallbackSha256; // hex
};

// The rollout of options.Rollout; the fallback's size and SHA-256 are those of the previous release's signed
// kept copy: releases/SERIAL.ini beside --previous or in a --chunk-store, else --previous itself (said on
// log). Throws Exception when there is no previous manifest, it is unsigned, or it names no ManifestURL.
TRolloutHead MakeRollout(const TMakeOptions& options, TCustomIniFile& previous, std::ostream* log);

// text (a made manifest) with its rollout's percentage set to hundredths and its signature lines removed.
// Throws Exception when text has no rollout. was gets the percentage it had.
std::string SetRolloutPercent(const std::string& text, uint32_t hundredths, std::string& was);

} // namespace tavik::publish
