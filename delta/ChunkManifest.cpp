/*
 * Turns a chunk index reference into one manifest value and back. Parsing finds the first
 * semicolon and takes the rest by fixed distances, as the hash always has 64 digits; the location
 * is whatever follows, further semicolons included.
 */
#include "delta/ChunkManifest.h"

#include "delta/ChunkIndex.h"
#include "signing/ManifestFields.h"

namespace tavik::delta {

std::string ChunksSectionName(const std::string& group) {
    return "Chunks Group " + group;
}

std::string FormatChunkIndexRef(const TChunkIndexRef& ref) {
    return std::to_string(ref.Size) + ";" + ToHex(ref.Sha256) + ";" + ref.Location;
}

std::optional<TChunkIndexRef> ParseChunkIndexRef(std::string_view text) {
    const std::size_t first = text.find(';');
    // With "120;" first is 3, the hash fills 4 to 67 and the second semicolon stands at 68, first
    // + 65. The length is tested first to keep that index in range.
    if (first == std::string_view::npos || text.size() < first + 66 || text[first + 65] != ';')
        return std::nullopt;
    const std::optional<uint64_t> size = DeclaredSize(text.substr(0, first + 1));
    const std::optional<TSha256Digest> hash = DigestFromHex(text.substr(first + 1, 64));
    const std::string_view location = text.substr(first + 66);
    if (!size || *size > MaxIndexBytes || !hash || location.empty())
        return std::nullopt;
    for (const char c : location)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
    return TChunkIndexRef{*size, *hash, std::string(location)};
}

std::optional<TChunkIndexRef> ReadChunkIndexRef(TCustomIniFile& manifest, const std::string& group,
                                                const std::string& key) {
    return ParseChunkIndexRef(manifest.ReadString(ChunksSectionName(group), key, ""));
}

} // namespace tavik::delta
