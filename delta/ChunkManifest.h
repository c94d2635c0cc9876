// Where a signed manifest names a file's chunk index:
//   [Chunks Group G] K=<index size>;<index SHA-256, 64 hex>;<index location below G's base URL>
// Clients without keys, and those built before, read no such section: they fetch K whole as ever.
#pragma once

#include "ini/IniFile.h"
#include "signing/Sha256.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::delta {

struct TChunkIndexRef {
    uint64_t Size = 0;
    TSha256Digest Sha256{};
    std::string Location; // relative to the group's base URL, as an entry's location is
};

// "Chunks Group " + group.
std::string ChunksSectionName(const std::string& group);
std::string FormatChunkIndexRef(const TChunkIndexRef& ref);
// std::nullopt for anything but "<decimal>;<64 hex>;<location>" with a size a reader takes and a location
// without control characters.
std::optional<TChunkIndexRef> ParseChunkIndexRef(std::string_view text);
std::optional<TChunkIndexRef> ReadChunkIndexRef(TCustomIniFile& manifest, const std::string& group,
                                                const std::string& key);

} // namespace tavik::delta
