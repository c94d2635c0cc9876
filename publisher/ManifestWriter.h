// The text of a made manifest: [General], [Groups], then each group's sections, in the client's ini form.
#pragma once

#include "publisher/MakeManifest.h"
#include "publisher/ReleaseEntry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavik::publish {

struct TManifestHead {
    uint64_t Serial = 0;
    std::string ManifestUrl; // empty: none
};

// results holds each group's entries in the order of groups, sorted by key.
std::string WriteManifest(const TMakeOptions& options, const TManifestHead& head,
                          const std::vector<TReleaseGroup>& groups, const std::vector<TGroupResult>& results);

} // namespace tavik::publish
