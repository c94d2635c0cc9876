/*
 * Builds the index while the file is being cut: each piece is hashed, given to store for its
 * stored size, and appended in the order the cutter delivers it.
 */
#include "delta/ChunkIndexer.h"

namespace tavik::delta {

TChunkIndex IndexFile(const TCutterParams& params, const std::string& nativePath, const TStoreChunk& store,
                      const TOnRead& onRead) {
    TChunkIndex index;
    index.Params = params;
    CutFile(
        params, nativePath,
        [&](uint64_t, const uint8_t* data, std::size_t size) {
            TChunk chunk;
            chunk.Hash = Sha256(std::string_view(reinterpret_cast<const char*>(data), size));
            chunk.Size = static_cast<uint32_t>(size);
            chunk.StoredSize = store(chunk.Hash, data, size);
            index.Chunks.push_back(chunk);
            // Summed from the pieces themselves, so it matches the total ParseChunkIndex compares.
            index.FileSize += size;
        },
        onRead);
    return index;
}

} // namespace tavik::delta
