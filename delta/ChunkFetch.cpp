/*
 * Reads a stored chunk or a whole chunk index into memory and returns it only when its length is
 * exact. The index is also hashed before it is parsed; a chunk's hash covers its plain bytes, so
 * it cannot be compared with the stored ones here.
 */
#include "delta/ChunkFetch.h"

#include "platform/Errors.h"

namespace tavik::delta {

std::string FetchChunk(TIdHTTP& http, const std::string& storeBaseUrl, const TChunk& chunk) {
    TStringSink sink;
    http.Get(storeBaseUrl + ChunkLocation(chunk.Hash), sink, chunk.StoredSize);
    if (sink.Text.size() != chunk.StoredSize)
        throw Exception("Damaged chunk " + ToHex(chunk.Hash) + ": " + std::to_string(sink.Text.size()) +
                        " bytes, not " + std::to_string(chunk.StoredSize));
    return std::move(sink.Text);
}

TChunkIndex FetchChunkIndex(TIdHTTP& http, const std::string& url, uint64_t size,
                            const TSha256Digest& sha256) {
    // Tested before the request, because size then becomes the limit for a body held in memory.
    if (size > MaxIndexBytes)
        throw Exception("Damaged chunk index: too long");
    TStringSink sink;
    http.Get(url, sink, size);
    if (sink.Text.size() != size || Sha256(sink.Text) != sha256)
        throw Exception("Damaged chunk index: " + url + " does not match its SHA-256");
    return ParseChunkIndex(sink.Text);
}

} // namespace tavik::delta
